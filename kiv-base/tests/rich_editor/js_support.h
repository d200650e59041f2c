#pragma once
// Script bundles of the rich editor's bridge on the application stage: a bundle imports from
// "kiv/base", logs one line per call ("{label} -> {JSON}" or "{label} !! {Kind}: {message}") and
// ends with a marker line; the test runs it and compares the lines after the stage settles.

#include "kiv-core/element/component/root.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace rich_js {

namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;
using kiv_platform_macos::testing::StageOptions;
using Lines = std::vector<std::string>;

// `trying(label, f)` logs what `f` returns or throws.
inline constexpr std::string_view TRYING = R"js(
const show = (v) => (v === undefined ? "undefined" : JSON.stringify(v));
const trying = (label, f) => {
  try {
    log(label, "->", show(f()));
  } catch (e) {
    log(label, "!!", failure(e));
  }
};
)js";

// Runs a bundle until it logs `last` and returns every console line up to then; the warnings
// logged meanwhile go to `warnings` when given; `app_options` changes the application's options
// (its script limits) when given.
inline Lines run_bundle(std::string_view bundle, std::string_view last, Lines* warnings = nullptr,
                        decltype(StageOptions::options) app_options = {}) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    StageOptions options =
        services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(TRYING) + std::string(bundle), dir, std::nullopt);
    // These bundles build documents and tables of a hundred thousand entries before they mount: in
    // a Debug build on a busy machine that takes longer than a stage's usual wait, which is only
    // there to stop a hang.
    constexpr auto wait = std::chrono::seconds(90);
    options.wait = wait;
    options.options = std::move(app_options);
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    EXPECT_TRUE(stage.started()) << services::console_text(capture);
    EXPECT_TRUE(services::console_reaches(stage, capture, last, wait)) << services::console_text(capture);
    if (warnings)
        for (const auto& line : capture.lines())
            if (line.level == kiv_core::log::Level::Warn) warnings->push_back(line.target + " " + line.message);
    return services::console_lines(capture);
}

// The window's text input the editor holds now (the last one not removed), for compositions and
// pastes from the system.
inline kiv_host::headless::HeadlessEditor* native_input(AppStage& stage) {
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.window());
    for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
        auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
        if (!e->removed()) return e;
    }
    return nullptr;
}

}  // namespace rich_js
