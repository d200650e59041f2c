#pragma once
// The component families a long-running application mounts, works and unmounts again and again,
// each behind one switch on a widget stage page: the code editor, the rich editor, the data table,
// the diff view, the dock area, the terminal, a chart, the emoji picker and the date picker. A cycle
// shows the component, works it as a user would (the pointer over it, a click, typing where it
// takes keys, the date picker's popup opened) and takes it away. What a cycle leaves behind (the
// input's entries, the reactive pool's lists, the headless editors, the heap) is read after it.
// The components are built in churn_*.cpp beside this header, a few families' widgets to a file:
// one file including them all took 1.5 GB to compile under the sanitizers.

#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/reactive/freed_rows.h"
#include "kiv-platform-macos/input/input.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::testing::churn {

namespace builder = kiv_core::element::builder;
using kiv_core::element::reactive::Signal;

struct Family {
    const char* name;
    float width;
    float height;
    std::function<builder::ElNode()> make;
    // Works the shown component; false when a step did not settle.
    std::function<bool(WidgetStage&)> work;
    // Whether the shown component gives the input entries (hover tracking, tracked states).
    bool tracks_input = true;
};

// The families' components (churn_editors.cpp, churn_views.cpp, churn_diff.cpp, churn_layouts.cpp).
builder::ElNode code_editor();
builder::ElNode rich_editor();
builder::ElNode data_table();
builder::ElNode diff_view();
builder::ElNode dock_area();
builder::ElNode terminal();
builder::ElNode chart();
builder::ElNode emoji_picker();
builder::ElNode date_picker();

// The families in their order. The page's top-left corner lies 16 points into the window (see
// widget_stage.h).
std::vector<Family> families();

// A page that shows the family's component while `shown` is on (it starts off).
WidgetStage::Build page(Family family, std::shared_ptr<std::optional<Signal<bool>>> shown);

// One cycle: shown, worked, taken away.
bool cycle(WidgetStage& stage, const Family& family,
           const std::shared_ptr<std::optional<Signal<bool>>>& shown);

// What the stage keeps that a removed component could leave behind.
struct Kept {
    kiv_platform_macos::input::Input::Kept input;
    size_t headless_editors = 0;
    size_t free_rows = 0;
    size_t freed_list_bytes = 0;
};

Kept kept(WidgetStage& stage);

}  // namespace kiv_base::testing::churn
