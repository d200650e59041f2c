#pragma once
// The component families a long-running application mounts, works and unmounts again and again,
// each behind one switch on a widget stage page: the code editor, the rich editor, the data table,
// the diff view, the dock area, the terminal, a chart, the emoji picker and the date picker. A cycle
// shows the component, works it as a user would (the pointer over it, a click, typing where it
// takes keys, the date picker's popup opened) and takes it away. What a cycle leaves behind (the
// input's entries, the reactive pool's lists, the headless editors, the heap) is read after it.

#include "kiv-base/tests/diff_stage_support.h"

#include "kiv-base/data_table/data_table.h"
#include "kiv-base/date_picker/date_picker.h"
#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/dock/value.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/emoji_picker/emoji_picker.h"
#include "kiv-base/plot/axis/axis.h"
#include "kiv-base/plot/axis/grid.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/term/term.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/rows/rows.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/reactive/freed_rows.h"
#include "kiv-core/style/keys.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::testing::churn {

namespace builder = kiv_core::element::builder;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;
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

// The pointer over two points of the component, a click in it, then off it.
inline bool point_and_click(WidgetStage& stage, float x, float y) {
    return stage.hover(x, y) && stage.hover(x + 7, y + 5) && stage.press(x, y) && stage.release(x, y) &&
           stage.leave();
}

inline bool click_and_type(WidgetStage& stage, float x, float y) {
    return point_and_click(stage, x, y) && stage.type("ab") && stage.leave();
}

inline std::string text_lines(size_t n, const char* word) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += fmt::format("{} line {} with a few words\n", word, i);
    return text;
}

inline builder::ElNode code_editor() {
    kiv_base::editor::EditorProps props = kiv_base::editor::EditorProps::initial();
    props.default_value = Prop<std::optional<SharedString>>(SharedString(text_lines(200, "let")));
    return ComponentElement<kiv_base::editor::Editor>(std::move(props))
        .app_class(SharedString("w-[400px] h-[240px]"))
        .into_element();
}

inline builder::ElNode rich_editor() {
    namespace rve = kiv_base::rich_editor::view;
    using kiv_core::element::Json;
    Json content = Json::array();
    for (int i = 0; i < 20; ++i)
        content.push_back(Json{{"type", "paragraph"},
                               {"content", Json::array({Json{{"type", "text"}, {"text", text_lines(1, "prose")}}})}});
    rve::RichEditorProps props = rve::RichEditorProps::initial();
    props.content = Prop<rve::RichEditorJson>(rve::RichEditorJson(Json{{"type", "doc"}, {"content", content}}));
    return ComponentElement<rve::RichEditor>(std::move(props)).app_class(SharedString("w-[400px] h-[240px]")).into_element();
}

inline builder::ElNode data_table() {
    namespace dt = kiv_base::data_table;
    constexpr size_t ROWS = 200, COLUMNS = 8;
    dt::data::DataTableRows rows(ROWS);
    for (size_t c = 0; c < COLUMNS; ++c) {
        auto& column = rows.named_column(fmt::format("c{}", c));
        for (size_t r = 0; r < ROWS; ++r)
            column[r] = c % 2 ? dt::data::Cell::text_of(SharedString(fmt::format("cell {} {}", r, c)))
                              : dt::data::Cell::number(double(r * COLUMNS + c));
    }
    dt::DataTableColumns columns(COLUMNS);
    for (size_t c = 0; c < COLUMNS; ++c) {
        columns[c].key = SharedString(fmt::format("c{}", c));
        columns[c].title = SharedString(fmt::format("Column {}", c));
        columns[c].width = kiv_core::geometry::Points(90);
        columns[c].sortable = true;
    }
    dt::DataTableProps props = dt::DataTableProps::initial();
    props.columns = Prop<dt::DataTableColumns>(std::move(columns));
    props.data = Prop<dt::data::DataTableRows>(std::move(rows));
    return ComponentElement<dt::DataTable>(std::move(props)).app_class(SharedString("w-[400px] h-[240px]")).into_element();
}

inline builder::ElNode diff_view() {
    namespace diff = kiv_base::diff;
    diff::DiffViewProps props = diff::DiffViewProps::initial();
    props.old_value = Prop<diff::testing::Text>(SharedString(diff::testing::stage_lines(240)));
    props.new_value = Prop<diff::testing::Text>(SharedString(diff::testing::stage_lines(240, 120)));
    props.font_family = Prop<diff::testing::Text>(SharedString("DejaVu Sans Mono"));
    return ComponentElement<diff::DiffView>(std::move(props)).app_class(SharedString("w-[400px] h-[240px]")).into_element();
}

inline builder::ElNode dock_area() {
    namespace dock = kiv_base::dock;
    std::string json = R"({"center":{"type":"split","id":1,"axis":"horizontal","children":[)";
    for (int group = 0; group < 3; ++group) {
        json += fmt::format(R"({}{{"type":"tabs","id":{},"panels":[)", group ? "," : "", 10 + group);
        for (int i = 0; i < 4; ++i) json += fmt::format("{}\"p{}\"", i ? "," : "", group * 4 + i);
        json += "]}";
    }
    json += "]}}";
    auto decoded = dock::value::layout_from_json_text(json);
    dock::dock_area::DockAreaProps props = dock::dock_area::DockAreaProps::initial();
    props.default_layout =
        Prop<dock::dock_area::OptionalLayout>(decoded ? dock::dock_area::OptionalLayout(*decoded) : dock::dock_area::OptionalLayout());
    props.tab_bar_class = Prop<std::optional<SharedString>>(SharedString("flex-row"));
    props.tab_class = Prop<std::optional<SharedString>>(SharedString("px-2 py-1 text-sm"));
    return builder::View()
        .app_class(SharedString("w-[400px] h-[240px]"))
        .style_with([](kiv_core::element::style::StyleRefinement& r) {
            namespace setters = kiv_core::element::style::setters;
            using kiv_core::style::StyleKey;
            setters::keyword(r, StyleKey::Display, "grid");
            setters::css(r, StyleKey::GridTemplateColumns, SharedString("1fr"));
            setters::css(r, StyleKey::GridTemplateRows, SharedString("1fr"));
        })
        .child(ComponentElement<dock::dock_area::DockArea>(std::move(props)).into_element())
        .into_element();
}

inline builder::ElNode terminal() {
    kiv_base::term::TerminalProps props = kiv_base::term::TerminalProps::initial();
    return ComponentElement<kiv_base::term::Terminal>(std::move(props))
        .app_class(SharedString("w-[400px] h-[240px]"))
        .into_element();
}

inline builder::ElNode chart() {
    namespace plot = kiv_base::plot;
    using kiv_core::element::rows::Rows;
    plot::PlotProps props = plot::PlotProps::initial();
    props.data = Prop<Rows>(Rows::from_columns({{"v", {3, 7, 2, 9, 4, 6, 1, 8}}}));
    plot::axis::PlotAxisProps left = plot::axis::PlotAxisProps::initial();
    left.placement = Prop<plot::axis::AxisPlacement>(plot::axis::AxisPlacement::Left);
    builder::ElNode node = ComponentElement<plot::Plot>(std::move(props)).into_element();
    node.children.push_back(ComponentElement<plot::grid::Grid>(plot::grid::GridProps::initial()).into_element());
    node.children.push_back(ComponentElement<plot::axis::PlotAxis>(plot::axis::PlotAxisProps::initial()).into_element());
    node.children.push_back(ComponentElement<plot::axis::PlotAxis>(std::move(left)).into_element());
    return builder::View().app_class(SharedString("grid w-[400px] h-[240px] text-xs")).child(std::move(node)).into_element();
}

inline builder::ElNode emoji_picker() {
    namespace ep = kiv_base::emoji_picker;
    ep::EmojiPickerProps props = ep::EmojiPickerProps::initial();
    props.list_class = ep::Prop<std::optional<ep::SharedString>>(ep::SharedString("h-[200px]"));
    props.item_class = ep::Prop<std::optional<ep::SharedString>>(ep::SharedString("w-8 h-8 hover:bg-[#bfdbfe]"));
    return builder::View()
        .app_class(SharedString("w-[400px] h-[240px]"))
        .child(ComponentElement<ep::EmojiPicker>(std::move(props)).into_element())
        .into_element();
}

inline builder::ElNode date_picker() {
    namespace dp = kiv_base::date_picker;
    dp::DatePickerProps props = dp::DatePickerProps::initial();
    props.popup_class = dp::ClassProp(SharedString("bg-white border border-[#94a3b8] rounded-md p-2"));
    props.item_class = dp::ClassProp(SharedString("min-w-8 h-7 items-center justify-center text-sm hover:bg-[#e2e8f0]"));
    builder::ElNode element = ComponentElement<dp::DatePicker>(std::move(props)).into_element();
    builder::ElNode slot;
    slot.kind = builder::kind::Named{"trigger"};
    slot.children.push_back(builder::View().test_id("trigger").app_class(SharedString("w-40 h-8 bg-[#334155]")).into_element());
    element.children.push_back(std::move(slot));
    return builder::View().app_class(SharedString("w-[400px] h-[320px] items-start")).child(std::move(element)).into_element();
}

// The page's top-left corner lies 16 points into the window (see widget_stage.h).
inline std::vector<Family> families() {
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

// A page that shows the family's component while `shown` is on (it starts off).
inline WidgetStage::Build page(Family family, std::shared_ptr<std::optional<Signal<bool>>> shown) {
    return [family, shown](const Notes&) -> builder::ElNode {
        *shown = Signal<bool>::new_(false);
        const Signal<bool> on = **shown;
        return builder::View()
            .app_class(SharedString(fmt::format("w-[{}px] h-[{}px]", family.width - 32, family.height - 32)))
            .child(kiv_core::element::flow::when([on] { return on.get(); }, [make = family.make] { return make(); }))
            .into_element();
    };
}

// One cycle: shown, worked, taken away.
inline bool cycle(WidgetStage& stage, const Family& family, const std::shared_ptr<std::optional<Signal<bool>>>& shown) {
    // The stage's own record of the events that reached the components grows with every event.
    stage.app().clear_events();
    // A second passes after each cycle, as it does for a user: what the host was asked to do later
    // (a scroll's deferred commit, a press's long-press check) comes due and runs, as a real run
    // loop runs it, instead of waiting on the stage's manual clock.
    return stage.change([shown] { (*shown)->set(true); }) && family.work(stage) &&
           stage.change([shown] { (*shown)->set(false); }) && stage.app().advance(kiv_core::time::Duration::from_secs(1));
}

// What the stage keeps that a removed component could leave behind.
struct Kept {
    kiv_platform_macos::input::Input::Kept input;
    size_t headless_editors = 0;
    size_t free_rows = 0;
    size_t freed_list_bytes = 0;
};

inline Kept kept(WidgetStage& stage) {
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
