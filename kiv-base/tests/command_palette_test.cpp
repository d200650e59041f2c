// The palette's highlight as its owner sees it: the events a palette emits while its query, its
// items and its highlight change, its methods, and the highlight's own rules (choosing, type-ahead
// on the manual clock, revealing and telling a screen reader).

#include "kiv-base/command/command.h"
#include "kiv-base/command/palette.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/time/time.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace kiv_base::command::palette_tests {
namespace {

using namespace kiv_base::command;

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
using kiv_core::element::call::AnyValue;

CommandItem item(const char* id, const char* label, std::optional<const char*> group = std::nullopt,
                 bool disabled = false, std::vector<const char*> keywords = {}) {
    CommandItem i;
    i.id = SharedString(id);
    i.label = SharedString(label);
    if (group) i.group = SharedString(*group);
    i.disabled = disabled;
    for (const char* k : keywords) i.keywords.emplace_back(k);
    return i;
}

class PaletteEvents : public ::testing::Test {
protected:
    PaletteEvents() {
        ambient::state().executor = ex;
        environment.os = kiv_core::platform::OsKind::Linux;
        environment.idiom = kiv_core::platform::Idiom::Desktop;
        rt.set_environment(environment);
    }
    ~PaletteEvents() override {
        if (inst) inst->cleanup();
    }
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::shared_ptr<kiv_core::element::task::Executor> ex = kiv_core::element::task::Executor::create();
    kiv_core::platform::Environment environment;
    std::unique_ptr<kiv_core::element::component::AnyInstance> inst;

    // A palette over the items, with the props set by name, viewed as instance 7.
    void view(std::vector<CommandItem> items, std::vector<std::pair<const char*, AnyValue>> props = {}) {
        inst = kiv_core::element::component::make_instance<Command>();
        ASSERT_TRUE(inst->set_prop("items", AnyValue::of(std::move(items))));
        for (auto& [name, value] : props) ASSERT_TRUE(inst->set_prop(name, std::move(value))) << name;
        inst->place(7, reactive::Owner::detached());
        inst->view();
    }
    void set(const char* name, AnyValue value) {
        ASSERT_TRUE(inst->set_prop(name, std::move(value))) << name;
    }
    // The events emitted since the last look, as "name payload".
    std::vector<std::string> events() {
        std::vector<std::string> out;
        kiv_core::element::JsonHost host;
        for (auto& [target, event] : rt.take_emits()) {
            EXPECT_EQ(target, 7u);
            auto data = event->data_js(host);
            std::string text(event->name());
            if (data && host.kind(data->raw()) != kiv_core::element::js::JsKind::Undefined)
                text += " " + host.to_json(data->raw())->dump();
            out.push_back(text);
        }
        return out;
    }
    // Calls a method by name with JSON arguments; answers its result as JSON text ("" for none).
    std::string call(std::string_view name, std::vector<kiv_core::element::Json> args = {}) {
        const auto spec = kiv_core::element::component::ComponentSpec::of<Command>();
        kiv_core::element::JsonHost host(std::move(args));
        for (const auto& m : spec->methods) {
            if (m.name != name) continue;
            auto op = m.call(host);
            if (!op) return "error: " + op.error().message();
            auto result = inst->call(std::move(*op));
            if (!result || !*result) return "failed";
            kiv_core::element::call::BoxedToJs boxed = std::move(**result);
            auto value = std::move(*boxed).to_js_value(host);
            if (!value || host.kind(value->raw()) == kiv_core::element::js::JsKind::Undefined) return "";
            return host.to_json(value->raw())->dump();
        }
        return "no method";
    }
};

TEST_F(PaletteEvents, TheFirstEnabledItemIsHighlightedQuietlyAtTheStart) {
    view({item("a", "Alpha", std::nullopt, true), item("b", "Beta"), item("c", "Gamma")});
    EXPECT_EQ(events(), std::vector<std::string>{R"(highlightChange {"highlighted":"b"})"});
}

TEST_F(PaletteEvents, WithNothingEnabledNothingIsHighlightedAndNothingEmitted) {
    view({item("a", "Alpha", std::nullopt, true)});
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(call("matchedCount"), "1") << "disabled items match too";
}

TEST_F(PaletteEvents, AControlledQueryFiltersAndEveryNewTextMovesTheHighlightToTheFirstItem) {
    view({item("a", "Alpha"), item("b", "Beta"), item("c", "Alphabet")},
         {{"query", AnyValue::of(std::optional<SharedString>(SharedString("alp")))}});
    EXPECT_EQ(events(), std::vector<std::string>{R"(highlightChange {"highlighted":"a"})"});
    EXPECT_EQ(call("matchedCount"), "2");
    EXPECT_EQ(call("highlight", {"c"}), "");
    EXPECT_EQ(events(), std::vector<std::string>{R"(highlightChange {"highlighted":"c"})"});
    // "alpha" still shows "c", yet a new query text puts the highlight on the first item.
    set("query", AnyValue::of(std::optional<SharedString>(SharedString("ALPHA "))));
    EXPECT_EQ(events(), std::vector<std::string>{R"(highlightChange {"highlighted":"a"})"});
    set("query", AnyValue::of(std::optional<SharedString>(SharedString("bet"))));
    EXPECT_EQ(events(), std::vector<std::string>{R"(highlightChange {"highlighted":"b"})"});
    EXPECT_EQ(call("matchedCount"), "2") << "Beta and Alphabet";
    set("query", AnyValue::of(std::optional<SharedString>(SharedString("zz"))));
    EXPECT_EQ(events(), std::vector<std::string>{R"(highlightChange {"highlighted":null})"});
    EXPECT_EQ(call("matchedCount"), "0");
}

TEST_F(PaletteEvents, WithoutFilteringEveryQueryShowsEveryItem) {
    for (const char* off : {"searchable", "filterable"}) {
        view({item("a", "Alpha"), item("b", "Beta")},
             {{"query", AnyValue::of(std::optional<SharedString>(SharedString("bet")))}, {off, AnyValue::of(false)}});
        EXPECT_EQ(call("matchedCount"), "2") << off;
        events();
        // A new text is still a change of query for the highlight.
        EXPECT_EQ(call("highlight", {"b"}), "");
        set("query", AnyValue::of(std::optional<SharedString>(SharedString("x"))));
        EXPECT_EQ(events(), (std::vector<std::string>{R"(highlightChange {"highlighted":"b"})",
                                                      R"(highlightChange {"highlighted":"a"})"}))
            << off;
        inst->cleanup();
        inst.reset();
    }
}

TEST_F(PaletteEvents, TheDefaultQueryIsReadOnceWhenTheViewIsMade) {
    view({item("a", "Abacus"), item("b", "Cdrom")}, {{"defaultQuery", AnyValue::of(std::optional<SharedString>(SharedString("ab")))}});
    EXPECT_EQ(call("matchedCount"), "1");
    set("defaultQuery", AnyValue::of(std::optional<SharedString>(SharedString("cd"))));
    EXPECT_EQ(call("matchedCount"), "1");
    EXPECT_EQ(events(), std::vector<std::string>{R"(highlightChange {"highlighted":"a"})"});
}

TEST_F(PaletteEvents, TheHighlightMethodTakesOnlyShownEnabledItems) {
    view({item("a", "Alpha"), item("b", "Beta", std::nullopt, true), item("c", "Gamma")},
         {{"query", AnyValue::of(std::optional<SharedString>(SharedString("a")))}});
    events();
    kiv_core::log::Capture log;
    for (const char* id : {"b", "nothing"}) EXPECT_EQ(call("highlight", {id}), "");
    set("query", AnyValue::of(std::optional<SharedString>(SharedString("alp"))));
    events();
    EXPECT_EQ(call("highlight", {"c"}), "") << "filtered out";
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(log.messages("kiv_base::command"),
              (std::vector<std::string>{"Command.highlight: no item `b` shown and enabled",
                                        "Command.highlight: no item `nothing` shown and enabled",
                                        "Command.highlight: no item `c` shown and enabled"}));
    EXPECT_EQ(call("highlight", {"a"}), "") << "the highlighted item again";
    EXPECT_TRUE(events().empty()) << "the same id is no change";
    EXPECT_EQ(call("highlight", {true}), "error: highlight: `id`: expected a string, got true");
    EXPECT_EQ(call("focus"), "") << "nothing mounted: the request goes nowhere";
}

TEST_F(PaletteEvents, NewItemsKeepTheHighlightOnItsIdWhileItIsShownAndEnabled) {
    view({item("a", "Alpha"), item("b", "Beta"), item("c", "Gamma")});
    call("highlight", {"b"});
    events();
    // "b" moves to another position: the highlight follows it, the id stays, nothing is reported.
    set("items", AnyValue::of(std::vector<CommandItem>{item("c", "Gamma"), item("x", "Xi"), item("b", "Beta")}));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(call("highlight", {"b"}), "");
    EXPECT_TRUE(events().empty()) << "still the highlighted id";
    // Two items now share the id: the highlight goes to the first of them.
    set("items", AnyValue::of(std::vector<CommandItem>{item("c", "Gamma"), item("b", "Beta one"), item("b", "Beta two")}));
    EXPECT_TRUE(events().empty());
    // "b" is disabled now: the first enabled item takes the highlight.
    set("items", AnyValue::of(std::vector<CommandItem>{item("c", "Gamma"), item("b", "Beta", std::nullopt, true)}));
    EXPECT_EQ(events(), std::vector<std::string>{R"(highlightChange {"highlighted":"c"})"});
    // An equal list changes nothing at all.
    set("items", AnyValue::of(std::vector<CommandItem>{item("c", "Gamma"), item("b", "Beta", std::nullopt, true)}));
    EXPECT_TRUE(events().empty());
    set("items", AnyValue::of(std::vector<CommandItem>{}));
    EXPECT_EQ(events(), std::vector<std::string>{R"(highlightChange {"highlighted":null})"});
}

// --- the highlight's own rules, on a palette made over its rows ---

class PaletteRules : public PaletteEvents {
protected:
    struct Made {
        Palette palette;
        CommandProps props;
    };
    // A palette with the index and rows of the items, as a view makes them, no query.
    Made made(std::vector<CommandItem> list, bool searchable = true) {
        CommandProps props = CommandProps::initial();
        props.items.set(std::move(list));
        props.searchable.set(searchable);
        const auto items = props.items;
        const Memo<Indexed> indexed = reactive::computed([items] {
            return tracked(items, [](const std::vector<CommandItem>& l) {
                return Indexed{std::make_shared<const Index>(std::span<const CommandItem>(l))};
            });
        });
        const Memo<Shown> shown = reactive::computed([items, indexed] {
            const Indexed index = indexed.get();
            return tracked(items, [&](const std::vector<CommandItem>& l) { return Shown::make(l, *index.index, all(l.size()), true); });
        });
        return Made{Palette::make(indexed, shown, 7, props.items, props.searchable), props};
    }
    static std::vector<uint32_t> all(size_t n) {
        std::vector<uint32_t> out(n);
        for (uint32_t i = 0; i < n; ++i) out[i] = i;
        return out;
    }
    std::deque<kiv_core::element::task::Action> actions() { return ex->take_actions(); }
};

TEST_F(PaletteRules, ChoosingReportsEnabledItemsOnlyAndLeavesTheHighlight) {
    const auto [p, props] = made({item("a", "Alpha"), item("b", "Beta", std::nullopt, true)});
    p.set_highlight(1, true);
    events();
    p.choose(1);
    p.choose(5);
    EXPECT_TRUE(events().empty());
    p.choose(0);
    EXPECT_EQ(events(), std::vector<std::string>{R"(select {"id":"a"})"});
    EXPECT_EQ(p.highlight.get_untracked(), 1u);
}

TEST_F(PaletteRules, EveryChangeOfTheHighlightedIdIsReportedEvenQuietOnes) {
    const auto [p, props] = made({item("x", "One"), item("x", "Two"), item("y", "Three")});
    p.set_highlight(0, true);
    p.set_highlight(1, false);  // another item, the same id
    p.set_highlight(2, true);
    p.set_highlight(std::nullopt, false);
    EXPECT_EQ(events(), (std::vector<std::string>{R"(highlightChange {"highlighted":"x"})",
                                                  R"(highlightChange {"highlighted":"y"})",
                                                  R"(highlightChange {"highlighted":null})"}));
    // Only the slots of the old and the new item changed.
    p.set_highlight(2, true);
    EXPECT_EQ(p.lit_of(2).get_untracked(), 2u);
    EXPECT_EQ(p.lit_of(34).get_untracked(), 2u) << "one slot serves every 32nd item";
    EXPECT_EQ(p.lit_of(1).get_untracked(), std::nullopt);
}

TEST_F(PaletteRules, TypeaheadFindsByLabelOnTheManualClock) {
    const auto clock = kiv_core::time::Clock::manual();
    const auto guard = clock.enter();
    const auto [p, props] = made({item("1", "Bold", "G"), item("2", "Bullet", "G"), item("3", "Undo", "H", true),
                                  item("4", "Underline", "H"), item("5", "Blur")},
                                 false);
    p.type_ahead('b');
    EXPECT_EQ(p.highlight.get_untracked(), 0u);
    clock.advance_by(kiv_core::time::Duration::from_millis(1000));
    p.type_ahead('l');
    EXPECT_EQ(p.highlight.get_untracked(), 4u) << "\"bl\": exactly a second keeps the buffer";
    clock.advance_by(kiv_core::time::Duration::from_millis(1001));
    p.type_ahead('u');
    EXPECT_EQ(p.highlight.get_untracked(), 3u) << "a new word after more than a second; the disabled Undo is passed over";
    p.type_ahead('z');
    EXPECT_EQ(p.highlight.get_untracked(), 3u) << "no match changes nothing";
    clock.advance_by(kiv_core::time::Duration::from_millis(1001));
    const uint32_t cycle[] = {4, 0, 1, 4};
    for (const uint32_t expected : cycle) {
        p.type_ahead('b');
        EXPECT_EQ(p.highlight.get_untracked(), expected) << "the same letter again goes on to the next, and round";
    }
}

TEST_F(PaletteRules, ARevealWaitsForTheVisibleRangeAndThePageFollowsIt) {
    const auto [p, props] = made({item("1", "a", "G"), item("2", "b", "G"), item("3", "c", "H")});
    EXPECT_EQ(p.page(), 10u);
    p.set_highlight(2, false);
    EXPECT_EQ(p.pending_reveal.get(), 5u) << "rows: H 0 1 S H 2";
    p.seen(std::make_pair(4u, 11u));
    EXPECT_EQ(p.page(), 8u);
    EXPECT_EQ(p.pending_reveal.get(), std::nullopt);
    p.seen(std::make_pair(3u, 3u));
    EXPECT_EQ(p.page(), 1u);
}

TEST_F(PaletteRules, AScreenReaderHearsTheLabelWithASearchFieldAndFollowsTheRowWithout) {
    environment.screen_reader = true;
    rt.set_environment(environment);
    {
        const auto [p, props] = made({item("1", "Alpha"), item("2", "Beta")}, true);
        p.set_highlight(1, false);
        EXPECT_EQ(p.active.get_untracked(), std::nullopt);
        const auto acts = actions();
        ASSERT_EQ(acts.size(), 1u);
        const auto* command = acts[0].as<ambient::action::NodeCommand>();
        ASSERT_TRUE(command);
        const auto* announce = std::get_if<kiv_core::ops::command::Announce>(&command->command);
        ASSERT_TRUE(announce);
        EXPECT_EQ(announce->text, "Beta");
        EXPECT_EQ(command->node, 1u);
        p.set_highlight(0, true);
        EXPECT_TRUE(actions().empty()) << "quiet changes say nothing";
    }
    {
        const auto [p, props] = made({item("1", "Alpha"), item("2", "Beta")}, false);
        p.set_highlight(1, false);
        EXPECT_EQ(p.active.get_untracked(), 1u);
        EXPECT_TRUE(actions().empty());
    }
}

}  // namespace
}  // namespace kiv_base::command::palette_tests
