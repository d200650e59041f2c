#pragma once
// A script application on the application stage (the real driver, the surface and its mounter,
// the headless host) whose timers make the calls a benchmark times: each call logs "took <label>"
// when done, and `timed` answers the real milliseconds of the frame step that ran it. The stage's
// clocks are manual, so the script cannot time itself.

#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv_bench {

struct RichJsStage {
    std::filesystem::path dir;
    kiv_core::log::Capture capture;
    std::unique_ptr<kiv_platform_macos::testing::AppStage> stage;
    uint64_t elapsed_ms = 0;

    RichJsStage(std::string bundle, const std::string& name)
        : dir(std::filesystem::temp_directory_path() / name) {
        std::filesystem::create_directories(dir);
        kiv_platform_macos::testing::StageOptions options;
        options.width = 620;
        options.height = 520;
        options.name = name;
        options.wait = std::chrono::minutes(3);  // a large document is read before the first frame
        options.app_dir = dir;
        auto script = std::make_shared<kiv_engine::script::ScriptSource>();
        script->bundle = std::move(bundle);
        options.script = std::move(script);
        stage = std::make_unique<kiv_platform_macos::testing::AppStage>(kiv_core::element::component::Root{},
                                                                          std::move(options));
    }
    ~RichJsStage() {
        stage.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    RichJsStage(const RichJsStage&) = delete;
    RichJsStage& operator=(const RichJsStage&) = delete;

    // The real milliseconds of the frame step that runs the script's timer due `at_s` seconds after
    // the script started (the call and its frame), or none when the script did not report it. The
    // clocks move untimed to 12 seconds before the timer (the start took less than that of the
    // stage's time), then on by one frame at a time.
    std::optional<double> timed(std::string_view label, uint64_t at_s) {
        const std::string line = "took " + std::string(label);
        const auto heard = [&] {
            const auto lines = capture.messages("js");
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        const uint64_t untimed_to = at_s * 1000 - 12000;
        if (elapsed_ms < untimed_to) {
            if (!stage->advance(kiv_core::time::Duration::from_millis(untimed_to - elapsed_ms))) return std::nullopt;
            elapsed_ms = untimed_to;
        }
        if (heard()) return std::nullopt;  // it ran untimed
        for (int step = 0; step < 2000; ++step) {
            const auto started = std::chrono::steady_clock::now();
            if (!stage->advance(kiv_core::time::Duration::from_millis(16))) return std::nullopt;
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            elapsed_ms += 16;
            if (heard()) return ms;
        }
        return std::nullopt;
    }
};

}  // namespace kiv_bench
