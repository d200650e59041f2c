#pragma once
// What the service bundles share: a script application started on the stage from one bundle, with
// an application directory of its own whose kiv.json says what it is granted, and the lines its
// `console` writes, read back from the logging facade as a developer reads them in the system log.

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_platform_macos::testing::services {

// A directory of the test's own, removed with it.
struct AppDir {
    AppDir() {
        static std::atomic<int> serial{0};
        root = std::filesystem::temp_directory_path() /
               ("kiv-services-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        root = std::filesystem::canonical(root);
    }
    ~AppDir() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    AppDir(const AppDir&) = delete;
    AppDir& operator=(const AppDir&) = delete;

    // Writes a file under the directory and answers its full path.
    std::string write(const std::string& name, std::string_view bytes) const {
        const auto path = root / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path.string();
    }

    std::filesystem::path root;
};

// Replaces every `marker` in `text` with `value`.
inline std::string with_value(std::string text, std::string_view marker, std::string_view value) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

// A script application of one bundle, its directory holding `kiv_json` (none: no kiv.json, so the
// application is granted what one that declares nothing gets).
inline StageOptions bundle_app(std::string bundle, const AppDir& dir, std::optional<std::string> kiv_json) {
    if (kiv_json) dir.write("kiv.json", *kiv_json);
    StageOptions options;
    options.width = 400;
    options.height = 120;
    options.name = "Services";
    options.app_dir = dir.root;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::move(bundle);
    options.script = std::move(script);
    return options;
}

// The lines the bundle's `console` wrote so far.
inline std::vector<std::string> console_lines(const kiv_core::log::Capture& capture) { return capture.messages("js"); }

// Settles the stage until the console has written `line` (the bundle's work runs on the engine, the
// desktop's answers on the host loop and its worker threads); false when it never came within `wait`.
inline bool console_reaches(AppStage& stage, const kiv_core::log::Capture& capture, std::string_view line,
                            std::chrono::seconds wait = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + wait;
    for (;;) {
        for (const std::string& seen : console_lines(capture))
            if (seen == line) return true;
        if (std::chrono::steady_clock::now() > give_up) return false;
        if (!stage.settle()) return false;
    }
}

// Checks the console's lines.
inline void expect_console(const std::vector<std::string>& seen, const std::vector<std::string>& expected) {
    EXPECT_EQ(seen, expected);
}

// The console's lines, one per row, for failure messages.
inline std::string console_text(const kiv_core::log::Capture& capture) {
    std::string out;
    for (const std::string& line : console_lines(capture)) out += line + "\n";
    return out;
}

// The script helpers every service bundle starts with: `log` writes its arguments as one console
// line, `failure` tells an error as a developer reads it (class, message and code), and `attempt`
// logs what a call answers or how it fails, whether it throws at once or rejects later.
inline constexpr std::string_view BUNDLE_PRELUDE = R"js(
const log = (...parts) => console.log(parts.map(String).join(" "));
const failure = (e) => `${e && e.name}: ${e && e.message}${e && e.code ? ` [${e.code}]` : ""}`;
async function attempt(label, call) {
  try {
    const value = await call();
    log(label, "->", value === undefined ? "undefined" : JSON.stringify(value));
  } catch (e) {
    log(label, "!!", failure(e));
  }
}
)js";

}  // namespace kiv_platform_macos::testing::services
