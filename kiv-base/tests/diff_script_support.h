#pragma once
// What the diff view's script tests share: a bundle on the application stage (the real driver, the
// headless host) that builds its page from `DiffView` with the helpers below, the console lines and
// warnings it leaves, and readings of what shows: the mounted views inside a part of the window,
// their texts, and the colour of a point of the window's picture.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-host/canvas/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::diff::script_testing {

namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;
using kiv_platform_macos::testing::MountedView;

// The script side every diff bundle starts with (after the services prelude): the imports, `trying`
// (logs what a call answers or how it fails), `label` (a text element), `button` (a pressable
// labelled box) and `boxed` (a child in a box of a fixed size, so frames are known in advance).
inline constexpr std::string_view DIFF_SCRIPT_HELPERS = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { DiffView } from "kiv/base";
const trying = async (label, f) => {
  try {
    const v = await f();
    log(label, "->", v === undefined ? "undefined" : JSON.stringify(v));
  } catch (e) {
    log(label, "!!", failure(e));
  }
};
const label = (text) => {
  const t = element("text");
  insert(t, text);
  return t;
};
function button(text, run) {
  const view = element("view");
  prop(view, "style", { height: 20, width: 120, backgroundColor: "#e0e0e0" });
  prop(view, "onPress", run);
  append(view, label(text));
  return view;
}
function boxed(width, height, child) {
  const box = element("view");
  prop(box, "style", { width, height });
  append(box, child);
  return box;
}
const page = (...children) => {
  const p = element("view");
  prop(p, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  for (const c of children) append(p, c);
  return p;
};
)js";

// A bundle started on the application stage, its console and warnings captured from before it
// starts. The bundle logs "mounted" once its page is up.
struct DiffScript {
    DiffScript(std::string_view body, float width, float height)
        : stage(kiv_core::element::component::Root{}, options(body, width, height)) {}

    kiv_platform_macos::testing::StageOptions options(std::string_view body, float width, float height) {
        auto made = services::bundle_app(
            std::string(services::BUNDLE_PRELUDE) + std::string(DIFF_SCRIPT_HELPERS) + std::string(body), dir,
            std::nullopt);
        made.width = width;
        made.height = height;
        return made;
    }

    // Whether the bundle is up; the console so far otherwise.
    ::testing::AssertionResult up() {
        if (!stage.started()) return ::testing::AssertionFailure() << "not started\n" << console();
        return reaches("mounted");
    }
    // Settles until the console has written `line`.
    ::testing::AssertionResult reaches(std::string_view line) {
        if (services::console_reaches(stage, capture, line)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no console line \"" << line << "\"\n" << console();
    }
    std::vector<std::string> lines() const { return services::console_lines(capture); }
    std::string console() const { return services::console_text(capture); }
    // The console lines that start with `prefix`, in order.
    std::vector<std::string> lines_of(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : lines())
            if (l.starts_with(prefix)) out.push_back(l);
        return out;
    }
    // The lines logged by one target (the prop warnings come from "kiv_js::protocol", the view's
    // own from "kiv_base::diff::controller").
    std::vector<std::string> logged(std::string_view target) const { return capture.messages(target); }

    // Settles until `done` holds, for at most 20 seconds of settling (work on the blocking pool,
    // such as highlighting, lands in its own time; each settle waits for the engine, never a clock).
    bool settle_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until || !stage.settle()) return done();
        }
        return true;
    }

    services::AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage;
};

// The shown views under the first view at `depth` of the tree whose frame starts at `top` (a box of
// the page), in tree order; rows that reach past the box's end are still its own.
inline std::vector<MountedView> views_under(const AppStage& stage, int depth, double top) {
    std::vector<MountedView> out;
    const auto all = stage.mounted();
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const MountedView& v) { return v.depth == depth && std::fabs(v.frame.y - top) < 0.5; });
    if (it == all.end()) return out;
    for (++it; it != all.end() && it->depth > depth; ++it)
        if (!it->hidden) out.push_back(*it);
    return out;
}

// The shown texts of `views`, in tree order.
inline std::vector<std::string> texts_of(const std::vector<MountedView>& views) {
    std::vector<std::string> out;
    for (const MountedView& v : views)
        if (!v.text.empty()) out.push_back(v.text);
    return out;
}

inline size_t count_text(const std::vector<MountedView>& views, std::string_view text) {
    return size_t(std::count_if(views.begin(), views.end(), [&](const MountedView& v) { return v.text == text; }));
}

inline std::optional<MountedView> first_text(const std::vector<MountedView>& views, std::string_view text) {
    for (const MountedView& v : views)
        if (v.text == text) return v;
    return std::nullopt;
}

// The straight colour (0xRRGGBB) of the window's picture at a point (points, y down).
inline uint32_t colour_at(const kiv_host::canvas::Image& image, double x, double y) {
    const int px = int(x * image.scale()), py = int(y * image.scale());
    if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) return 0;
    return kiv_host::canvas::unpremultiply_argb(image.pixel(px, py)) >> 8;
}

}  // namespace kiv_base::diff::script_testing
