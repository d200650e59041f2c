// The OtpInput: its props record, events and method, its registration after the number input, and
// the input on the widget stage: groups of cells, typing, pasting and the system's autofill through
// the headless editor, refused keys that revert, the caret pinned to the end, own changes and the
// owner's, masked and disabled cells, the caret in the active cell, and its picture.

#include "kiv-base/otp_input/model.h"
#include "kiv-base/otp_input/otp_input.h"

#include "kiv-base/lib/parts.h"
#include "kiv-base/lib/registry.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/text/unicode.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv_base::otp_input {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using reactive::Signal;
using OtpLines = std::vector<std::string>;

TEST(OtpInputSpec, ThirteenPropsFourEventsOneMethodAfterTheNumberInput) {
    component::TsTypes types;
    const auto rows = OtpInputProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (OtpLines{"length", "value", "defaultValue", "masked", "disabled", "groups", "accessibilityLabel",
                        "cellClass", "cellStyle", "groupClass", "groupStyle", "caretClass", "caretStyle"}));
    for (const auto& row : rows) EXPECT_EQ(row.optional, row.name != "length") << row.name;
    ScriptValues js;
    EXPECT_EQ(js.decoded<uint32_t>(rows[0], "4294967295"), std::make_optional(4294967295u));
    EXPECT_EQ(js.refusal(rows[0], "-1"), "expected an integer that fits u32, got -1");
    EXPECT_EQ(js.decoded<OtpText>(rows[1], "null"), std::make_optional(OtpText()));
    EXPECT_EQ(js.data(OtpInputEvent(OtpInputEvent::Kind::Change, "12")), R"({"value":"12"})");
    EXPECT_EQ(js.data(OtpInputEvent(OtpInputEvent::Kind::Complete, "123456")), R"({"value":"123456"})");
    EXPECT_EQ(js.data(OtpInputEvent(OtpInputEvent::Kind::Focus, "")), "undefined");

    const auto spec = component::ComponentSpec::of<OtpInput>();
    EXPECT_EQ(spec->name, "OtpInput");
    EXPECT_EQ(kiv_base::testing::event_names(spec->events), (OtpLines{"change", "complete", "focus", "blur"}));
    ASSERT_EQ(spec->methods.size(), 1u);
    EXPECT_EQ(spec->methods[0].name, "focus");

    std::vector<std::string> names;
    for (const parts::Registration& r : parts::fields_registrations()) names.push_back(component::display_name(r.name));
    EXPECT_EQ(names, (OtpLines{"NumberInput", "OtpInput"}));
    const auto set = registry();
    reactive::Runtime runtime;
    reactive::Entered entered{runtime.enter()};
    auto made = set.make("kiv_base::otp_input::OtpInput");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->first->props.size(), 13u);
    made->second->cleanup();
    const auto alone = parts::fields(component::Registry::ui_set("kiv/base"));
    EXPECT_EQ(alone.component_count(), 2u);
}

// The page's switch: whether the input shows yet (so that an environment change comes first).
struct OtpShown {
    bool on = false;
};

struct OtpPage {
    uint32_t length = 6;
    uint32_t groups = 1;
    std::optional<const char*> value;       // a controlled input: the owner's first code
    std::optional<const char*> default_value;
    bool owner_follows = false;
    bool deferred = false;
    bool masked = false;
    struct Cells {
        Signal<std::optional<SharedString>> value;
        Signal<bool> masked;
        Signal<bool> disabled;
        Signal<uint32_t> groups;
    };
    std::shared_ptr<std::optional<Cells>> cells = std::make_shared<std::optional<Cells>>();

    WidgetStage::Build build() const {
        const OtpPage page = *this;
        return [page](const Notes& notes) -> builder::ElNode {
            const Cells made{Signal<std::optional<SharedString>>::new_(
                                 page.value ? std::optional<SharedString>(SharedString(*page.value)) : std::nullopt),
                             Signal<bool>::new_(page.masked), Signal<bool>::new_(false),
                             Signal<uint32_t>::new_(page.groups)};
            *page.cells = made;
            OtpInputProps props = OtpInputProps::initial();
            props.length = Prop<uint32_t>(page.length);
            if (page.value) props.value = Prop<OtpText>(reactive::reactive_of<OtpText>(made.value));
            if (page.default_value) props.default_value = Prop<OtpText>(SharedString(*page.default_value));
            props.groups = Prop<uint32_t>(reactive::reactive_of<uint32_t>(made.groups));
            props.masked = Prop<bool>(reactive::reactive_of<bool>(made.masked));
            props.disabled = Prop<bool>(reactive::reactive_of<bool>(made.disabled));
            props.accessibility_label = Prop<OtpText>(SharedString("Code"));
            props.group_class = Prop<OtpText>(SharedString("flex-row gap-1"));
            props.cell_class = Prop<OtpText>(SharedString(
                "w-7 h-9 items-center justify-center border border-[#94a3b8] rounded-md text-lg text-[#0f172a] "
                "focus:border-[#2563eb] data-filled:bg-[#f1f5f9] disabled:opacity-50"));
            props.caret_class = Prop<OtpText>(SharedString("w-0.5 h-5 bg-[#0f172a]"));
            const bool follows = page.owner_follows;
            const auto value_cell = made.value;
            auto input = [props, notes, follows, value_cell]() mutable -> builder::ElNode {
                return component::ComponentElement<OtpInput>(std::move(props))
                           .app_class(SharedString("flex-row gap-3"))
                           .on_event(builder::Listener<OtpInputEvent>::of_event(
                               [notes, follows, value_cell](const OtpInputEvent& e) {
                                   const bool coded = e.kind == OtpInputEvent::Kind::Change ||
                                                      e.kind == OtpInputEvent::Kind::Complete;
                                   notes.add(std::string(e.name()) + (coded ? " " + e.value : ""));
                                   if (follows && e.kind == OtpInputEvent::Kind::Change)
                                       value_cell.set(SharedString(e.value));
                               }))
                           .into_element();
            };
            builder::View row = builder::View().app_class(SharedString("flex-row gap-6 items-center"));
            if (page.deferred) {
                const auto show = kiv_core::element::ambient::global<OtpShown>();
                std::move(row).child(kiv_core::element::flow::when([show] { return show.get().on; }, input));
            } else {
                std::move(row).child(input());
            }
            return std::move(row)
                .child(builder::View().test_id("outside").focusable(true).app_class(SharedString("w-8 h-8 bg-[#e2e8f0]")))
                .into_element();
        };
    }
    const Cells& operator*() const { return **cells; }
};

kiv_host::headless::HeadlessEditor* otp_editor(WidgetStage& stage) {
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.app().window());
    for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
        auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
        if (!e->removed()) return e;
    }
    return nullptr;
}

std::string field_text(WidgetStage& stage) {
    auto* e = otp_editor(stage);
    return e ? kiv_host::text::utf8_from_utf16(e->text()) : "(no editor)";
}

// The hidden field (the labelled input), and the groups and their cells beside it, in order.
struct OtpParts {
    WidgetView field;
    std::vector<WidgetView> groups;
    std::vector<std::vector<WidgetView>> cells;
    std::vector<std::string> texts;  // each cell's shown text
};

std::optional<OtpParts> otp_parts(const WidgetStage& stage) {
    const auto views = stage.views();
    size_t field = views.size();
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i].access.label && views[i].access.label->view() == "Code") field = i;
    if (field == views.size()) return std::nullopt;
    OtpParts out;
    out.field = views[field];
    const int depth = views[field].depth;
    size_t root = field;
    while (root > 0 && views[root].depth >= depth) --root;
    for (size_t i = root + 1; i < views.size() && views[i].depth > views[root].depth; ++i) {
        if (i == field) continue;
        if (views[i].depth == depth) {
            out.groups.push_back(views[i]);
            out.cells.emplace_back();
        } else if (views[i].depth == depth + 1 && !out.cells.empty()) {
            out.cells.back().push_back(views[i]);
            out.texts.emplace_back();
        } else if (views[i].depth == depth + 2 && !out.texts.empty()) {
            out.texts.back() += views[i].text;
        }
    }
    return out;
}

std::string shown_code(const WidgetStage& stage) {
    const auto parts = otp_parts(stage);
    if (!parts) return "(no input)";
    std::string out;
    for (const auto& t : parts->texts) out += t.empty() ? "_" : t;
    return out;
}

size_t focused_cell(const WidgetStage& stage) {
    const auto parts = otp_parts(stage);
    size_t n = 0;
    for (const auto& group : parts->cells)
        for (const auto& c : group) {
            if (c.states & state::FOCUSED) return n;
            ++n;
        }
    return n;
}

TEST(OtpInputStage, CellsGroupByTheGroupSize) {
    OtpPage page;
    page.groups = 2;
    WidgetStage stage(page.build(), {.width = 360, .height = 64});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto parts = otp_parts(stage);
    ASSERT_TRUE(parts) << stage.listing();
    ASSERT_EQ(parts->groups.size(), 2u) << stage.listing();
    EXPECT_EQ(parts->cells[0].size(), 3u);
    EXPECT_EQ(parts->cells[1].size(), 3u);
    EXPECT_TRUE(parts->groups[0].access.elements_hidden) << stage.listing();
    const auto cells = *page;
    ASSERT_TRUE(stage.change([cells] { cells.groups.set(4); }));
    parts = otp_parts(stage);
    ASSERT_EQ(parts->groups.size(), 3u) << stage.listing();
    for (const auto& g : parts->cells) EXPECT_EQ(g.size(), 2u);
    // The hidden field lies over the whole input.
    EXPECT_LE(parts->field.frame.x, parts->groups[0].frame.x);
    EXPECT_GE(parts->field.frame.x + parts->field.frame.width,
              parts->groups[2].frame.x + parts->groups[2].frame.width - 0.5);
}

TEST(OtpInputStage, TypingFillsCellsAndAFullCodeCompletes) {
    OtpPage page;
    WidgetStage stage(page.build(), {.width = 360, .height = 64});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().set_reduce_motion(true));
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(stage.notes(), OtpLines{"focus"});
    EXPECT_EQ(focused_cell(stage), 0u);
    stage.clear_notes();
    ASSERT_TRUE(stage.type("1"));
    EXPECT_EQ(shown_code(stage), "1_____");
    EXPECT_EQ(focused_cell(stage), 1u);
    ASSERT_TRUE(stage.type("2345"));
    ASSERT_TRUE(stage.type("6"));
    EXPECT_EQ(stage.notes(), (OtpLines{"change 1", "change 12", "change 123", "change 1234", "change 12345",
                                       "change 123456", "complete 123456"}));
    EXPECT_EQ(focused_cell(stage), 5u);
    stage.clear_notes();
    // A seventh digit changes nothing; the field goes back to the code.
    ASSERT_TRUE(stage.type("7"));
    EXPECT_EQ(field_text(stage), "123456");
    EXPECT_EQ(shown_code(stage), "123456");
    EXPECT_TRUE(stage.notes().empty());
    // Deleting the last digit and typing it again completes again.
    ASSERT_TRUE(stage.key(key::DELETE));
    ASSERT_TRUE(stage.type("9"));
    EXPECT_EQ(stage.notes(), (OtpLines{"change 12345", "change 123459", "complete 123459"}));
    ASSERT_TRUE(stage.tab());
}

TEST(OtpInputStage, RefusedKeysRevertAndTheCaretStaysAtTheEnd) {
    OtpPage page;
    WidgetStage stage(page.build(), {.width = 360, .height = 64});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().set_reduce_motion(true));
    ASSERT_TRUE(stage.tab());
    stage.clear_notes();
    ASSERT_TRUE(stage.type("12a"));
    EXPECT_EQ(field_text(stage), "12");
    EXPECT_EQ(shown_code(stage), "12____");
    EXPECT_EQ(stage.notes(), (OtpLines{"change 1", "change 12"}));
    // Moving the caret or selecting is put back at once.
    auto* editor = otp_editor(stage);
    ASSERT_TRUE(stage.key(key::LEFT));
    EXPECT_EQ(editor->selection().start, 2u);
    EXPECT_EQ(editor->selection().length, 0u);
    ASSERT_TRUE(stage.type("3"));
    EXPECT_EQ(shown_code(stage), "123___");
}

TEST(OtpInputStage, PastesAndAutofillReplaceOrAppend) {
    const struct {
        const char* name;
        std::optional<const char*> start;
        const char* text;
        bool autofill;
        const char* code;
        OtpLines notes;
    } cases[] = {
        {"a pasted code with dashes", {}, "12-34-56", false, "123456", {"change 123456", "complete 123456"}},
        {"a long paste replaces", "12", "987654321", false, "987654", {"change 987654", "complete 987654"}},
        {"a short paste appends", "1234", "78", false, "123478", {"change 123478", "complete 123478"}},
        {"full-width digits", {}, "\uff11\uff12\uff13", false, "123___", {"change 123"}},
        {"the system's autofill", {}, "482913", true, "482913", {"change 482913", "complete 482913"}},
        {"letters only", "12", "ab", false, "12____", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtpPage page;
        page.default_value = c.start;
        WidgetStage stage(page.build(), {.width = 360, .height = 64});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.app().set_reduce_motion(true));
        ASSERT_TRUE(stage.tab());
        stage.clear_notes();
        auto* editor = otp_editor(stage);
        ASSERT_TRUE(editor);
        const std::u16string text = kiv_host::text::utf16_from_utf8(c.text);
        if (c.autofill)
            editor->replace({0, uint32_t(editor->text().size())}, text);
        else
            editor->paste(text);
        ASSERT_TRUE(stage.app().settle());
        EXPECT_EQ(shown_code(stage), c.code);
        EXPECT_EQ(stage.notes(), c.notes);
    }
}

TEST(OtpInputStage, AnOwnerThatKeepsItsValueStaysShown) {
    OtpPage page;
    page.value = "12345678";
    WidgetStage stage(page.build(), {.width = 360, .height = 64});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(shown_code(stage), "123456");
    ASSERT_TRUE(stage.app().set_reduce_motion(true));
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(focused_cell(stage), 5u);
    stage.clear_notes();
    ASSERT_TRUE(stage.type("9"));
    EXPECT_TRUE(stage.notes().empty());
    ASSERT_TRUE(stage.key(key::DELETE));
    EXPECT_EQ(stage.notes(), OtpLines{"change 1234567"});
    // The owner did not take it: the cells still show its value, the next edit starts from the typed code.
    EXPECT_EQ(shown_code(stage), "123456");
    ASSERT_TRUE(stage.key(key::DELETE));
    EXPECT_EQ(stage.notes(), (OtpLines{"change 1234567", "change 123456", "complete 123456"}));
    // A new value from the owner is an outside change: the field follows it.
    const auto cells = *page;
    ASSERT_TRUE(stage.change([cells] { cells.value.set(SharedString("42")); }));
    EXPECT_EQ(field_text(stage), "42");
    EXPECT_EQ(shown_code(stage), "42____");
}

TEST(OtpInputStage, AnOwnerThatFollowsEchoesItsOwnChanges) {
    OtpPage page;
    page.value = "";
    page.owner_follows = true;
    WidgetStage stage(page.build(), {.width = 360, .height = 64});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().set_reduce_motion(true));
    ASSERT_TRUE(stage.tab());
    stage.clear_notes();
    ASSERT_TRUE(stage.type("314"));
    EXPECT_EQ(shown_code(stage), "314___");
    EXPECT_EQ(field_text(stage), "314");
    EXPECT_EQ(stage.notes(), (OtpLines{"change 3", "change 31", "change 314"}));
}

TEST(OtpInputStage, MaskedAndDisabledCells) {
    OtpPage page;
    page.default_value = "12";
    WidgetStage stage(page.build(), {.width = 360, .height = 64});
    ASSERT_TRUE(stage.started());
    const auto cells = *page;
    ASSERT_TRUE(stage.change([cells] { cells.masked.set(true); }));
    EXPECT_EQ(shown_code(stage), "\u2022\u2022____");
    EXPECT_TRUE(otp_editor(stage)->secure());
    ASSERT_TRUE(stage.change([cells] { cells.disabled.set(true); }));
    const auto parts = otp_parts(stage);
    for (const auto& g : parts->groups) EXPECT_TRUE(g.states & state::DISABLED);
    for (const auto& group : parts->cells)
        for (const auto& c : group) EXPECT_TRUE(c.states & state::DISABLED);
    EXPECT_TRUE(parts->field.access.state.disabled);
}

TEST(OtpInputStage, GroupsWithTheCaretInTheActiveCell) {
    OtpPage page;
    page.groups = 2;
    page.default_value = "123";
    WidgetStage stage(page.build(), {.width = 300, .height = 64});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().set_reduce_motion(true));
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(focused_cell(stage), 3u);
    EXPECT_TRUE(stage.matches("otp_input_groups_caret")) << stage.listing();
    // The mounted tree: two groups of three cells, the caret alone in the focused fourth cell, and
    // the hidden field over all of them.
    EXPECT_EQ(stage.listing(),
              "#1 0,0 300x64 (focus-within)\n"
              "  #3 0,0 300x64 (focus-within)\n"
              "    #7 16,16 252x36 (focus-within)\n"
              "      #9 16,16 196x36 (focus-within)\n"
              "        #15 16,16 92x36\n"
              "          #17 16,16 28x36\n"
              "            #31 24,20 12x28 \"1\"\n"
              "          #19 48,16 28x36\n"
              "            #35 56,20 12x28 \"2\"\n"
              "          #21 80,16 28x36\n"
              "            #39 88,20 12x28 \"3\"\n"
              "        #23 120,16 92x36\n"
              "          #25 120,16 28x36 (focused)\n"
              "            #43 133,24 2x20\n"
              "          #27 152,16 28x36\n"
              "          #29 184,16 28x36\n"
              "        #13 16,16 196x36 (focused focus-within focus-visible) label=\"Code\"\n"
              "      #11 [outside] 236,18 32x32\n"
              "  #5 0,64 300x0\n");
}

}  // namespace
}  // namespace kiv_base::otp_input

namespace kiv_base::otp_input {
namespace {

// The component's `focus` method, called as a script calls it, on the engine thread.
bool call_focus(WidgetStage& stage) {
    bool called = false;
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        for (auto& [id, inst] : core.comps().instances) {
            if (!inst || !inst->spec || inst->spec->name != "OtpInput") continue;
            auto* native = std::get_if<kiv_core::core::components::inner::Native>(&inst->inner);
            if (!native || !native->instance) continue;
            kiv_core::element::JsonHost host;
            auto op = inst->spec->methods[0].call(host);
            if (!op) continue;
            auto result = native->instance->call(std::move(*op));
            called = result && *result;
        }
    });
    return called && stage.app().settle();
}

TEST(OtpInputStage, TheFocusMethodFocusesTheHiddenField) {
    OtpPage page;
    WidgetStage stage(page.build(), {.width = 360, .height = 64});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().set_reduce_motion(true));
    ASSERT_TRUE(call_focus(stage));
    EXPECT_EQ(stage.notes(), OtpLines{"focus"});
    EXPECT_TRUE(otp_parts(stage)->field.states & state::FOCUSED);
    EXPECT_EQ(focused_cell(stage), 0u);
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(stage.notes(), (OtpLines{"focus", "blur"}));
    EXPECT_EQ(focused_cell(stage), 6u) << "no cell is focused without the field's focus";
}

TEST(OtpInputStage, WithoutCellsOnlyTheHiddenFieldIsMade) {
    OtpPage page;
    page.length = 0;
    WidgetStage stage(page.build(), {.width = 360, .height = 64});
    ASSERT_TRUE(stage.started());
    const auto parts = otp_parts(stage);
    ASSERT_TRUE(parts) << stage.listing();
    EXPECT_TRUE(parts->groups.empty());
    EXPECT_EQ(parts->field.frame.width, 0.0) << stage.listing();
}

// The caret is fully shown for the delay after focus, then hidden and shown every half second. The
// stage steps one display frame per settle, so that the blink (which never ends) does not run ahead.
TEST(OtpInputStage, TheCaretBlinksAfterItsDelay) {
    OtpPage page;
    WidgetStage stage(page.build(), {.width = 360, .height = 64, .max_frames = 1});
    ASSERT_TRUE(stage.started());
    const auto parts = otp_parts(stage);
    ASSERT_TRUE(parts);
    const WidgetView cell = parts->cells[0][0];
    auto caret_shows = [&] {
        const auto image = stage.screenshot();
        const double s = image->scale();
        const int x = int((cell.frame.x + cell.frame.width / 2) * s), y = int((cell.frame.y + cell.frame.height / 2) * s);
        return ((image->pixel(x, y) >> 16) & 0xFF) < 0x80;
    };
    EXPECT_FALSE(caret_shows()) << "no caret without focus";
    stage.tab();
    std::string seen;
    for (int i = 0; i < 16; ++i) {  // 100 ms apart
        stage.app().frames(6);
        stage.app().settle_between_frames();
        seen += caret_shows() ? '|' : '.';
    }
    EXPECT_EQ(seen, "|||||.....|||||.") << stage.listing();
}

// In character cells: "·" in empty cells, "●" for masked digits, no caret view, and the hidden
// field of no width standing in the middle character cell of the active cell.
TEST(OtpInputStage, InCharacterCellsTheFieldStandsInTheActiveCell) {
    OtpPage page;
    page.deferred = true;
    page.masked = true;
    page.value = "1";
    page.groups = 2;
    WidgetStage stage(page.build(), {.width = 360, .height = 64});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<OtpShown>().set({true}); }));
    EXPECT_EQ(shown_code(stage), "\u25cf\u00b7\u00b7\u00b7\u00b7\u00b7") << stage.listing();
    const auto parts = otp_parts(stage);
    ASSERT_TRUE(parts);
    const WidgetView active = parts->cells[0][1];
    EXPECT_EQ(parts->field.frame.width, 0.0);
    EXPECT_GE(parts->field.frame.x, active.frame.x) << stage.listing();
    EXPECT_LT(parts->field.frame.x, active.frame.x + active.frame.width) << stage.listing();
    EXPECT_GE(parts->field.frame.y, active.frame.y) << stage.listing();
    EXPECT_LT(parts->field.frame.y, active.frame.y + active.frame.height) << stage.listing();
    const auto cells = *page;
    ASSERT_TRUE(stage.change([cells] { cells.value.set(SharedString("12")); }));
    EXPECT_EQ(shown_code(stage), "\u25cf\u25cf\u00b7\u00b7\u00b7\u00b7");
    const auto moved = otp_parts(stage);
    EXPECT_GE(moved->field.frame.x, moved->cells[0][2].frame.x) << stage.listing();
}

}  // namespace
}  // namespace kiv_base::otp_input
