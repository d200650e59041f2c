// The churn pages: the families, their pages and cycles, and what a stage keeps.

#include "kiv-base/testing/churn_pages.h"

#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>

namespace kiv_base::testing::churn {

namespace {

using kiv_core::element::SharedString;

// The pointer over two points of the component, a click in it, then off it.
bool point_and_click(WidgetStage& stage, float x, float y) {
    return stage.hover(x, y) && stage.hover(x + 7, y + 5) && stage.press(x, y) && stage.release(x, y) &&
           stage.leave();
}

bool click_and_type(WidgetStage& stage, float x, float y) {
    return point_and_click(stage, x, y) && stage.type("ab") && stage.leave();
}

}  // namespace

std::vector<Family> families() {
    return {
        {"code editor", 440, 280, code_editor, [](WidgetStage& s) { return click_and_type(s, 120, 60); }},
        {"rich editor", 440, 280, rich_editor, [](WidgetStage& s) { return click_and_type(s, 120, 60); }},
        {"data table", 440, 280, data_table, [](WidgetStage& s) { return point_and_click(s, 120, 80); }},
        {"diff view", 440, 280, diff_view, [](WidgetStage& s) { return point_and_click(s, 120, 80); }},
        {"dock area", 440, 280, dock_area, [](WidgetStage& s) { return point_and_click(s, 40, 26); }},
        {"terminal", 440, 280, terminal, [](WidgetStage& s) { return click_and_type(s, 120, 60); }, false},
        {"chart", 440, 280, chart, [](WidgetStage& s) { return point_and_click(s, 160, 120); }},
        {"emoji picker", 440, 280, emoji_picker, [](WidgetStage& s) { return point_and_click(s, 60, 120); }},
        {"date picker", 440, 360, date_picker,
         [](WidgetStage& s) { return s.click("trigger") && s.hover(80, 140) && s.hover(120, 160) && s.leave(); }},
    };
}

WidgetStage::Build page(Family family, std::shared_ptr<std::optional<Signal<bool>>> shown) {
    return [family, shown](const Notes&) -> builder::ElNode {
        *shown = Signal<bool>::new_(false);
        const Signal<bool> on = **shown;
        return builder::View()
            .app_class(SharedString(fmt::format("w-[{}px] h-[{}px]", family.width - 32, family.height - 32)))
            .child(kiv_core::element::flow::when([on] { return on.get(); }, [make = family.make] { return make(); }))
            .into_element();
    };
}

bool cycle(WidgetStage& stage, const Family& family, const std::shared_ptr<std::optional<Signal<bool>>>& shown) {
    // The stage's own record of the events that reached the components grows with every event.
    stage.app().clear_events();
    // A second passes after each cycle, as it does for a user: what the host was asked to do later
    // (a scroll's deferred commit, a press's long-press check) comes due and runs, as a real run
    // loop runs it, instead of waiting on the stage's manual clock.
    return stage.change([shown] { (*shown)->set(true); }) && family.work(stage) &&
           stage.change([shown] { (*shown)->set(false); }) && stage.app().advance(kiv_core::time::Duration::from_secs(1));
}

Kept kept(WidgetStage& stage) {
    Kept out;
    auto& surface = stage.app().surface();
    if (auto* input = surface.input_state()) out.input = input->kept();
    if (auto* headless = dynamic_cast<kiv_host::headless::HeadlessWindow*>(&stage.app().window()))
        out.headless_editors = headless->editors().size();
    stage.change([&out] {
        if (auto* graph = kiv_core::element::reactive::NativeHost::try_graph()) {
            out.free_rows = graph->free.size();
            out.freed_list_bytes = kiv_core::reactive::freed_list_bytes(*graph);
        }
    });
    return out;
}

}  // namespace kiv_base::testing::churn
