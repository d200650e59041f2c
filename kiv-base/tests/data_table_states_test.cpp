// The data table's host-given looks and states as a user sees them on the widget stage (the real
// driver on its engine thread, the headless host): the host's row classes and a column's classes
// for a cell's sign paint the rows and cells they name and follow the data; the empty and loading
// slots come, give way to each other and go with the rows and the `loading` prop; and widths that
// are not numbers, declared or dragged in by the pointer, leave every column where it was.

#include "kiv-base/data_table/data_table.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/time/time.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::data_table {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;

// A value decoded from JSON as a script would hand it over.
template <class T>
T states_json(const char* json) {
    kiv_core::element::json_host::JsonHost host;
    const auto value = kiv_core::element::Json::parse(json);
    auto decoded = kiv_core::element::value::from_js<T>(kiv_core::element::JsIn{host, host.borrow(value)});
    if (!decoded) ADD_FAILURE() << decoded.error().message();
    return decoded ? *decoded : T{};
}

std::string states_event_line(const DataTableEvent& e) {
    if (e.kind == DataTableEvent::Kind::ColumnResize) return fmt::format("columnResize {} {}", e.key.view(), e.width.value);
    return std::string(e.name());
}

// A table 360 points wide and 240 tall at the page's corner (16, 16): a 32-point header, then rows
// of 32 points. Its rows and `loading` are signals the test sets; the other props are `more`'s.
struct StatesTable {
    DataTableColumns columns;
    data::DataTableRows rows;
    bool loading = false;
    std::function<void(DataTableProps&)> more;
    // Named children of the table: the slots they fill, each with a text.
    std::vector<std::pair<std::string, std::string>> slots;
    std::shared_ptr<std::optional<reactive::Signal<data::DataTableRows>>> rows_signal =
        std::make_shared<std::optional<reactive::Signal<data::DataTableRows>>>();
    std::shared_ptr<std::optional<reactive::Signal<bool>>> loading_signal =
        std::make_shared<std::optional<reactive::Signal<bool>>>();

    WidgetStage::Build build() const {
        const StatesTable self = *this;
        return [self](const Notes& notes) {
            *self.rows_signal = reactive::Signal<data::DataTableRows>::new_(self.rows);
            *self.loading_signal = reactive::Signal<bool>::new_(self.loading);
            DataTableProps props = DataTableProps::initial();
            props.columns = Prop<DataTableColumns>(self.columns);
            props.data = Prop<data::DataTableRows>(reactive::reactive_of<data::DataTableRows>(**self.rows_signal));
            props.loading = Prop<bool>(reactive::reactive_of<bool>(**self.loading_signal));
            if (self.more) self.more(props);
            for (const auto& [name, text] : self.slots)
                if (!props.set_slot(name, builder::Slot{SharedString(name)})) ADD_FAILURE() << "no slot " << name;
            auto table = ComponentElement<DataTable>(std::move(props))
                             .app_class(SharedString("w-[360px] h-[240px]"))
                             .on_event(builder::Listener<DataTableEvent>::of_event([notes](const DataTableEvent& e) {
                                 if (e.kind == DataTableEvent::Kind::VisibleRowsChange ||
                                     e.kind == DataTableEvent::Kind::VisibleColumnsChange)
                                     return;
                                 notes.add(states_event_line(e));
                             }))
                             .into_element();
            for (const auto& [name, text] : self.slots) {
                builder::ElNode slot;
                slot.kind = builder::kind::Named{name};
                slot.children.push_back(builder::Text(SharedString(text)).into_element());
                table.children.push_back(std::move(slot));
            }
            return table;
        };
    }

    void set_rows(WidgetStage& stage, data::DataTableRows next) const {
        const auto signal = rows_signal;
        ASSERT_TRUE(stage.change([signal, next] { signal->value().set(next); }));
    }
    void set_loading(WidgetStage& stage, bool on) const {
        const auto signal = loading_signal;
        ASSERT_TRUE(stage.change([signal, on] { signal->value().set(on); }));
    }
};

// The colour of the window at a point (red in the high byte, no alpha).
uint32_t states_colour_at(WidgetStage& stage, float x, float y) {
    const auto shot = stage.screenshot();
    const double scale = shot->scale() > 0 ? shot->scale() : 1.0;
    return kiv_host::canvas::unpremultiply_argb(shot->pixel(int(x * scale), int(y * scale))) >> 8;
}

// The middle of row `row`'s band, 4 points below its top.
float states_row_y(uint64_t row) { return float(16 + 32 + row * 32 + 4); }

// The host's class for a row paints only that row, and moves with the rows when the data changes
// under it; a column's sign classes paint a cell by the sign of what it shows (numbers by their
// sign, texts by a leading "+", "-" or U+2212) after its cell class, which paints every cell of the
// column; a header cell takes none of them.
TEST(DataTableStates, RowClassesAndSignClassesPaintWhatTheyName) {
    StatesTable t;
    t.columns = states_json<DataTableColumns>(R"([
        {"key": "id", "title": "Id", "width": 60},
        {"key": "delta", "title": "Delta", "width": 100, "positiveClass": "bg-[#bbf7d0]", "negativeClass": "bg-[#fecaca]"},
        {"key": "up", "title": "Up", "width": 100, "cellClass": "bg-[#e9d5ff]", "positiveClass": "bg-[#bfdbfe]"},
        {"key": "note", "title": "Note", "width": 100, "cellClass": "bg-[#e9d5ff]"}])");
    t.rows = states_json<data::DataTableRows>(R"([
        {"id": 0, "delta": 5, "up": 0, "note": "a"},
        {"id": 1, "delta": -5, "up": 1, "note": "b"},
        {"id": 2, "delta": "+3", "up": -1, "note": "c"},
        {"id": 3, "delta": "\u22122", "up": "", "note": "d"},
        {"id": 4, "delta": 0, "up": true, "note": "e"},
        {"id": 5, "delta": "x", "up": 2, "note": "f"}])");
    t.more = [](DataTableProps& props) {
        props.row_classes = Prop<RowClasses>(RowClasses{SharedString(""), SharedString("bg-[#fde68a]"), SharedString(""),
                                                        SharedString("bg-[#a5f3fc]")});
    };
    WidgetStage stage(t.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started()) << stage.listing();
    // x inside each column's cells: id 16-76, delta 76-176, up 176-276, note 276-376.
    const float id_x = 16 + 50;
    const float delta_x = 16 + 60 + 90;
    const float up_x = 16 + 160 + 90;
    const float note_x = 16 + 260 + 90;
    const uint32_t plain = states_colour_at(stage, id_x, states_row_y(0));
    EXPECT_EQ(states_colour_at(stage, id_x, states_row_y(1)), 0xfde68au);
    EXPECT_EQ(states_colour_at(stage, id_x, states_row_y(2)), plain);
    EXPECT_EQ(states_colour_at(stage, id_x, states_row_y(3)), 0xa5f3fcu);
    EXPECT_EQ(states_colour_at(stage, id_x, states_row_y(4)), plain);
    struct SignCase {
        uint64_t row;
        uint32_t delta;
        uint32_t up;
    };
    const uint32_t green = 0xbbf7d0u;
    const uint32_t red = 0xfecacau;
    const uint32_t blue = 0xbfdbfeu;
    const uint32_t purple = 0xe9d5ffu;
    // "delta" has both sign classes and no cell class: a cell with no sign shows its row. "up" has a
    // cell class and a class for positive cells after it, which wins where the cell is positive.
    const SignCase cases[] = {
        {0, green, purple}, {1, red, blue}, {2, green, purple}, {3, red, purple}, {4, plain, purple}, {5, plain, blue},
    };
    for (const SignCase& c : cases) {
        const uint32_t row_colour = c.row == 3 ? 0xa5f3fcu : c.row == 1 ? 0xfde68au : plain;
        EXPECT_EQ(states_colour_at(stage, delta_x, states_row_y(c.row)), c.delta == plain ? row_colour : c.delta)
            << "row " << c.row;
        EXPECT_EQ(states_colour_at(stage, up_x, states_row_y(c.row)), c.up) << "row " << c.row;
        EXPECT_EQ(states_colour_at(stage, note_x, states_row_y(c.row)), purple) << "row " << c.row;
    }
    // The header cells take none of the column classes.
    const uint32_t header = states_colour_at(stage, id_x, 16 + 4);
    EXPECT_EQ(states_colour_at(stage, delta_x, 16 + 4), header);
    EXPECT_EQ(states_colour_at(stage, note_x, 16 + 4), header);

    // New data: the signs follow what the cells show now, the row classes stay with their indexes.
    t.set_rows(stage, states_json<data::DataTableRows>(R"([
        {"id": 10, "delta": -1, "up": 7, "note": "g"},
        {"id": 11, "delta": 1, "up": 0, "note": "h"}])"));
    EXPECT_EQ(states_colour_at(stage, delta_x, states_row_y(0)), red);
    EXPECT_EQ(states_colour_at(stage, up_x, states_row_y(0)), blue);
    EXPECT_EQ(states_colour_at(stage, delta_x, states_row_y(1)), green);
    EXPECT_EQ(states_colour_at(stage, up_x, states_row_y(1)), purple);
    EXPECT_EQ(states_colour_at(stage, id_x, states_row_y(1)), 0xfde68au);

    // The classes go by the loaded rows: with the data starting at row 2, the first class is row 2's.
    StatesTable later;
    later.columns = t.columns;
    later.rows = states_json<data::DataTableRows>(R"([{"id": 2}, {"id": 3}])");
    later.more = [](DataTableProps& props) {
        props.data_start = Prop<uint32_t>(2u);
        props.row_classes = Prop<RowClasses>(RowClasses{SharedString("bg-[#fde68a]")});
    };
    WidgetStage shifted(later.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(shifted.started()) << shifted.listing();
    EXPECT_EQ(states_colour_at(shifted, id_x, states_row_y(0)), plain);
    EXPECT_EQ(states_colour_at(shifted, id_x, states_row_y(2)), 0xfde68au);
    EXPECT_EQ(states_colour_at(shifted, id_x, states_row_y(3)), plain);
}

std::optional<WidgetView> states_text(const WidgetStage& stage, std::string_view text) {
    for (const WidgetView& v : stage.views())
        if (!v.hidden && v.text == text) return v;
    return std::nullopt;
}

// With no rows the empty slot shows centred below the header; `loading` puts the loading slot in
// its place, over rows too; when both are over only the rows show. Without slots the empty view
// is still there, with nothing in it.
TEST(DataTableStates, TheEmptyAndLoadingSlotsComeAndGo) {
    StatesTable t;
    t.columns = states_json<DataTableColumns>(R"([{"key": "id", "title": "Id", "width": 80}, {"key": "name", "width": 120}])");
    t.slots = {{"empty", "Nothing to show"}, {"loadingView", "Fetching rows"}};
    WidgetStage stage(t.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto empty = states_text(stage, "Nothing to show");
    ASSERT_TRUE(empty.has_value()) << stage.listing();
    EXPECT_FALSE(states_text(stage, "Fetching rows").has_value());
    EXPECT_FALSE(stage.view("dt-loading").has_value());
    // Centred in the 360 x 208 points below the header.
    EXPECT_NEAR(empty->frame.x + empty->frame.width / 2, 16 + 180, 0.5);
    EXPECT_NEAR(empty->frame.y + empty->frame.height / 2, 16 + 32 + 104, 0.5);

    t.set_loading(stage, true);
    EXPECT_FALSE(states_text(stage, "Nothing to show").has_value()) << stage.listing();
    EXPECT_FALSE(stage.view("dt-empty").has_value());
    const auto loading = states_text(stage, "Fetching rows");
    ASSERT_TRUE(loading.has_value()) << stage.listing();
    EXPECT_GE(loading->frame.y, 16 + 32);

    // Rows arrive while loading: the loading view stays over them.
    t.set_rows(stage, states_json<data::DataTableRows>(R"([{"id": 1, "name": "one"}, {"id": 2, "name": "two"}])"));
    EXPECT_TRUE(states_text(stage, "Fetching rows").has_value());
    EXPECT_TRUE(states_text(stage, "two").has_value());
    EXPECT_FALSE(stage.view("dt-empty").has_value());

    t.set_loading(stage, false);
    EXPECT_FALSE(states_text(stage, "Fetching rows").has_value());
    EXPECT_FALSE(states_text(stage, "Nothing to show").has_value());
    EXPECT_FALSE(stage.view("dt-loading").has_value());
    EXPECT_TRUE(states_text(stage, "one").has_value());

    // The rows go again: the empty slot is back.
    t.set_rows(stage, data::DataTableRows());
    EXPECT_TRUE(states_text(stage, "Nothing to show").has_value()) << stage.listing();
    EXPECT_FALSE(states_text(stage, "one").has_value());

    // No slots: the empty view shows with nothing in it, the loading view likewise.
    StatesTable bare;
    bare.columns = t.columns;
    WidgetStage plain(bare.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(plain.started());
    const auto view = plain.view("dt-empty");
    ASSERT_TRUE(view.has_value()) << plain.listing();
    for (const WidgetView& v : plain.views()) EXPECT_NE(v.text, "Nothing to show");
    bare.set_loading(plain, true);
    EXPECT_FALSE(plain.view("dt-empty").has_value());
    EXPECT_TRUE(plain.view("dt-loading").has_value());
}

DataTableColumn states_column(const char* key, std::optional<float> width, std::optional<float> min = std::nullopt,
                              std::optional<float> max = std::nullopt) {
    DataTableColumn c;
    c.key = SharedString(key);
    c.title = SharedString(key);
    if (width) c.width = kiv_core::geometry::Points(*width);
    if (min) c.min_width = kiv_core::geometry::Points(*min);
    if (max) c.max_width = kiv_core::geometry::Points(*max);
    return c;
}

struct StatesHead {
    double x = 0;
    double width = 0;
};

StatesHead states_head(const WidgetStage& stage, const char* key) {
    const auto v = stage.view(fmt::format("head:{}", key));
    if (!v) {
        ADD_FAILURE() << "no title " << key;
        return {};
    }
    return {v->frame.x, v->frame.width};
}

// A declared width or maximum that is not a number counts as absent wherever the limits lie: the
// width is the default 120 (inside or clamped into the limits), the maximum the default 1,200; every
// title after such a column still stands at a finite place.
TEST(DataTableStates, DeclaredWidthsThatAreNoNumberCountAsAbsent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    StatesTable t;
    t.columns = {states_column("e", 40), states_column("a", nan, 50, 300), states_column("c", nan, 150, nan),
                 states_column("b", 500, std::nullopt, nan), states_column("d", 1500, std::nullopt, nan)};
    t.rows = states_json<data::DataTableRows>(R"([{"a": 1, "b": 2, "c": 3, "d": 4, "e": 5}])");
    WidgetStage stage(t.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started()) << stage.listing();
    struct WidthCase {
        const char* key;
        double width;
    };
    // "d" lies past the view's right edge, mounted as the next column in.
    const WidthCase cases[] = {{"e", 40}, {"a", 120}, {"c", 150}, {"b", 500}, {"d", 1200}};
    double x = 16;
    for (const WidthCase& c : cases) {
        const StatesHead head = states_head(stage, c.key);
        EXPECT_EQ(head.width, c.width) << c.key;
        EXPECT_EQ(head.x, x) << c.key;
        x += c.width;
    }
}

// The left button held on the handle of "a" (its last point column) while the pointer reports a
// place that is not a number, or lies at an infinity, and is released at such a place: the column
// keeps its width, the titles after it keep their places and nothing is reported. The next drag
// resizes as ever.
TEST(DataTableStates, ADragToAPlaceThatIsNoNumberChangesNothing) {
    StatesTable t;
    t.columns = {states_column("a", 100), states_column("b", 100), states_column("c", 100)};
    t.rows = states_json<data::DataTableRows>(R"([{"a": 1, "b": 2, "c": 3}])");
    WidgetStage stage(t.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto handle = stage.view("resize:a");
    ASSERT_TRUE(handle.has_value()) << stage.listing();
    const float x = float(handle->frame.x) + 0.5f;
    const float y = float(handle->frame.y + handle->frame.height / 2);
    const auto pointer = [&stage](kiv_host::window::EventType type, double to_x, double to_y) {
        kiv_host::window::Event e;
        e.type = type;
        e.location = {to_x, to_y};
        e.pressed_buttons = type == kiv_host::window::EventType::LeftMouseDragged ? 1 : 0;
        e.click_count = 1;
        return stage.app().advance(kiv_core::time::Duration::from_millis(16)) && stage.app().send(e);
    };
    using kiv_host::window::EventType;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(stage.press(x, y));
    ASSERT_TRUE(pointer(EventType::LeftMouseDragged, x + 5, y));
    ASSERT_TRUE(pointer(EventType::LeftMouseDragged, x + 10, y));
    EXPECT_EQ(states_head(stage, "a").width, 110);
    stage.clear_notes();
    for (const auto& [to_x, to_y] : std::vector<std::pair<double, double>>{{nan, y}, {inf, y}, {-inf, y}, {x, nan}}) {
        ASSERT_TRUE(pointer(EventType::LeftMouseDragged, to_x, to_y));
        EXPECT_EQ(states_head(stage, "a").width, 110) << to_x << " " << to_y;
        EXPECT_EQ(states_head(stage, "b").x, 16 + 110) << to_x << " " << to_y;
        EXPECT_EQ(states_head(stage, "c").x, 16 + 210) << to_x << " " << to_y;
    }
    ASSERT_TRUE(pointer(EventType::LeftMouseUp, nan, y));
    EXPECT_EQ(states_head(stage, "a").width, 110);
    EXPECT_EQ(states_head(stage, "c").x, 16 + 210);
    EXPECT_EQ(stage.notes(), std::vector<std::string>{}) << stage.listing();

    const float edge = float(stage.view("resize:a")->frame.x) + 0.5f;
    ASSERT_TRUE(stage.press(edge, y));
    ASSERT_TRUE(pointer(EventType::LeftMouseDragged, edge + 10, y));
    ASSERT_TRUE(pointer(EventType::LeftMouseDragged, edge + 30, y));
    ASSERT_TRUE(stage.release(edge + 30, y));
    EXPECT_EQ(states_head(stage, "a").width, 140);
    EXPECT_EQ(states_head(stage, "c").x, 16 + 240);
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"columnResize a 120", "columnResize a 140"}));
}

}  // namespace
}  // namespace kiv_base::data_table
