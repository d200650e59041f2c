// The time field as a user meets it on the widget stage (the real driver on its engine thread, the
// headless host and its text editor): typing digits and letters into the hidden input, Backspace,
// the arrow keys and Tab, presses on the segments, the "change" events in order with the app
// owning the time or not, the disabled field, an h12 field against its reference picture, and the
// mounted tree.

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/time_field/time_field.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::time_field {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using reactive::Signal;

struct TimeScene {
    TimePrecision precision = TimePrecision::Minute;
    HourCycle cycle = HourCycle::H23;
    TimeOfDay initial{};
    // Set: the app owns the time, starting here; `follows` writes each change back.
    std::optional<TimeOfDay> controlled;
    bool follows = true;
    bool disabled = false;
};

class TimeStage {
public:
    explicit TimeStage(TimeScene scene)
        : cell(std::make_shared<std::optional<Signal<OptionalTime>>>()),
          stage([scene, cell = cell](const Notes& notes) {
              auto props = TimeFieldProps::initial();
              props.default_value = Prop<TimeOfDay>(scene.initial);
              props.precision = Prop<TimePrecision>(scene.precision);
              props.hour_cycle = Prop<HourCycle>(scene.cycle);
              props.disabled = Prop<bool>(scene.disabled);
              props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Alarm"));
              props.segment_class = Prop<std::optional<SharedString>>(SharedString(
                  "px-[4px] py-[2px] rounded text-[18px] text-[#0f172a] focus:bg-[#bfdbfe] disabled:text-[#94a3b8]"));
              props.separator_class = Prop<std::optional<SharedString>>(SharedString("text-[18px] text-[#64748b]"));
              std::optional<Signal<OptionalTime>> owned;
              if (scene.controlled) {
                  owned = Signal<OptionalTime>::new_(scene.controlled);
                  *cell = owned;
                  props.value = Prop<OptionalTime>(reactive::reactive_of<OptionalTime>(*owned));
              }
              const bool follows = scene.follows;
              auto field = component::ComponentElement<TimeField>(std::move(props))
                  .app_class(SharedString("items-center px-[6px] py-[4px] rounded-md border border-[#cbd5e1] bg-[#ffffff]"))
                  .on_event(builder::Listener<TimeFieldEvent>::of_event([notes, owned, follows](const TimeFieldEvent& e) {
                      notes.add(std::string(format_time(e.value.seconds, 0, e.value.second() != 0).view()));
                      if (owned && follows) owned->set(e.value);
                  }))
                  .into_element();
              // Another key stop after the field, for Tab to leave to.
              return builder::View()
                  .app_class(SharedString("flex-row gap-2 items-center"))
                  .child(std::move(field))
                  .child(builder::View()
                             .test_id("after")
                             .focusable(true)
                             .app_class(SharedString("w-[20px] h-[20px] bg-[#e2e8f0]")))
                  .into_element();
          },
          {.width = 260, .height = 80}) {}

    std::shared_ptr<std::optional<Signal<OptionalTime>>> cell;
    WidgetStage stage;

    std::vector<std::string> notes() {
        auto n = stage.notes();
        stage.clear_notes();
        return n;
    }
    // The segments and separators as shown, "12:05 AM" style, and which segment shows focus.
    std::string shown() const {
        std::string out;
        for (const auto& v : stage.views()) {
            if (v.text.empty() || v.access.label == SharedString("Alarm")) continue;
            if (!out.empty() && v.text != ":" && out.back() != ':') out += ' ';
            out += v.text;
        }
        return out;
    }
    std::string focused_segment() const {
        const auto all = stage.views();
        for (size_t i = 0; i + 1 < all.size(); ++i)
            if ((all[i].states & kiv_core::classes::state::FOCUSED) && all[i].access.elements_hidden &&
                all[i].access.label != SharedString("Alarm"))
                return all[i + 1].text;
        return "";
    }
    // The hidden input: the view whose label is the field's.
    // The headless host's editor behind the hidden input.
    kiv_host::headless::HeadlessEditor* editor() {
        auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.app().window());
        for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
            auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
            if (!e->removed()) return e;
        }
        return nullptr;
    }
    std::string editor_text() {
        auto* e = editor();
        if (!e) return "(no editor)";
        std::string out;
        for (const char16_t c : e->text()) out += c < 0x80 ? char(c) : '?';
        return out;
    }
    std::optional<WidgetView> input() const {
        for (const auto& v : stage.views())
            if (v.access.label == SharedString("Alarm")) return v;
        return std::nullopt;
    }
    bool focus() { return stage.tab(); }
};

TEST(TimeFieldStage, TypingEntersSegmentsAndReportsEachChange) {
    TimeStage s({});
    ASSERT_TRUE(s.stage.started());
    EXPECT_EQ(s.shown(), "00:00") << s.stage.listing();
    ASSERT_TRUE(s.focus());
    ASSERT_TRUE(s.stage.type("1430"));
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"01:00", "14:00", "14:03", "14:30"}));
    EXPECT_EQ(s.shown(), "14:30");
    // Letters other than a and p, and punctuation, do nothing; Backspace resets the segment.
    ASSERT_TRUE(s.stage.type("x-;"));
    EXPECT_TRUE(s.notes().empty());
    ASSERT_TRUE(s.stage.key(key::DELETE));
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"14:00"}));
}

TEST(TimeFieldStage, TheHiddenTextReturnsToTheDisplayWithTheCaretAtItsEnd) {
    TimeStage s({});
    ASSERT_TRUE(s.stage.started());
    ASSERT_TRUE(s.focus());
    EXPECT_EQ(s.editor_text(), "00:00");
    ASSERT_TRUE(s.stage.type("9"));
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"09:00"}));
    EXPECT_EQ(s.editor_text(), "09:00");
    ASSERT_TRUE(s.editor());
    EXPECT_EQ(s.editor()->selection().start, 5u);
    EXPECT_EQ(s.editor()->selection().length, 0u);
    // A caret the user moves into the text goes back to its end, so typing arrives there.
    ASSERT_TRUE(s.stage.key(key::HOME));
    EXPECT_EQ(s.editor()->selection().start, 5u);
    EXPECT_TRUE(s.notes().empty());
    // The whole text selected and typed over is one inserted 7, entered into the minute.
    s.editor()->set_selection({0, 5});
    ASSERT_TRUE(s.stage.type("7"));
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"09:07"}));
    EXPECT_EQ(s.editor_text(), "09:07");
}

// A megabyte of digits pasted at once is one edit of the hidden text: it applies its first 16
// characters, so it reports at most 16 times, and the text returns to the display text.
TEST(TimeFieldStage, AHugePasteAppliesOnlyItsFirstCharacters) {
    TimeStage s({});
    ASSERT_TRUE(s.stage.started());
    ASSERT_TRUE(s.focus());
    ASSERT_TRUE(s.editor());
    s.editor()->paste(std::u16string(1 << 20, u'5'));
    ASSERT_TRUE(s.stage.app().settle());
    const auto sent = s.notes();
    ASSERT_EQ(sent.size(), MAX_TYPED_CHARACTERS);
    // 5 completes the hour; then each pair of 5s in the minute is 05 and 55.
    EXPECT_EQ(sent.front(), "05:00");
    EXPECT_EQ(sent[1], "05:05");
    EXPECT_EQ(sent[2], "05:55");
    EXPECT_EQ(sent.back(), "05:05");
    EXPECT_EQ(s.editor_text(), "05:05");
}

TEST(TimeFieldStage, KeysStepAndMoveWithinTheFieldAndTabLeavesAtTheEnds) {
    TimeStage s({.precision = TimePrecision::Second, .cycle = HourCycle::H12,
                 .initial = TimeOfDay::of(11, 15, 0)});
    ASSERT_TRUE(s.stage.started());
    EXPECT_EQ(s.shown(), "11:15:00 AM") << s.stage.listing();
    ASSERT_TRUE(s.focus());
    struct TimeKeyRow {
        uint16_t code;
        uint32_t modifiers;
        std::vector<std::string> sent;
        const char* focus;
    };
    using kiv_host::window::modifier::SHIFT;
    const TimeKeyRow rows[] = {
        {key::UP, 0, {"00:15"}, "12"},           // 11 AM + 1 is 12 AM
        {key::RIGHT, 0, {}, "15"},               {key::DOWN, 0, {"00:14"}, "14"},
        {key::TAB, 0, {}, "00"},                 {key::UP, 0, {"00:14:01"}, "01"},
        {key::TAB, 0, {}, "AM"},                 {key::UP, 0, {"12:14:01"}, "PM"},
        {key::LEFT, 0, {}, "01"},                {key::TAB, SHIFT, {}, "14"},
        {key::LEFT, 0, {}, "12"},                {key::LEFT, 0, {}, "12"},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(s.stage.key(row.code, row.modifiers));
        EXPECT_EQ(s.notes(), row.sent) << row.code;
        EXPECT_EQ(s.focused_segment(), row.focus) << row.code << "\n" << s.stage.listing();
    }
    // At the first segment Shift-Tab is not the field's: the focus leaves the input for the
    // page's other key stop.
    ASSERT_TRUE(s.stage.tab(true));
    EXPECT_EQ(s.focused_segment(), "");
    ASSERT_TRUE(s.stage.view("after"));
    EXPECT_NE(s.stage.view("after")->states & kiv_core::classes::state::FOCUSED, 0) << s.stage.listing();
}

TEST(TimeFieldStage, PressingThePeriodTwiceSwitchesIt) {
    TimeStage s({.cycle = HourCycle::H12, .controlled = TimeOfDay::of(0, 5)});
    ASSERT_TRUE(s.stage.started());
    EXPECT_EQ(s.shown(), "12:05 AM") << s.stage.listing();
    const auto am = s.stage.app().find_text("AM");
    ASSERT_TRUE(am);
    const float x = float(am->frame.x + am->frame.width / 2), y = float(am->frame.y + am->frame.height / 2);
    ASSERT_TRUE(s.stage.app().click(x, y));
    EXPECT_TRUE(s.notes().empty());
    EXPECT_EQ(s.focused_segment(), "AM");
    ASSERT_TRUE(s.stage.app().click(x, y));
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"12:05"}));
    EXPECT_EQ(s.shown(), "12:05 PM");
    // Typing "a" on the period sets the morning again.
    ASSERT_TRUE(s.stage.type("a"));
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"00:05"}));
}

// The events and what shows for the three ways an app may hold the time.
TEST(TimeFieldStage, EventOrderControlledAndUncontrolled) {
    struct TimeOwnerRow {
        const char* name;
        std::optional<TimeOfDay> controlled;
        bool follows;
        std::vector<std::string> sent;
        const char* shown;
    };
    const TimeOwnerRow rows[] = {
        // A fed-back time is the input's own: the pending first digit survives, so 9 3 0 is 09:30.
        {"uncontrolled", std::nullopt, true, {"09:00", "09:03", "09:30"}, "09:30"},
        {"controlled, following", TimeOfDay::of(0, 0), true, {"09:00", "09:03", "09:30"}, "09:30"},
        // An app that ignores the changes: the field keeps showing its own edits.
        {"controlled, ignoring", TimeOfDay::of(0, 0), false, {"09:00", "09:03", "09:30"}, "09:30"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TimeStage s({.controlled = row.controlled, .follows = row.follows});
        ASSERT_TRUE(s.stage.started());
        ASSERT_TRUE(s.focus());
        ASSERT_TRUE(s.stage.type("930"));
        EXPECT_EQ(s.notes(), row.sent);
        EXPECT_EQ(s.shown(), row.shown);
    }
    // An app that sets a time of its own drops the pending digit and keeps the segment.
    TimeStage s({.controlled = TimeOfDay::of(0, 0), .follows = true});
    ASSERT_TRUE(s.stage.started());
    ASSERT_TRUE(s.focus());
    ASSERT_TRUE(s.stage.type("1"));
    const auto cell = *s.cell;
    ASSERT_TRUE(cell);
    ASSERT_TRUE(s.stage.change([cell] { cell->set(TimeOfDay::of(7, 45)); }));
    EXPECT_EQ(s.shown(), "07:45");
    ASSERT_TRUE(s.stage.type("2"));
    // The 1 no longer waits for a second digit: 2 starts the hour afresh.
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"01:00", "02:45"}));
}

TEST(TimeFieldStage, ADisabledFieldTakesNoPressKeyNorTyping) {
    TimeStage s({.cycle = HourCycle::H12, .initial = TimeOfDay::of(9, 0), .disabled = true});
    ASSERT_TRUE(s.stage.started());
    const auto am = s.stage.app().find_text("AM");
    ASSERT_TRUE(am);
    s.stage.app().click(float(am->frame.x + 2), float(am->frame.y + 2));
    s.stage.app().click(float(am->frame.x + 2), float(am->frame.y + 2));
    s.stage.tab();
    s.stage.key(key::UP);
    s.stage.type("5");
    EXPECT_TRUE(s.notes().empty());
    EXPECT_EQ(s.shown(), "09:00 AM");
}

TEST(TimeFieldPictures, ATwelveHourFieldAndItsMountedTree) {
    TimeStage s({.precision = TimePrecision::Second, .cycle = HourCycle::H12, .initial = TimeOfDay::of(21, 5, 7)});
    ASSERT_TRUE(s.stage.started());
    ASSERT_TRUE(s.focus());
    ASSERT_TRUE(s.stage.key(key::RIGHT));  // the minute shows focus
    auto match = s.stage.matches("time_field_h12");
    EXPECT_TRUE(match) << match.message;
    ASSERT_TRUE(s.input()) << s.stage.listing();
    // The field's row: the hidden input over it (the one accessible element, labelled, with the
    // keyboard focus), then hour, ":", minute (showing focus), ":", second and the period.
    EXPECT_EQ(s.stage.listing(),
              "#1 0,0 260x80 (focus-within)\n"
              "  #3 0,0 260x80 (focus-within)\n"
              "    #7 16,16 184x35 (focus-within)\n"
              "      #9 16,16 156x35 (focus-within)\n"
              "        #13 17,17 154x33 (focused focus-within focus-visible) label=\"Alarm\"\n"
              "        #15 23,21 31x25\n"
              "          #31 27,23 23x21 \"09\"\n"
              "        #17 54,23 7x21 \":\"\n"
              "        #21 61,21 31x25 (focused)\n"
              "          #35 65,23 23x21 \"05\"\n"
              "        #23 92,23 7x21 \":\"\n"
              "        #27 99,21 31x25\n"
              "          #39 103,23 23x21 \"07\"\n"
              "        #29 130,21 35x25\n"
              "          #43 134,23 27x21 \"PM\"\n"
              "      #11 [after] 180,24 20x20\n"
              "  #5 0,80 260x0\n");
    EXPECT_EQ(s.shown(), "09:05:07 PM");
}

}  // namespace
}  // namespace kiv_base::time_field
