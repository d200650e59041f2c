// The emoji picker on the application stage: the keys it binds while it has focus (with and
// without a search field, right to left), Escape clearing then cancelling, one Return one choice,
// the pointer over its cells, the order of the events its owner hears, its methods as a script
// reaches them, the mounted rows and cells, and its pictures: browsing with headers, searching with
// a highlight, a dark skin tone and the character-cell form. Also: a search text the owner holds,
// the owner's renderers and slots, the highlight across new columns and scrolled into view, the
// search field's label, the focus method, a recent entry's group and the screen reader's announcements;
// the list scrolled by the wheel (the group at its top, a resting pointer), a lit slot shared by two
// cells in view, a header's toned first emoji, no groups at all and the rule of the character-cell form.

#include "kiv-base/emoji_picker/emoji_picker.h"
#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"
#include "kiv-core/platform/environment.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::emoji_picker::stage_tests {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;

// What the owner of the picker hears, one line per event.
std::string emoji_line(const EmojiPickerEvent& e) {
    std::string line(e.name());
    switch (e.kind) {
        case EmojiPickerEvent::Kind::Select:
            line += " " + e.label.str() + " " + std::string(script_name(e.skin_tone)) + (e.emoji == e.base ? "" : " toned");
            break;
        case EmojiPickerEvent::Kind::HighlightChange: line += " " + (e.highlighted ? e.highlighted->label.str() : "none"); break;
        case EmojiPickerEvent::Kind::QueryChange: line += " '" + e.query + "'"; break;
        case EmojiPickerEvent::Kind::GroupChange: line += " " + std::string(script_name(e.group)); break;
        case EmojiPickerEvent::Kind::Cancel: break;
    }
    return line;
}

struct Emo {
    bool searchable = true;
    bool auto_focus = true;
    uint32_t columns = 8;
    std::optional<std::vector<EmojiGroupId>> groups = std::vector<EmojiGroupId>{EmojiGroupId::Recent, EmojiGroupId::SmileysEmotion,
                                                                                EmojiGroupId::PeopleBody};
    std::vector<SharedString> recent;
    bool labels = true;
    EmojiSkinTone tone = EmojiSkinTone::None;
    std::optional<const char*> default_query;
    std::optional<const char*> emoji_version;
    const char* list_class = "h-48";
    bool outside = false;
    // The owner's own props and slots, over the ones above.
    std::function<void(EmojiPickerProps&)> own_props;
    std::function<void(ElNode&)> own_slots;
    // How the owner writes down what it hears.
    std::function<std::string(const EmojiPickerEvent&)> line = emoji_line;

    ElNode picker(const Notes& notes) const {
        EmojiPickerProps props = EmojiPickerProps::initial();
        props.searchable = Prop<bool>(searchable);
        props.auto_focus = Prop<bool>(auto_focus);
        props.columns = Prop<uint32_t>(columns);
        props.groups = Prop<GroupList>(groups);
        props.recent = Prop<std::vector<SharedString>>(recent);
        props.skin_tone = Prop<EmojiSkinTone>(tone);
        if (labels) {
            EmojiGroupLabels l;
            l.labels[size_t(EmojiGroupId::Recent)] = SharedString("Recent");
            l.labels[size_t(EmojiGroupId::SmileysEmotion)] = SharedString("Smileys & Emotion");
            l.labels[size_t(EmojiGroupId::PeopleBody)] = SharedString("People & Body");
            props.group_labels = Prop<EmojiGroupLabels>(l);
        }
        if (default_query) props.default_query = Prop<std::optional<SharedString>>(SharedString(*default_query));
        if (emoji_version) props.emoji_version = Prop<std::optional<SharedString>>(SharedString(*emoji_version));
        props.placeholder = Prop<std::optional<SharedString>>(SharedString("Search emoji"));
        props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Emoji"));
        props.search_bar_class = Prop<std::optional<SharedString>>(SharedString("px-2 py-1 border-b border-[#cbd5e1]"));
        props.search_class = Prop<std::optional<SharedString>>(SharedString("h-6 text-sm"));
        props.list_class = Prop<std::optional<SharedString>>(SharedString(list_class));
        props.item_class = Prop<std::optional<SharedString>>(
            SharedString("w-7 h-7 items-center justify-center overflow-hidden rounded text-lg font-[family-name:Noto_Color_Emoji] focus:bg-[#bfdbfe]"));
        props.group_class = Prop<std::optional<SharedString>>(SharedString("px-1 justify-center text-xs text-[#64748b]"));
        props.row_class = Prop<std::optional<SharedString>>(SharedString("px-1"));
        if (own_props) own_props(props);
        ElNode element = ComponentElement<EmojiPicker>(std::move(props))
                             .on_event(builder::Listener<EmojiPickerEvent>::of_event(
                                 [notes, line = line](const EmojiPickerEvent& e) { notes.add(line(e)); }))
                             .into_element();
        ElNode empty;
        empty.kind = builder::kind::Named{"empty"};
        empty.children.push_back(builder::Text(SharedString("No emoji")).test_id("empty").into_element());
        element.children.push_back(std::move(empty));
        if (own_slots) own_slots(element);
        return element;
    }

    ElNode build(const Notes& notes) const {
        auto page = builder::View()
                        .app_class(SharedString("flex-row gap-4"))
                        .child(builder::View()
                                   .app_class(SharedString("w-64 border border-[#cbd5e1] rounded-md bg-white"))
                                   .child(picker(notes)));
        if (!outside) return std::move(page).into_element();
        return std::move(page)
            .child(builder::View().test_id("outside").focusable(true).app_class(SharedString("w-8 h-8 bg-[#e2e8f0]")))
            .into_element();
    }
};

std::vector<std::string> emoji_take(WidgetStage& stage) {
    auto notes = stage.notes();
    stage.clear_notes();
    return notes;
}

kiv_host::headless::HeadlessEditor* emoji_editor(WidgetStage& stage) {
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.app().window());
    for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
        auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
        if (!e->removed()) return e;
    }
    return nullptr;
}

void set_environment(WidgetStage& stage, const std::function<void(kiv_core::platform::Environment&)>& change) {
    ASSERT_TRUE(stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        change(environment);
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.app().settle());
}

// Runs `f` with the picker's method record on the engine thread, as a script call reaches it.
bool with_api(WidgetStage& stage, const std::function<void(const EmojiPickerApi&)>& f) {
    bool called = false;
    const bool ran = stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        for (const auto& [id, instance] : core.comps().instances) {
            if (!instance->spec || instance->spec->type_name != EmojiPicker::TYPE_NAME) continue;
            called = reactive::call_api(id, [&](const reactive::Value& api) {
                if (!api || !api.holds<EmojiPickerApi>()) return false;
                f(api.shared<EmojiPickerApi>());
                return true;
            });
        }
    });
    return ran && called && stage.app().settle();
}

struct EmojiKeyCase {
    uint16_t code;
    std::vector<std::string> notes;
};

void play(WidgetStage& stage, const std::vector<EmojiKeyCase>& cases, const char* what) {
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(stage.key(cases[i].code));
        EXPECT_EQ(emoji_take(stage), cases[i].notes) << what << ": step " << i << " key " << cases[i].code;
    }
}

TEST(EmojiPickerStage, TheGridKeysMoveTheHighlightFromTheSearchField) {
    WidgetStage stage([](const Notes& notes) { return Emo{}.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"groupChange smileysEmotion"}) << "browsing: no highlight";
    // Smileys: grinning face, grinning face with big eyes, ... eight to a row.
    play(stage,
         {
             {key::DOWN, {"highlightChange grinning face"}},
             {key::RIGHT, {"highlightChange grinning face with big eyes"}},
             {key::LEFT, {"highlightChange grinning face"}},
             {key::LEFT, {}},
             {key::UP, {}},
             {key::DOWN, {"highlightChange slightly smiling face"}},
             {key::UP, {"highlightChange grinning face"}},
             {key::HOME, {}},  // the field keeps Home and End
             {key::END, {}},
             {key::RETURN, {"select grinning face none"}},
             {key::SPACE, {}},  // Space is the field's
             {key::ESCAPE, {"cancel"}},
         },
         "with a search field");
    // A search text of spaces searches nothing but is still cleared first.
    ASSERT_TRUE(stage.type("  "));
    EXPECT_EQ(emoji_take(stage), (std::vector<std::string>{"queryChange ' '", "queryChange '  '"}));
    play(stage, {{key::DOWN, {"highlightChange slightly smiling face"}}, {key::ESCAPE, {"queryChange ''"}}, {key::ESCAPE, {"cancel"}}},
         "spaces");
}

TEST(EmojiPickerStage, TypingSearchesHighlightsTheFirstResultAndEscapeClears) {
    WidgetStage stage([](const Notes& notes) { return Emo{}.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    emoji_take(stage);
    ASSERT_TRUE(stage.type("cat"));
    EXPECT_EQ(emoji_take(stage), (std::vector<std::string>{"highlightChange kissing face with closed eyes", "queryChange 'c'",
                                                            "highlightChange grinning cat", "queryChange 'ca'", "queryChange 'cat'"}))
        << "the first result of each new search; the same emoji twice is one change";
    // While a search text stands, Left and Right stay with the caret.
    play(stage,
         {
             {key::RIGHT, {}},
             {key::LEFT, {}},
             {key::DOWN, {"highlightChange pouting cat"}},
             {key::RETURN, {"select pouting cat none"}},
             // The group in view is reported again once the search ends.
             {key::ESCAPE, {"queryChange ''", "highlightChange none", "groupChange smileysEmotion"}},
             {key::RIGHT, {"highlightChange grinning face"}},
         },
         "searching");
    ASSERT_TRUE(stage.type("zzzq"));
    emoji_take(stage);
    EXPECT_TRUE(stage.view("empty")) << "nothing matches: the empty slot shows";
    ASSERT_TRUE(stage.key(key::RETURN));
    EXPECT_TRUE(emoji_take(stage).empty()) << "nothing highlighted, nothing chosen";
}

TEST(EmojiPickerStage, OneReturnInTheSearchFieldIsOneSelect) {
    Emo emo;
    emo.default_query = "grinning";
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"highlightChange grinning face"}) << "quietly on the first result";
    ASSERT_TRUE(stage.key(key::RETURN));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"select grinning face none"});
    auto* editor = emoji_editor(stage);
    ASSERT_TRUE(editor);
    editor->command("insertNewline:");
    ASSERT_TRUE(stage.app().settle());
    EXPECT_TRUE(emoji_take(stage).empty()) << "the same press's submit chooses nothing";
    editor->command("insertNewline:");
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"select grinning face none"}) << "a submit of its own chooses";
}

std::string last_of(EmojiGroupId group) {
    std::string name;
    for (const auto& r : data::catalog().rows)
        if (r.group == group) name = r.name.str();
    return name;
}

TEST(EmojiPickerStage, WithoutASearchFieldThePickerTakesTheKeysWhileFocused) {
    Emo emo;
    emo.searchable = false;
    emo.default_query = "cat";
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"groupChange smileysEmotion"}) << "the query searches nothing";
    ASSERT_TRUE(stage.key(key::DOWN));
    EXPECT_TRUE(emoji_take(stage).empty()) << "not focused yet";
    ASSERT_TRUE(stage.tab());
    play(stage,
         {
             {key::END, {"highlightChange " + last_of(EmojiGroupId::PeopleBody), "groupChange peopleBody"}},
             {key::HOME, {"highlightChange grinning face", "groupChange smileysEmotion"}},
             {key::RIGHT, {"highlightChange grinning face with big eyes"}},
             {key::SPACE, {"select grinning face with big eyes none"}},
             {key::RETURN, {"select grinning face with big eyes none"}},
             {key::ESCAPE, {"cancel"}},
         },
         "without a search field");
}

TEST(EmojiPickerStage, RightToLeftSwapsLeftAndRight) {
    WidgetStage stage([](const Notes& notes) { return Emo{}.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    set_environment(stage, [](kiv_core::platform::Environment& e) { e.layout_rtl = true; });
    emoji_take(stage);
    play(stage,
         {
             {key::LEFT, {"highlightChange grinning face"}},
             {key::LEFT, {"highlightChange grinning face with big eyes"}},
             {key::RIGHT, {"highlightChange grinning face"}},
         },
         "right to left");
}

TEST(EmojiPickerStage, NoKeyActsWhileTheFocusIsOutsideThePicker) {
    Emo emo;
    emo.auto_focus = false;
    emo.outside = true;
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 360, .height = 320});
    ASSERT_TRUE(stage.started());
    emoji_take(stage);
    ASSERT_TRUE(stage.click("outside"));
    for (uint16_t code : {key::DOWN, key::RETURN, key::ESCAPE}) {
        ASSERT_TRUE(stage.key(code));
        EXPECT_TRUE(emoji_take(stage).empty()) << code;
    }
}

TEST(EmojiPickerStage, ThePointerHighlightsQuietlyAndAPressChoosesAtPressIn) {
    Emo emo;
    emo.recent = {SharedString("\U0001F600")};
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    emoji_take(stage);
    const auto views = stage.views();
    std::vector<kiv_base::testing::WidgetView> grins;
    for (const auto& v : views)
        if (v.access.role == kiv_core::ops::AccessibilityRole::Option && v.access.label && v.access.label->view() == "grinning face")
            grins.push_back(v);
    ASSERT_EQ(grins.size(), 2u) << stage.listing();
    // The recent row's copy first: the list's rows are mounted in no particular order.
    std::sort(grins.begin(), grins.end(), [](const auto& a, const auto& b) { return a.frame.y < b.frame.y; });
    const auto middle = [](const kiv_base::testing::WidgetView& v) {
        return std::pair<float, float>{float(v.frame.x + v.frame.width / 2), float(v.frame.y + v.frame.height / 2)};
    };
    const auto [gx, gy] = middle(grins[1]);
    ASSERT_TRUE(stage.hover(gx, gy));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"highlightChange grinning face"});
    const auto [rx, ry] = middle(grins[0]);
    ASSERT_TRUE(stage.hover(rx, ry));
    EXPECT_TRUE(emoji_take(stage).empty()) << "the recent copy of the same emoji: the highlight moves without an event";
    ASSERT_TRUE(stage.press(gx, gy));
    EXPECT_EQ(emoji_take(stage), (std::vector<std::string>{"select grinning face none"})) << "chosen at press-in on a desktop";
    ASSERT_TRUE(stage.release(gx, gy));
    EXPECT_TRUE(emoji_take(stage).empty()) << "and not again at the release";
    // A hidden trailing cell of the one-emoji recent row is inert.
    std::optional<kiv_base::testing::WidgetView> hidden;
    for (const auto& v : stage.views())
        if (v.access.role == kiv_core::ops::AccessibilityRole::Option && v.frame.y == grins[0].frame.y && v.frame.x > grins[0].frame.x) {
            hidden = v;
            break;
        }
    ASSERT_TRUE(hidden) << stage.listing();
    EXPECT_FALSE(hidden->access.label && !hidden->access.label->empty());
    const auto [hx, hy] = middle(*hidden);
    ASSERT_TRUE(stage.hover(hx, hy));
    ASSERT_TRUE(stage.press(hx, hy));
    ASSERT_TRUE(stage.release(hx, hy));
    EXPECT_TRUE(emoji_take(stage).empty());
}

// Away from a desktop a press chooses when it is released, not when it goes down.
TEST(EmojiPickerStage, OnATouchHostAPressChoosesAtItsRelease) {
    Emo emo;
    emo.auto_focus = false;
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); },
                      {.width = 320, .height = 320, .os = kiv_core::platform::OsKind::Ios, .idiom = kiv_core::platform::Idiom::Phone});
    ASSERT_TRUE(stage.started());
    emoji_take(stage);
    std::optional<kiv_base::testing::WidgetView> grin;
    for (const auto& v : stage.views())
        if (v.access.role == kiv_core::ops::AccessibilityRole::Option && v.access.label && v.access.label->view() == "grinning face")
            grin = v;
    ASSERT_TRUE(grin) << stage.listing();
    const float x = float(grin->frame.x + grin->frame.width / 2), y = float(grin->frame.y + grin->frame.height / 2);
    ASSERT_TRUE(stage.press(x, y));
    // The stage's pointer comes to the cell before it goes down, and highlights it on the way.
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"highlightChange grinning face"}) << "no choice while the finger is down";
    ASSERT_TRUE(stage.release(x, y));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"select grinning face none"});
}

TEST(EmojiPickerStage, MethodsHighlightScrollReportAndAnswer) {
    kiv_core::log::Capture log;
    WidgetStage stage([](const Notes& notes) { return Emo{}.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    emoji_take(stage);
    ASSERT_TRUE(with_api(stage, [](const EmojiPickerApi& api) { api.highlight("\U0001F44B\U0001F3FD"); }));
    EXPECT_EQ(emoji_take(stage), (std::vector<std::string>{"highlightChange waving hand", "groupChange peopleBody"}))
        << "a toned form finds its cell, which scrolls into view";
    ASSERT_TRUE(with_api(stage, [](const EmojiPickerApi& api) { api.highlight("\U0001F34E"); }));
    EXPECT_TRUE(emoji_take(stage).empty()) << "an apple is not among the listed groups";
    ASSERT_TRUE(with_api(stage, [](const EmojiPickerApi& api) { api.scroll_to_group(EmojiGroupId::SmileysEmotion, false); }));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"groupChange smileysEmotion"});
    ASSERT_TRUE(with_api(stage, [](const EmojiPickerApi& api) { api.scroll_to_group(EmojiGroupId::Recent, true); }));
    EXPECT_TRUE(emoji_take(stage).empty()) << "an empty recent group has no section";
    EXPECT_EQ(log.messages("kiv_base::emoji_picker"),
              (std::vector<std::string>{"EmojiPicker.highlight: `\U0001F34E` is not shown",
                                        "EmojiPicker.scrollToGroup: `Recent` is not shown"}))
        << "each miss is named once, and the calls that found their cell or section say nothing";
    uint32_t count = 0;
    std::optional<EmojiEntry> entry, none;
    ASSERT_TRUE(with_api(stage, [&](const EmojiPickerApi& api) {
        count = api.matched_count();
        entry = api.entry("\U0001F34E");
        none = api.entry("x");
    }));
    size_t expected = 0;
    for (const auto& r : data::catalog().rows)
        if (r.group == EmojiGroupId::SmileysEmotion || r.group == EmojiGroupId::PeopleBody) ++expected;
    EXPECT_EQ(count, expected);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->label.view(), "red apple");
    EXPECT_FALSE(none);
}

// One scroll to a group is one report of it: the list's reports that come before it lands, still
// headed by the group it left, are no news. Scrolled or not, animated or not.
TEST(EmojiPickerStage, AScrollToAGroupReportsItOnce) {
    Emo emo;
    emo.groups = std::vector<EmojiGroupId>{EmojiGroupId::SmileysEmotion, EmojiGroupId::PeopleBody, EmojiGroupId::AnimalsNature,
                                           EmojiGroupId::Flags};
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"groupChange smileysEmotion"});
    const struct {
        EmojiGroupId group;
        bool animated;
        std::vector<std::string> notes;
    } rows[] = {
        {EmojiGroupId::Flags, false, {"groupChange flags"}},
        {EmojiGroupId::SmileysEmotion, false, {"groupChange smileysEmotion"}},
        {EmojiGroupId::AnimalsNature, true, {"groupChange animalsNature"}},
        {EmojiGroupId::AnimalsNature, false, {}},
        {EmojiGroupId::PeopleBody, true, {"groupChange peopleBody"}},
        {EmojiGroupId::Flags, true, {"groupChange flags"}},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(with_api(stage, [&](const EmojiPickerApi& api) { api.scroll_to_group(row.group, row.animated); }));
        EXPECT_EQ(emoji_take(stage), row.notes) << script_name(row.group) << (row.animated ? " animated" : "");
    }
    std::optional<kiv_base::testing::WidgetView> list;
    for (const auto& v : stage.views())
        if (v.access.role == kiv_core::ops::AccessibilityRole::Listbox) list = v;
    ASSERT_TRUE(list) << stage.listing();
    const float x = float(list->frame.x + list->frame.width / 2), y = float(list->frame.y + list->frame.height / 2);
    ASSERT_TRUE(stage.app().wheel(x, y, 0, 100000) && stage.app().settle());
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"groupChange smileysEmotion"}) << "the user's own scrolling is news again";
    ASSERT_TRUE(with_api(stage, [](const EmojiPickerApi& api) { api.scroll_to_group(EmojiGroupId::Flags, false); }));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"groupChange flags"});
    ASSERT_TRUE(stage.key(key::DOWN));
    EXPECT_EQ(emoji_take(stage), (std::vector<std::string>{"highlightChange grinning face", "groupChange smileysEmotion"}))
        << "a highlight that scrolls the list into view reports the group it shows";
}

// The list, its header rows and its cells as they mount: roles, labels, the hidden trailing cells
// of a short row, and the highlighted cell projected as focused.
TEST(EmojiPickerStage, TheMountedRowsAndCells) {
    Emo emo;
    emo.default_query = "cat";
    emo.groups = std::vector<EmojiGroupId>{EmojiGroupId::SmileysEmotion};
    emo.columns = 4;
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    std::vector<std::string> cells;
    for (const auto& v : stage.views()) {
        if (v.access.role != kiv_core::ops::AccessibilityRole::Option) continue;
        cells.push_back((v.access.label ? v.access.label->str() : std::string("-")) +
                        ((v.states & kiv_core::classes::state::FOCUSED) ? " *" : "") + (v.hidden ? " hidden" : ""));
    }
    EXPECT_EQ(cells, (std::vector<std::string>{"grinning cat *", "grinning cat with smiling eyes", "cat with tears of joy",
                                               "smiling cat with heart-eyes", "cat with wry smile", "kissing cat", "weary cat",
                                               "crying cat", "pouting cat", "woozy face", "sad but relieved face", " hidden"}))
        << "found inside a word of a keyword (intoxicated, complicated) ranks last: "
        << stage.listing();
}

TEST(EmojiPickerPictures, BrowsingWithHeaders) {
    Emo emo;
    emo.recent = {SharedString("\u2764\uFE0F"), SharedString("\U0001F44D"), SharedString("\U0001F602")};
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 300, .height = 300});
    ASSERT_TRUE(stage.started());
    auto match = stage.matches("emoji_picker_browse");
    EXPECT_TRUE(match) << match.message;
}

TEST(EmojiPickerPictures, SearchingWithAHighlight) {
    WidgetStage stage([](const Notes& notes) { return Emo{}.build(notes); }, {.width = 300, .height = 300});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.type("heart"));
    ASSERT_TRUE(stage.key(key::DOWN));
    auto match = stage.matches("emoji_picker_search");
    EXPECT_TRUE(match) << match.message;
}

TEST(EmojiPickerPictures, ADarkSkinTone) {
    Emo emo;
    emo.tone = EmojiSkinTone::Dark;
    emo.groups = std::vector<EmojiGroupId>{EmojiGroupId::PeopleBody};
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 300, .height = 300});
    ASSERT_TRUE(stage.started());
    auto match = stage.matches("emoji_picker_dark_tone");
    EXPECT_TRUE(match) << match.message;
    // Selecting a toned emoji reports the toned text and the tone.
    emoji_take(stage);
    ASSERT_TRUE(stage.key(key::DOWN));
    ASSERT_TRUE(stage.key(key::RETURN));
    EXPECT_EQ(emoji_take(stage), (std::vector<std::string>{"highlightChange waving hand", "select waving hand dark toned"}));
}

struct ShowTerminalEmoji {
    bool on = false;
};

TEST(EmojiPickerPictures, TheCharacterCellForm) {
    WidgetStage stage(
        [](const Notes& notes) {
            const auto show = kiv_core::element::ambient::global<ShowTerminalEmoji>();
            Emo emo;
            emo.auto_focus = false;
            emo.columns = 6;
            return builder::View()
                .child(kiv_core::element::flow::when([show] { return show.get().on; }, [emo, notes] { return emo.build(notes); }))
                .into_element();
        },
        {.width = 300, .height = 300});
    ASSERT_TRUE(stage.started());
    set_environment(stage, [](kiv_core::platform::Environment& e) { e.idiom = kiv_core::platform::Idiom::Terminal; });
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<ShowTerminalEmoji>().set({true}); }));
    auto match = stage.matches("emoji_picker_terminal");
    EXPECT_TRUE(match) << match.message;
}

// In character cells a rule parts the search bar from the list; without a search field there is
// neither.
TEST(EmojiPickerCells, ARuleStandsUnderTheSearchBarOnlyWithOne) {
    for (const bool searchable : {true, false}) {
        SCOPED_TRACE(searchable);
        WidgetStage stage(
            [searchable](const Notes& notes) {
                const auto show = kiv_core::element::ambient::global<ShowTerminalEmoji>();
                Emo emo;
                emo.auto_focus = false;
                emo.searchable = searchable;
                return builder::View()
                    .child(kiv_core::element::flow::when([show] { return show.get().on; }, [emo, notes] { return emo.build(notes); }))
                    .into_element();
            },
            {.width = 300, .height = 300});
        ASSERT_TRUE(stage.started());
        set_environment(stage, [](kiv_core::platform::Environment& e) { e.idiom = kiv_core::platform::Idiom::Terminal; });
        ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<ShowTerminalEmoji>().set({true}); }));
        std::vector<kiv_base::testing::WidgetView> rules;
        std::optional<kiv_base::testing::WidgetView> list;
        for (const auto& v : stage.views()) {
            if (v.text.starts_with(kiv_base::terminal::LIGHT_LINE)) rules.push_back(v);
            if (v.access.role == kiv_core::ops::AccessibilityRole::Listbox) list = v;
        }
        ASSERT_TRUE(list) << stage.listing();
        ASSERT_EQ(rules.size(), searchable ? 1u : 0u) << stage.listing();
        if (searchable) {
            EXPECT_LE(rules[0].frame.y + rules[0].frame.height, list->frame.y + 0.5) << stage.listing();
            EXPECT_GT(rules[0].frame.width, 100.0) << "the rule runs across the picker";
        }
    }
}

// In character cells every row of the list, headers included, is as tall as a cells row: one
// line. Each line: a header's label or a cells row's first emoji name, its top within the list and
// its height; the rows follow each other without a gap.
TEST(EmojiPickerCells, HeadersTakeTheHeightOfACellsRow) {
    WidgetStage stage(
        [](const Notes& notes) {
            const auto show = kiv_core::element::ambient::global<ShowTerminalEmoji>();
            Emo emo;
            emo.auto_focus = false;
            emo.columns = 6;
            emo.recent = {SharedString("\U0001F44D")};
            return builder::View()
                .child(kiv_core::element::flow::when([show] { return show.get().on; }, [emo, notes] { return emo.build(notes); }))
                .into_element();
        },
        {.width = 300, .height = 300});
    ASSERT_TRUE(stage.started());
    set_environment(stage, [](kiv_core::platform::Environment& e) {
        e.idiom = kiv_core::platform::Idiom::Terminal;
        e.cell_size = kiv_core::geometry::Size<kiv_core::geometry::Points>{kiv_core::geometry::Points(9),
                                                                           kiv_core::geometry::Points(18)};
    });
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<ShowTerminalEmoji>().set({true}); }));
    // The rows in the order they stand (a row made again mounts after the others).
    const auto views = stage.views();
    std::vector<std::pair<double, std::string>> found;
    for (size_t i = 0; i + 1 < views.size(); ++i) {
        const auto& v = views[i];
        const bool header = v.access.role == kiv_core::ops::AccessibilityRole::Header;
        // A cells row: the view just before its first cell.
        const bool cells = views[i + 1].access.role == kiv_core::ops::AccessibilityRole::Option &&
                           views[i + 1].depth == v.depth + 1;
        if (!header && !cells) continue;
        const std::string what = header ? "header " + views[i + 1].text
                                        : "cells " + (views[i + 1].access.label ? views[i + 1].access.label->str() : std::string());
        found.emplace_back(v.frame.y, fmt::format("{} {}x{}", what, v.frame.width, v.frame.height));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> rows;
    for (size_t i = 0; i < found.size() && rows.size() < 5; ++i)
        rows.push_back(fmt::format("{} at {}", found[i].second, found[i].first - found[0].first));
    EXPECT_EQ(rows, (std::vector<std::string>{"header Recent 254x17 at 0", "cells thumbs up 254x17 at 17",
                                               "header Smileys & Emotion 254x17 at 34", "cells grinning face 254x17 at 51",
                                               "cells rolling on the floor laughing 254x17 at 68"}))
        << stage.listing();
}

// On the desktop too every row of the list is as tall as a cells row: cells made taller by their
// class make the header rows that tall as well.
TEST(EmojiPickerStage, TallerCellsMakeEveryRowThatTallHeadersIncluded) {
    Emo emo;
    emo.auto_focus = false;
    emo.columns = 6;
    emo.recent = {SharedString("\U0001F44D")};
    emo.list_class = "h-96";
    emo.own_props = [](EmojiPickerProps& props) {
        props.item_class = Prop<std::optional<SharedString>>(
            SharedString("w-7 h-[52px] items-center justify-center overflow-hidden rounded text-lg font-[family-name:Noto_Color_Emoji]"));
    };
    WidgetStage stage([&](const Notes& notes) { return emo.build(notes); }, {.width = 300, .height = 500});
    ASSERT_TRUE(stage.started());
    // The rows in the order they stand, one per place (a header wins over the views around it);
    // rows parked out of sight are left out.
    const auto views = stage.views();
    std::map<double, std::string> rows_at;
    for (size_t i = 0; i + 1 < views.size(); ++i) {
        const auto& v = views[i];
        if (v.frame.y < 0 || v.frame.y > 500 || v.frame.x < 0 || v.frame.x > 300) continue;
        const bool header = v.access.role == kiv_core::ops::AccessibilityRole::Header;
        const bool cells = views[i + 1].access.role == kiv_core::ops::AccessibilityRole::Option &&
                           views[i + 1].depth == v.depth + 1;
        if (header)
            rows_at[v.frame.y] = fmt::format("header {}", v.frame.height);
        else if (cells)
            rows_at.emplace(v.frame.y, fmt::format("cells {}", v.frame.height));
    }
    ASSERT_GE(rows_at.size(), 4u) << stage.listing();
    std::vector<std::string> rows;
    const double top = rows_at.begin()->first;
    for (const auto& [y, row] : rows_at)
        if (rows.size() < 4) rows.push_back(fmt::format("{} at {}", row, y - top));
    EXPECT_EQ(rows, (std::vector<std::string>{"header 52 at 0", "cells 52 at 52", "header 52 at 104", "cells 52 at 156"}))
        << stage.listing();
}

// A reactive prop that reads an owner's signal.
template <typename T, typename F>
Prop<T> owned_prop(F read) {
    return Prop<T>(reactive::Reactive<T>(std::make_shared<std::function<T()>>(std::move(read))));
}

std::string field_text(WidgetStage& stage) {
    auto* editor = emoji_editor(stage);
    if (!editor) return "(no field)";
    std::string out;
    for (const char16_t c : editor->text()) out += char(c);
    return out;
}

uint32_t matched(WidgetStage& stage) {
    uint32_t count = 0;
    EXPECT_TRUE(with_api(stage, [&](const EmojiPickerApi& api) { count = api.matched_count(); }));
    return count;
}

struct OwnedQuery {
    std::optional<std::string> text = std::string();
};

// The owner holds the search text: the prop fills the field and picks the entries shown; typing and
// Escape only report, and nothing changes until the owner passes the text back.
TEST(EmojiPickerStage, AControlledQueryWaitsForTheOwner) {
    Emo emo;
    emo.own_props = [](EmojiPickerProps& props) {
        const auto owned = kiv_core::element::ambient::global<OwnedQuery>();
        props.query = owned_prop<std::optional<SharedString>>(
            [owned]() -> std::optional<SharedString> {
                const auto text = owned.get().text;
                if (!text) return std::nullopt;
                return SharedString(*text);
            });
    };
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    emoji_take(stage);
    const uint32_t browsing = matched(stage);
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<OwnedQuery>().set({"cat"}); }));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"highlightChange grinning cat"}) << "the owner's text searches, unreported";
    EXPECT_EQ(field_text(stage), "cat");
    const uint32_t cats = matched(stage);
    EXPECT_LT(cats, browsing);
    ASSERT_TRUE(stage.type("s"));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"queryChange 'cats'"});
    EXPECT_EQ(matched(stage), cats) << "the entries wait for the prop";
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"queryChange ''"}) << "Escape asks to clear";
    EXPECT_EQ(matched(stage), cats);
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"queryChange ''"}) << "the owner kept its text: Escape clears again, no cancel";
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<OwnedQuery>().set({"grinning"}); }));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"highlightChange grinning face"});
    EXPECT_EQ(field_text(stage), "grinning");
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<OwnedQuery>().set({""}); }));
    EXPECT_EQ(emoji_take(stage), (std::vector<std::string>{"highlightChange none", "groupChange smileysEmotion"}));
    EXPECT_EQ(field_text(stage), "");
    EXPECT_EQ(matched(stage), browsing);
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"cancel"});
    // What was typed while the owner held the text never became the picker's own: when the owner
    // lets go, the picker searches its own (empty) text.
    ASSERT_TRUE(stage.type("x"));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"queryChange 'x'"});
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<OwnedQuery>().set({std::nullopt}); }));
    EXPECT_TRUE(emoji_take(stage).empty());
    EXPECT_EQ(matched(stage), browsing);
}

ElNode named_slot(const char* name, const char* id) {
    ElNode slot;
    slot.kind = builder::kind::Named{name};
    slot.children.push_back(builder::View().test_id(id).app_class(SharedString("w-4 h-4 bg-[#94a3b8]")).into_element());
    return slot;
}

// The owner's cell and header renderers and its four slots, where the picker puts them.
TEST(EmojiPickerStage, RenderersAndSlotsStandInTheirPlaces) {
    Emo emo;
    emo.recent = {SharedString("\U0001F44D")};
    emo.own_props = [](EmojiPickerProps& props) {
        props.search_bar_class = Prop<std::optional<SharedString>>(SharedString("flex-row items-center gap-1 px-2 py-1"));
        props.render_item = Prop<std::optional<ItemRenderer>>(ItemRenderer::of([](const EmojiEntry& e) {
            return builder::Text(SharedString("[" + e.label.str() + "]")).into_element();
        }));
        props.render_group = Prop<std::optional<GroupRenderer>>(GroupRenderer::of([](const EmojiGroup& g) {
            return builder::Text(SharedString("<" + g.label.str() + " from " + g.first.str() + ">")).into_element();
        }));
    };
    emo.own_slots = [](ElNode& picker) {
        picker.children.push_back(named_slot("header", "header"));
        picker.children.push_back(named_slot("footer", "footer"));
        picker.children.push_back(named_slot("searchPrefix", "prefix"));
        picker.children.push_back(named_slot("searchSuffix", "suffix"));
    };
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 360});
    ASSERT_TRUE(stage.started());
    const auto views = stage.views();
    const auto with_text = [&](const std::string& text) -> std::optional<kiv_base::testing::WidgetView> {
        for (const auto& v : views)
            if (v.text == text) return v;
        return std::nullopt;
    };
    EXPECT_TRUE(with_text("[thumbs up]")) << stage.listing();
    EXPECT_TRUE(with_text("[grinning face]")) << stage.listing();
    bool recent_header = false;
    for (const auto& v : views) recent_header = recent_header || v.text.starts_with("<Recent from \U0001F44D");
    EXPECT_TRUE(recent_header) << stage.listing();
    const auto smileys = with_text("<Smileys & Emotion from \U0001F600>");
    ASSERT_TRUE(smileys) << stage.listing();
    EXPECT_FALSE(with_text("Smileys & Emotion")) << "the renderer replaces the label";
    EXPECT_FALSE(with_text("\U0001F600")) << "and the cell's emoji";
    const auto header = stage.view("header"), footer = stage.view("footer");
    const auto prefix = stage.view("prefix"), suffix = stage.view("suffix");
    ASSERT_TRUE(header && footer && prefix && suffix) << stage.listing();
    std::optional<kiv_base::testing::WidgetView> list;
    for (const auto& v : views)
        if (v.access.role == kiv_core::ops::AccessibilityRole::Listbox) list = v;
    ASSERT_TRUE(list) << stage.listing();
    EXPECT_LT(header->frame.y, prefix->frame.y) << "the header above the search bar";
    EXPECT_EQ(prefix->frame.y, suffix->frame.y) << "the prefix and the suffix share the bar";
    EXPECT_LT(prefix->frame.x, suffix->frame.x) << "the field between them";
    EXPECT_GT(suffix->frame.x - prefix->frame.x, 100.0);
    EXPECT_LE(prefix->frame.y + prefix->frame.height, list->frame.y) << "the bar above the list";
    EXPECT_GE(footer->frame.y, list->frame.y + list->frame.height) << "the footer below it";

    // While searching the headers and the group renderer step aside; the cells keep theirs.
    ASSERT_TRUE(stage.type("thumbs"));
    bool group_shown = false, item_shown = false;
    for (const auto& v : stage.views()) {
        if (v.text.starts_with("<")) group_shown = true;
        if (v.text == "[thumbs up]") item_shown = true;
    }
    EXPECT_FALSE(group_shown) << stage.listing();
    EXPECT_TRUE(item_shown) << stage.listing();
}

// The listed cells' labels and whether each is inside the list's viewport.
struct Lit {
    std::string label;
    bool in_view = false;
};

std::optional<Lit> lit_cell(WidgetStage& stage) {
    const auto views = stage.views();
    std::optional<kiv_base::testing::WidgetView> list;
    for (const auto& v : views)
        if (v.access.role == kiv_core::ops::AccessibilityRole::Listbox) list = v;
    if (!list) return std::nullopt;
    for (const auto& v : views) {
        if (v.access.role != kiv_core::ops::AccessibilityRole::Option || !(v.states & kiv_core::classes::state::FOCUSED)) continue;
        Lit lit;
        lit.label = v.access.label ? v.access.label->str() : std::string();
        lit.in_view = v.frame.y >= list->frame.y - 0.5 && v.frame.y + v.frame.height <= list->frame.y + list->frame.height + 0.5;
        return lit;
    }
    return std::nullopt;
}

struct OwnedColumns {
    uint32_t columns = 8;
};

// New columns re-flow the grid: the highlighted emoji stays highlighted, quietly (a re-flow does not
// scroll), and the next key brings it into view where it now stands.
TEST(EmojiPickerStage, NewColumnsKeepTheHighlightedEmoji) {
    Emo emo;
    emo.own_props = [](EmojiPickerProps& props) {
        const auto owned = kiv_core::element::ambient::global<OwnedColumns>();
        props.columns = owned_prop<uint32_t>([owned] { return owned.get().columns; });
    };
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    emoji_take(stage);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(stage.key(key::DOWN));
    ASSERT_TRUE(stage.key(key::RIGHT));
    const auto before = lit_cell(stage);
    ASSERT_TRUE(before) << stage.listing();
    EXPECT_TRUE(before->in_view);
    emoji_take(stage);
    for (const uint32_t columns : {5u, 3u, 10u}) {
        ASSERT_TRUE(stage.change([columns] { kiv_core::element::ambient::global<OwnedColumns>().set({columns}); }));
        EXPECT_TRUE(emoji_take(stage).empty()) << columns << " columns: the same emoji, no report";
        const auto after = lit_cell(stage);
        ASSERT_TRUE(after) << columns << " columns: " << stage.listing();
        EXPECT_EQ(after->label, before->label) << columns << " columns";
    }
    ASSERT_TRUE(stage.key(key::RETURN));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"select " + before->label + " none"});
    // Ten to a row the highlighted emoji moved up; one to a row it stands far below the rows in view.
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<OwnedColumns>().set({1}); }));
    EXPECT_TRUE(emoji_take(stage).empty());
    ASSERT_TRUE(stage.key(key::DOWN));
    ASSERT_TRUE(stage.key(key::UP));
    const auto moved = lit_cell(stage);
    ASSERT_TRUE(moved) << stage.listing();
    EXPECT_EQ(moved->label, before->label);
    EXPECT_TRUE(moved->in_view) << stage.listing();
}

// Down and Up past the rows in view scroll the list so the highlighted cell is always inside it.
TEST(EmojiPickerStage, MovingPastTheVisibleRowsScrollsTheHighlightIntoView) {
    WidgetStage stage([](const Notes& notes) { return Emo{}.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    emoji_take(stage);
    std::vector<std::string> seen;
    const auto step = [&](uint16_t code, int times, const char* what) {
        for (int i = 0; i < times; ++i) {
            ASSERT_TRUE(stage.key(code));
            const auto lit = lit_cell(stage);
            ASSERT_TRUE(lit) << what << " " << i << ": " << stage.listing();
            EXPECT_TRUE(lit->in_view) << what << " " << i << ": " << lit->label << "\n" << stage.listing();
            seen.push_back(lit->label);
        }
    };
    step(key::DOWN, 14, "down");
    const std::string bottom = seen.back();
    step(key::UP, 13, "up");
    EXPECT_EQ(seen.back(), "grinning face") << "back at the first row";
    EXPECT_NE(bottom, "grinning face");
}

// The user's own scrolling: each time a new group's section reaches the top of the list, its group
// is reported once; nothing while a search stands; the group in view again once it ends.
TEST(EmojiPickerStage, ScrollingTheListReportsTheGroupAtItsTop) {
    WidgetStage stage([](const Notes& notes) { return Emo{}.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"groupChange smileysEmotion"});
    std::optional<kiv_base::testing::WidgetView> list;
    for (const auto& v : stage.views())
        if (v.access.role == kiv_core::ops::AccessibilityRole::Listbox) list = v;
    ASSERT_TRUE(list) << stage.listing();
    const float x = float(list->frame.x + list->frame.width / 2), y = float(list->frame.y + list->frame.height / 2);
    const auto wheel = [&](double dy) { return stage.app().wheel(x, y, 0, dy) && stage.app().settle(); };
    ASSERT_TRUE(wheel(-60));
    EXPECT_TRUE(emoji_take(stage).empty()) << "still among the smileys";
    ASSERT_TRUE(wheel(-2000));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"groupChange peopleBody"}) << stage.listing();
    ASSERT_TRUE(wheel(-60));
    EXPECT_TRUE(emoji_take(stage).empty()) << "the same group is not reported again";
    ASSERT_TRUE(wheel(4000));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"groupChange smileysEmotion"}) << "back at the top";
    ASSERT_TRUE(stage.type("hand"));
    emoji_take(stage);
    ASSERT_TRUE(wheel(-400));
    EXPECT_TRUE(emoji_take(stage).empty()) << "no group while searching";
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(emoji_take(stage), (std::vector<std::string>{"queryChange ''", "highlightChange none", "groupChange smileysEmotion"}));
}

// A pointer resting on a cell while the list scrolls under it highlights nothing new: only a move
// of the pointer does.
TEST(EmojiPickerStage, APointerRestingWhileTheListScrollsChangesNothing) {
    WidgetStage stage([](const Notes& notes) { return Emo{}.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    emoji_take(stage);
    std::optional<kiv_base::testing::WidgetView> grin;
    for (const auto& v : stage.views())
        if (v.access.role == kiv_core::ops::AccessibilityRole::Option && v.access.label && v.access.label->view() == "grinning face")
            grin = v;
    ASSERT_TRUE(grin) << stage.listing();
    const float x = float(grin->frame.x + grin->frame.width / 2), y = float(grin->frame.y + grin->frame.height / 2);
    ASSERT_TRUE(stage.hover(x, y));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"highlightChange grinning face"});
    ASSERT_TRUE(stage.app().wheel(x, y, 0, -90) && stage.app().settle());
    EXPECT_TRUE(emoji_take(stage).empty()) << "the cell now under the pointer is not highlighted";
    const auto lit = lit_cell(stage);
    ASSERT_TRUE(lit) << stage.listing();
    EXPECT_EQ(lit->label, "grinning face");
    std::optional<std::string> under;
    for (const auto& v : stage.views())
        if (v.access.role == kiv_core::ops::AccessibilityRole::Option && v.access.label && v.frame.x <= x &&
            v.frame.x + v.frame.width > x && v.frame.y <= y && v.frame.y + v.frame.height > y)
            under = v.access.label->str();
    ASSERT_TRUE(under) << stage.listing();
    EXPECT_NE(*under, "grinning face") << "the list did scroll";
    // Past the moment the scrolled content's bounds follow what shows, the pointer still rests.
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(500)));
    EXPECT_TRUE(emoji_take(stage).empty());
    ASSERT_TRUE(stage.hover(x + 1, y));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"highlightChange " + *under}) << "a move highlights the cell under the pointer";
}

// A pointer move right after a scroll, before the scrolled content's bounds have caught up with what
// shows, highlights the cell that shows under the pointer, not the one that stood there before.
TEST(EmojiPickerStage, APointerMoveRightAfterAScrollHighlightsTheCellShownThere) {
    WidgetStage stage([](const Notes& notes) { return Emo{}.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    emoji_take(stage);
    std::optional<kiv_base::testing::WidgetView> grin;
    for (const auto& v : stage.views())
        if (v.access.role == kiv_core::ops::AccessibilityRole::Option && v.access.label && v.access.label->view() == "grinning face")
            grin = v;
    ASSERT_TRUE(grin) << stage.listing();
    const float x = float(grin->frame.x + grin->frame.width / 2), y = float(grin->frame.y + grin->frame.height / 2);
    ASSERT_TRUE(stage.hover(x, y));
    EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"highlightChange grinning face"});
    for (const double dy : {-90.0, -56.0}) {
        SCOPED_TRACE(dy);
        ASSERT_TRUE(stage.app().wheel(x, y, 0, dy) && stage.app().settle());
        std::optional<std::string> under;
        for (const auto& v : stage.views())
            if (v.access.role == kiv_core::ops::AccessibilityRole::Option && v.access.label && v.frame.x <= x + 1 &&
                v.frame.x + v.frame.width > x + 1 && v.frame.y <= y && v.frame.y + v.frame.height > y)
                under = v.access.label->str();
        ASSERT_TRUE(under) << stage.listing();
        ASSERT_TRUE(stage.hover(x + 1, y));
        EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"highlightChange " + *under});
        ASSERT_TRUE(stage.hover(x, y));
        EXPECT_TRUE(emoji_take(stage).empty());
    }
}

struct OwnedTone {
    EmojiSkinTone tone = EmojiSkinTone::None;
};

// A group's first emoji, as its renderer gets it, follows the skin tone.
TEST(EmojiPickerStage, AHeadersFirstEmojiFollowsTheSkinTone) {
    Emo emo;
    emo.groups = std::vector<EmojiGroupId>{EmojiGroupId::PeopleBody};
    emo.own_props = [](EmojiPickerProps& props) {
        const auto owned = kiv_core::element::ambient::global<OwnedTone>();
        props.skin_tone = owned_prop<EmojiSkinTone>([owned] { return owned.get().tone; });
        props.render_group = Prop<std::optional<GroupRenderer>>(GroupRenderer::of([](const EmojiGroup& g) {
            return builder::Text(SharedString("<" + g.label.str() + " from " + g.first.str() + ">")).into_element();
        }));
    };
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    const auto header = [&] {
        for (const auto& v : stage.views())
            if (v.text.starts_with("<")) return v.text;
        return std::string("(none)");
    };
    EXPECT_EQ(header(), "<People & Body from \U0001F44B>") << stage.listing();
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<OwnedTone>().set({EmojiSkinTone::Dark}); }));
    EXPECT_EQ(header(), "<People & Body from \U0001F44B\U0001F3FF>") << stage.listing();
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<OwnedTone>().set({EmojiSkinTone::None}); }));
    EXPECT_EQ(header(), "<People & Body from \U0001F44B>");
}

// No group offered: the list is empty, browsing and searching, and the empty slot shows; a loading
// slot is taken and never shown.
TEST(EmojiPickerStage, NoGroupsShowTheEmptySlotAndNeverTheLoadingOne) {
    Emo emo;
    emo.groups = std::vector<EmojiGroupId>{};
    emo.own_slots = [](ElNode& picker) { picker.children.push_back(named_slot("loading", "loading")); };
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(emoji_take(stage).empty()) << "no group to report";
    EXPECT_EQ(matched(stage), 0u);
    EXPECT_TRUE(stage.view("empty")) << stage.listing();
    EXPECT_FALSE(stage.view("loading")) << stage.listing();
    ASSERT_TRUE(stage.type("cat"));
    EXPECT_EQ(matched(stage), 0u);
    EXPECT_TRUE(stage.view("empty"));
    EXPECT_FALSE(stage.view("loading"));
    ASSERT_TRUE(stage.key(key::DOWN));
    ASSERT_TRUE(stage.key(key::RETURN));
    EXPECT_EQ(emoji_take(stage), (std::vector<std::string>{"queryChange 'c'", "queryChange 'ca'", "queryChange 'cat'"}))
        << "no highlight, no choice";
}

// More than 128 cells in view: cell 0 and cell 128 share a lit slot, yet only the highlighted one
// of the two shows as focused, whichever it is.
TEST(EmojiPickerStage, OnlyTheHighlightedCellOfASharedSlotIsLit) {
    Emo emo;
    emo.list_class = "h-[560px]";
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 660});
    ASSERT_TRUE(stage.started());
    std::vector<const data::Emoji*> shown;
    for (const EmojiGroupId group : {EmojiGroupId::SmileysEmotion, EmojiGroupId::PeopleBody})
        for (const auto& r : data::catalog().rows)
            if (r.group == group) shown.push_back(&r);
    ASSERT_GT(shown.size(), 130u);
    const auto lit = [&] {
        std::vector<std::string> out;
        for (const auto& v : stage.views())
            if (v.access.role == kiv_core::ops::AccessibilityRole::Option && (v.states & kiv_core::classes::state::FOCUSED))
                out.push_back(v.access.label ? v.access.label->str() : std::string());
        return out;
    };
    const auto mounted = [&](const data::Emoji& row) {
        for (const auto& v : stage.views())
            if (v.access.role == kiv_core::ops::AccessibilityRole::Option && v.access.label && v.access.label->view() == row.name.view())
                return true;
        return false;
    };
    for (const size_t cell : {size_t(0), size_t(128), size_t(1), size_t(129), size_t(0)}) {
        SCOPED_TRACE(cell);
        const std::string emoji = shown[cell]->emoji.str();
        ASSERT_TRUE(with_api(stage, [&](const EmojiPickerApi& api) { api.highlight(emoji); }));
        ASSERT_TRUE(mounted(*shown[cell % 128]) && mounted(*shown[cell % 128 + 128])) << "both cells of the slot show\n"
                                                                                      << stage.listing();
        EXPECT_EQ(lit(), std::vector<std::string>{shown[cell]->name.str()}) << stage.listing();
    }
}

TEST(EmojiPickerStage, TheSearchFieldsLabelFallsBackToTheListsLabel) {
    struct Case {
        std::optional<const char*> search_label;
        const char* heard;
    };
    for (const Case& c : {Case{std::nullopt, "Emoji"}, Case{"Find an emoji", "Find an emoji"}}) {
        Emo emo;
        emo.own_props = [c](EmojiPickerProps& props) {
            if (c.search_label)
                props.search_accessibility_label = Prop<std::optional<SharedString>>(SharedString(*c.search_label));
        };
        WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 320});
        ASSERT_TRUE(stage.started());
        std::string labels;
        for (const auto& v : stage.views())
            if (v.access.label && v.access.role != kiv_core::ops::AccessibilityRole::Option &&
                v.access.role != kiv_core::ops::AccessibilityRole::Header)
                labels += kiv_base::testing::role_name(v.access.role) + " " + v.access.label->str() + "; ";
        EXPECT_EQ(labels, std::string("none ") + c.heard + "; listbox Emoji; ") << "the field, then the list: " << stage.listing();
    }
}

TEST(EmojiPickerStage, AQueryThatMatchesNothingCountsNoCell) {
    WidgetStage stage([](const Notes& notes) { return Emo{}.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    EXPECT_GT(matched(stage), 0u);
    ASSERT_TRUE(stage.type("zzzq"));
    EXPECT_EQ(matched(stage), 0u);
}

// The focus method puts the keyboard on the search field, or on the picker itself without one.
TEST(EmojiPickerStage, TheFocusMethodTakesTheKeys) {
    for (const bool searchable : {true, false}) {
        Emo emo;
        emo.searchable = searchable;
        emo.auto_focus = false;
        emo.outside = true;
        WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 360, .height = 320});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.click("outside"));
        emoji_take(stage);
        ASSERT_TRUE(stage.key(key::DOWN));
        EXPECT_TRUE(emoji_take(stage).empty()) << searchable;
        ASSERT_TRUE(with_api(stage, [](const EmojiPickerApi& api) { api.focus(); }));
        ASSERT_TRUE(stage.key(key::DOWN));
        EXPECT_EQ(emoji_take(stage), std::vector<std::string>{"highlightChange grinning face"}) << searchable;
        if (searchable) {
            ASSERT_TRUE(stage.type("cat"));
            EXPECT_EQ(field_text(stage), "cat") << "typing reaches the field";
        }
    }
}

// An emoji of the recent section is its catalogue entry: it keeps its own group.
TEST(EmojiPickerStage, ARecentEntryKeepsItsOwnGroup) {
    Emo emo;
    emo.recent = {SharedString("\U0001F44B"), SharedString("\U0001F600")};
    emo.line = [](const EmojiPickerEvent& e) {
        if (e.kind == EmojiPickerEvent::Kind::HighlightChange && e.highlighted)
            return emoji_line(e) + " in " + std::string(script_name(e.highlighted->group));
        return emoji_line(e);
    };
    WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    emoji_take(stage);
    play(stage,
         {
             {key::DOWN, {"highlightChange waving hand in peopleBody"}},
             {key::RIGHT, {"highlightChange grinning face in smileysEmotion"}},
             {key::RETURN, {"select grinning face none"}},
         },
         "recent");
    std::optional<EmojiEntry> waving;
    ASSERT_TRUE(with_api(stage, [&](const EmojiPickerApi& api) { waving = api.entry("\U0001F44B"); }));
    ASSERT_TRUE(waving);
    EXPECT_EQ(waving->group, EmojiGroupId::PeopleBody);
}

// With a screen reader on, a highlight the keys, the method or a new search move is announced with
// its label through the host; the pointer's quiet highlight and the same emoji again are not.
TEST(EmojiPickerStage, AScreenReaderHearsTheHighlightedLabel) {
    for (const bool reader : {true, false}) {
        Emo emo;
        emo.default_query = "grinning";
        WidgetStage stage([emo](const Notes& notes) { return emo.build(notes); }, {.width = 320, .height = 320});
        ASSERT_TRUE(stage.started());
        set_environment(stage, [reader](kiv_core::platform::Environment& e) { e.screen_reader = reader; });
        const auto heard = [&] {
            std::vector<std::string> out;
            for (const auto& [text, priority] : stage.app().host().headless_ax().announcements()) out.push_back(text);
            return out;
        };
        EXPECT_TRUE(heard().empty()) << "turning the reader on says nothing";
        ASSERT_TRUE(stage.key(key::DOWN));
        const auto lit = lit_cell(stage);
        ASSERT_TRUE(lit);
        ASSERT_TRUE(stage.key(key::UP));
        // The same emoji again is no change and says nothing.
        ASSERT_TRUE(with_api(stage, [](const EmojiPickerApi& api) { api.highlight("\U0001F63A"); }));
        ASSERT_TRUE(with_api(stage, [](const EmojiPickerApi& api) { api.highlight("\U0001F63A"); }));
        ASSERT_TRUE(stage.key(key::ESCAPE));
        ASSERT_TRUE(stage.type("cat"));
        std::vector<std::string> expected;
        if (reader) expected = {lit->label, "grinning face", "grinning cat", "kissing face with closed eyes", "grinning cat"};
        EXPECT_EQ(heard(), expected) << "reader " << reader;
        // The pointer's highlight says nothing.
        const auto before = heard().size();
        for (const auto& v : stage.views())
            if (v.access.role == kiv_core::ops::AccessibilityRole::Option && v.access.label && v.access.label->view() == "pouting cat") {
                ASSERT_TRUE(stage.hover(float(v.frame.x + v.frame.width / 2), float(v.frame.y + v.frame.height / 2)));
                break;
            }
        EXPECT_EQ(heard().size(), before);
        const auto notes = stage.notes();
        EXPECT_EQ(notes.back(), "highlightChange pouting cat") << "the pointer did highlight";
    }
}

}  // namespace
}  // namespace kiv_base::emoji_picker::stage_tests
