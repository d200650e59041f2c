// Native text fields take their place among the views on the widget stage: a date picker's calendar
// opened over a colour field and an emoji picker's search field covers their text (nothing of the
// colour shows through), while the fields still show over the panel drawn before them; a press on the
// covered part of a field picks the calendar's day there and leaves the field alone; and the editors
// of fields that go are let go by the window.

#include "kiv-base/color_picker/color_picker.h"
#include "kiv-base/date_picker/date_picker.h"
#include "kiv-base/emoji_picker/emoji_picker.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/style/color.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/text/unicode.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::popup_over_fields {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using builder::ElNode;
using kiv_core::element::SharedString;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;
using kiv_host::geometry::Rect;
using kiv_host::headless::HeadlessEditor;

// 2026-10-28 12:00 UTC, a Wednesday.
constexpr double OCTOBER_28_NOON_MS = 1'793'188'800'000.0;

// Whether the page shows its fields (a field that goes leaves its editor behind until the window
// lets go of it).
struct FieldsShown {
    bool on = true;
};

ElNode date_picker(const Notes& notes) {
    using namespace kiv_base::date_picker;
    DatePickerProps props = DatePickerProps::initial();
    props.accessibility_label = ClassProp(SharedString("Day"));
    props.popup_class = ClassProp(SharedString("w-72 bg-white border border-[#94a3b8] rounded-md p-2"));
    props.header_class = ClassProp(SharedString("h-8 items-center"));
    props.body_class = ClassProp(SharedString("gap-4"));
    props.row_class = ClassProp(SharedString("gap-1"));
    props.month_class = ClassProp(SharedString("gap-1"));
    props.item_class = ClassProp(SharedString(
        "min-w-8 h-7 px-1 items-center justify-center rounded-md text-sm text-[#0f172a] selected:bg-[#2563eb] "
        "selected:text-white data-outside:text-[#94a3b8] data-today:font-bold"));
    ElNode element = ComponentElement<DatePicker>(std::move(props))
                         .on_event(builder::Listener<DatePickerEvent>::of_event([notes](const DatePickerEvent& e) {
                             if (e.kind == DatePickerEvent::Kind::Change)
                                 notes.add("change " + std::string(date_time_text(*e.value.start, e.precision).view()));
                         }))
                         .into_element();
    ElNode slot;
    slot.kind = builder::kind::Named{"trigger"};
    slot.children.push_back(
        builder::View().test_id("trigger").app_class(SharedString("w-40 h-8 bg-[#334155] rounded-md")).into_element());
    element.children.push_back(std::move(slot));
    return element;
}

ElNode colour_field() {
    using namespace kiv_base::color_picker;
    ColorPickerProps picker = ColorPickerProps::initial();
    picker.default_value = Prop<Hsla>(Hsla::from(*kiv_core::style::Color::parse("#336699")));
    ColorFieldProps field = ColorFieldProps::initial();
    field.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Colour"));
    ElNode el = ComponentElement<ColorPicker>(std::move(picker)).into_element();
    el.children.push_back(builder::View()
                              .test_id("colour")
                              .app_class(SharedString("grid grid-cols-1 grid-rows-1 w-[200px] h-8 bg-white"))
                              .child(ComponentElement<ColorField>(std::move(field)).into_element())
                              .into_element());
    return el;
}

ElNode emoji_picker() {
    using namespace kiv_base::emoji_picker;
    EmojiPickerProps props = EmojiPickerProps::initial();
    props.auto_focus = Prop<bool>(false);
    props.groups = Prop<GroupList>(GroupList(std::vector<EmojiGroupId>{EmojiGroupId::SmileysEmotion}));
    props.placeholder = Prop<std::optional<SharedString>>(SharedString("Search emoji"));
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Emoji"));
    props.search_bar_class = Prop<std::optional<SharedString>>(SharedString("px-2 py-1 border-b border-[#cbd5e1]"));
    props.search_class = Prop<std::optional<SharedString>>(SharedString("h-6 text-sm"));
    props.list_class = Prop<std::optional<SharedString>>(SharedString("h-16"));
    props.item_class = Prop<std::optional<SharedString>>(SharedString(
        "w-7 h-7 items-center justify-center overflow-hidden rounded text-lg font-[family-name:Noto_Color_Emoji]"));
    props.group_class = Prop<std::optional<SharedString>>(SharedString("px-1 justify-center text-xs text-[#64748b]"));
    return builder::View()
        .test_id("emoji")
        .app_class(SharedString("w-64 border border-[#cbd5e1] rounded-md bg-white"))
        .child(ComponentElement<EmojiPicker>(std::move(props)).into_element())
        .into_element();
}

// The date picker's trigger on top; under it a panel (drawn before the fields) holding the colour
// field and the emoji picker to its right, where the calendar opens over their left parts, its edge
// cutting through both texts.
ElNode page(const Notes& notes) {
    const auto shown = kiv_core::element::ambient::global<FieldsShown>();
    return builder::View()
        .app_class(SharedString("flex-col gap-2"))
        .child(date_picker(notes))
        .child(builder::View()
                   .test_id("panel")
                   .app_class(SharedString("flex-col gap-3 p-3 pt-[72px] pl-[248px] bg-[#fde68a] rounded-md"))
                   .child(kiv_core::element::flow::when([shown] { return shown.get().on; },
                                                        [] {
                                                            return builder::View()
                                                                .app_class(SharedString("flex-col gap-3"))
                                                                .child(colour_field())
                                                                .child(emoji_picker())
                                                                .into_element();
                                                        })))
        .into_element();
}

struct Stage {
    WidgetStage stage{[](const Notes& n) { return page(n); },
                      {.width = 560, .height = 380, .unix_ms = OCTOBER_28_NOON_MS}};

    kiv_host::headless::HeadlessWindow& window() {
        return static_cast<kiv_host::headless::HeadlessWindow&>(stage.app().window());
    }
    // The shown editor whose text (or placeholder) is `shows`.
    HeadlessEditor* editor(std::u16string_view shows) {
        for (const auto& e : window().editors()) {
            auto* editor = static_cast<HeadlessEditor*>(e.get());
            if (!editor->removed() && (editor->text() == shows || editor->placeholder() == shows)) return editor;
        }
        return nullptr;
    }
    bool open() { return stage.click("trigger"); }
    // The day cells shown, by their labels ("2026-10-15").
    std::vector<WidgetView> days() const {
        std::vector<WidgetView> out;
        for (const WidgetView& v : stage.views())
            if (v.access.label && v.access.label->view().starts_with("2026-") && !v.hidden && v.frame.width > 0 &&
                v.text.empty())
                out.push_back(v);
        return out;
    }
    // The box around the calendar's day cells: the part of the popup the test knows is covered.
    std::optional<Rect> calendar() const {
        std::optional<Rect> around;
        for (const WidgetView& v : days()) around = around ? around->united(v.frame) : v.frame;
        return around;
    }
};

// The pixels of `image` in `area` (points), to compare two looks of the same place.
std::vector<uint32_t> pixels_in(const kiv_host::canvas::Image& image, const Rect& area) {
    std::vector<uint32_t> out;
    const double k = image.scale();
    for (int y = int(std::ceil(area.y * k)); y < int(std::floor(area.max_y() * k)); ++y)
        for (int x = int(std::ceil(area.x * k)); x < int(std::floor(area.max_x() * k)); ++x)
            out.push_back(image.pixel(x, y));
    return out;
}

// Whether the editor's text changes the window's pixels in `area`: the window looked at with the
// text and without it.
bool text_shows_in(Stage& s, HeadlessEditor& editor, const Rect& area) {
    const auto with = s.stage.screenshot();
    const std::u16string text = editor.text(), placeholder = editor.placeholder();
    editor.set_text(u"");
    editor.set_placeholder(u"");
    const auto without = s.stage.screenshot();
    editor.set_text(text);
    editor.set_placeholder(placeholder);
    return pixels_in(*with, area) != pixels_in(*without, area);
}

// Closed, both fields show their texts over the panel drawn before them; open, the calendar covers
// them and nothing of either text shows where it lies, while the rest of each field still shows.
TEST(PopupOverFields, TheCalendarCoversTheFieldsTextsAndTheFieldsCoverThePanel) {
    Stage s;
    ASSERT_TRUE(s.stage.started());
    HeadlessEditor* colour = s.editor(u"#336699");
    HeadlessEditor* search = s.editor(u"Search emoji");
    ASSERT_TRUE(colour) << s.stage.listing();
    ASSERT_TRUE(search) << s.stage.listing();
    EXPECT_TRUE(colour->anchored() && colour->anchor());
    const Rect colour_at = colour->frame(), search_at = search->frame();
    // Laid over the panel, which is drawn before them: the texts show.
    const auto panel = s.stage.view("panel");
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->frame.intersection(colour_at).empty());
    EXPECT_TRUE(text_shows_in(s, *colour, colour_at));
    EXPECT_TRUE(text_shows_in(s, *search, search_at));
    auto closed = s.stage.matches("popup_over_fields_closed");
    EXPECT_TRUE(closed) << closed.message;

    ASSERT_TRUE(s.open());
    const auto calendar = s.calendar();
    ASSERT_TRUE(calendar) << s.stage.listing();
    // The calendar lies over both fields' texts.
    const Rect colour_covered = calendar->intersection(colour_at);
    const Rect search_covered = calendar->intersection(search_at);
    ASSERT_FALSE(colour_covered.empty()) << s.stage.listing();
    ASSERT_FALSE(search_covered.empty()) << s.stage.listing();
    EXPECT_FALSE(text_shows_in(s, *colour, colour_covered));
    EXPECT_FALSE(text_shows_in(s, *search, search_covered));
    auto open = s.stage.matches("popup_over_fields_open");
    EXPECT_TRUE(open) << open.message;
}

// A press on the part of the colour field the calendar covers picks the day there: the calendar
// takes it, the field neither gets the focus nor changes.
TEST(PopupOverFields, APressOnTheCoveredFieldPicksTheDayOverIt) {
    Stage s;
    ASSERT_TRUE(s.stage.started());
    HeadlessEditor* colour = s.editor(u"#336699");
    ASSERT_TRUE(colour);
    ASSERT_TRUE(s.open());
    // A day cell lying over the field, pressed in the middle of the part they share.
    std::optional<WidgetView> over;
    for (const WidgetView& day : s.days()) {
        const Rect both = day.frame.intersection(colour->frame());
        if (both.width >= 4 && both.height >= 4) over = day;
    }
    ASSERT_TRUE(over) << s.stage.listing();
    const Rect both = over->frame.intersection(colour->frame());
    const float x = float(both.x + both.width / 2), y = float(both.y + both.height / 2);
    s.stage.clear_notes();
    ASSERT_TRUE(s.stage.press(x, y));
    ASSERT_TRUE(s.stage.release(x, y));
    EXPECT_EQ(s.stage.notes(), (std::vector<std::string>{"change " + over->access.label->str()}));
    EXPECT_FALSE(colour->focused());
    EXPECT_EQ(colour->text(), u"#336699");
}

// Fields that go take their editors with them: the window keeps none of them.
TEST(PopupOverFields, TheWindowLetsGoOfTheEditorsOfFieldsThatGo) {
    Stage s;
    ASSERT_TRUE(s.stage.started());
    std::weak_ptr<kiv_host::window::NativeEditor> colour;
    for (const auto& e : s.window().editors())
        if (e->text() == u"#336699") colour = e;
    ASSERT_FALSE(colour.expired());
    const size_t with_fields = s.window().editors().size();
    ASSERT_TRUE(s.stage.change([] { kiv_core::element::ambient::global<FieldsShown>().set({false}); }));
    EXPECT_EQ(s.window().editors().size(), with_fields - 2);
    EXPECT_TRUE(colour.expired());
    for (const auto& e : s.window().editors()) EXPECT_FALSE(static_cast<HeadlessEditor&>(*e).removed());
}

}  // namespace
}  // namespace kiv_base::popup_over_fields
