#pragma once
// What the diff view's stage tests share: a page holding one `DiffView` whose text, patch and
// layout props follow signals the test sets, its events noted as "name {payload}", and a way to
// run the view's controller on the engine thread, as its methods reach it.

//
// The bodies are in diff_stage_support.cpp: the view's element, its controller and the core they
// reach are built there once, not again in every test file.

#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/shared_string.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::diff {
struct DiffViewEvent;
struct DiffViewProps;
}  // namespace kiv_base::diff
namespace kiv_base::diff::controller {
struct Dv;
}
namespace kiv_core::platform {
struct Environment;
}

namespace kiv_base::diff::testing {

using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using Text = std::optional<SharedString>;

std::string stage_lines(size_t n, size_t changed_at = SIZE_MAX);

// An event as one note line: its name and its script data as JSON.
std::string stage_note(const DiffViewEvent& e);

struct Signals {
    kiv_core::element::reactive::Signal<Text> old_value;
    kiv_core::element::reactive::Signal<Text> new_value;
    kiv_core::element::reactive::Signal<Text> patch;
};

// Whether a page that waits for its environment shows its view yet.
struct DvShown {
    bool on = false;
    bool operator==(const DvShown&) const = default;
};

struct DvPage {
    Text old_text;
    Text new_text;
    Text patch;
    float width = 480;
    float height = 150;
    std::function<void(DiffViewProps&)> adjust;
    // Whether the view stands on the theme's background (the page itself stays white).
    bool backdrop = false;
    // Set: the view is made only once `show_in` has given the engine this environment.
    std::function<void(kiv_core::platform::Environment&)> environment;
    // Notes only each event's name, as a native listener pays (no script data is made).
    bool names_only = false;
    std::shared_ptr<std::optional<Signals>> signals = std::make_shared<std::optional<Signals>>();

    WidgetStage::Build build() const;
};

// Gives the engine the page's environment, then shows the view.
bool show_in(WidgetStage& stage, const DvPage& page);

// Runs `run` with the controller of the page's diff view on the engine thread, inside the
// component runtime, then settles; false when there is none.
bool with_dv(WidgetStage& stage, const std::function<void(const controller::Dv&)>& run);

// Settles until `done` holds of the page's controller, for at most 30 seconds of settling: each
// settle waits for the engine, which the blocking pool's answers wake, never for a clock.
bool dv_until(WidgetStage& stage, const std::function<bool(const controller::Dv&)>& done);

// The noted events of one name, in order.
std::vector<std::string> notes_of(const WidgetStage& stage, std::string_view name);

}  // namespace kiv_base::diff::testing
