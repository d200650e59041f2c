// The character count through applied transactions: typing and deleting under a limit, the limit
// changed by its command, pasted content fitted, the first content trimmed, and the counts.

#include "kiv-base/rich_editor/extensions/character_count.h"
#include "kiv-base/rich_editor/state/paste.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rcc = kiv_base::rich_editor::extensions::character_count;

rcs::EditorState count_apply(const rcs::EditorState& state, rcs::Transaction tr) {
    auto applied = state.apply(std::move(tr));
    EXPECT_TRUE(applied) << (applied ? "" : applied.error().text());
    return applied.value();
}

rcs::EditorState count_type(const rcs::EditorState& state, std::string_view text) {
    rcs::Transaction tr = state.tr();
    tr.insert_text(text);
    return count_apply(state, std::move(tr));
}

rcs::EditorState count_run(const rc::CommandFn& command, const rcs::EditorState& state) {
    std::optional<rcs::Transaction> handed;
    const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    EXPECT_TRUE(command(state, rc::DispatchFn(take)));
    EXPECT_TRUE(handed);
    return count_apply(state, std::move(*handed));
}

rcs::EditorState count_select(const rcs::EditorState& state, size_t from, size_t to) {
    rcs::Transaction tr = state.tr();
    tr.set_selection(rcs::TextSelection::create(state.doc(), from, to));
    return count_apply(state, std::move(tr));
}

std::string count_text(const rcs::EditorState& state) { return state.doc().text_form(); }

TEST(RichCharacterCount, TypingAndDeletingUnderALimit) {
    struct CountEditCase {
        const char* what;
        RichDoc before;
        uint64_t limit;
        std::string insert;  // typed over the selection
        const char* after;
    };
    const std::vector<CountEditCase> cases = {
        {"typing past the limit is refused", doc({p({"0123456789<a>"})}), 10, "x", "doc(paragraph(\"0123456789\"))"},
        {"typing up to the limit is accepted", doc({p({"012345678<a>"})}), 10, "x", "doc(paragraph(\"012345678x\"))"},
        {"deleting at the limit is accepted", doc({p({"012345678<a>9<b>"})}), 10, "", "doc(paragraph(\"012345678\"))"},
        {"replacing one character by another is accepted", doc({p({"012345678<a>9<b>"})}), 10, "x",
         "doc(paragraph(\"012345678x\"))"},
        {"over the limit, typing is refused", doc({p({"012345678901234<a>"})}), 10, "x",
         "doc(paragraph(\"012345678901234\"))"},
        {"over the limit, a change that keeps the count is accepted", doc({p({"01234567890123<a>4<b>"})}), 10, "y",
         "doc(paragraph(\"01234567890123y\"))"},
        {"a character above U+FFFF counts two", doc({p({"012345678<a>"})}), 10, "\xF0\x9F\x98\x80",
         "doc(paragraph(\"012345678\"))"},
        {"a limit of 0 is no limit", doc({p({"0123456789<a>"})}), 0, "x", "doc(paragraph(\"0123456789x\"))"},
    };
    for (const CountEditCase& c : cases) {
        rcc::CounterOptions options;
        options.limit = c.limit;
        options.auto_trim = false;
        rcs::EditorState state = rc_state(c.before, {rcc::counter(options)});
        // A first transaction without steps, so the cases start from an applied state.
        state = count_apply(state, state.tr());
        rcs::Transaction tr = state.tr();
        if (c.insert.empty()) {
            tr.delete_selection();
        } else {
            tr.insert_text(c.insert);
        }
        EXPECT_EQ(count_text(count_apply(state, std::move(tr))), c.after) << c.what;
    }
}

TEST(RichCharacterCount, TheCountUnderALimitFollowsEveryKindOfChange) {
    // Changes of every step kind under a limit, each followed by a limit set to the document's
    // whole count: one more character is then refused, and accepted under a limit one higher. A
    // count that followed a change wrongly would answer otherwise.
    struct CountChange {
        const char* what;
        std::function<void(rcs::Transaction&)> change;
    };
    const Schema& s = rich_schema();
    const std::vector<CountChange> changes = {
        {"typed text", [](rcs::Transaction& tr) { tr.insert_text("xy", 2, 2); }},
        {"a range across blocks deleted", [](rcs::Transaction& tr) { (void)tr.delete_range(3, 9); }},
        {"a block split", [](rcs::Transaction& tr) { (void)tr.split(3); }},
        {"blocks wrapped", [&](rcs::Transaction& tr) {
             const kiv_base::rich_editor::model::ResolvedPos at = kiv_base::rich_editor::model::ResolvedPos::resolve(tr.doc(), 2).value();
             (void)tr.wrap(*at.block_range(at), {kiv_base::rich_editor::transform::Wrapper{*s.node_type("blockquote"), std::nullopt}});
         }},
        {"a mark added", [&](rcs::Transaction& tr) { (void)tr.add_mark(2, 5, s.mark("strong", std::nullopt).value()); }},
        {"a leaf inserted", [&](rcs::Transaction& tr) {
             (void)tr.replace_range_with(3, 3, s.node("hard_break", std::nullopt, Fragment(), {}).value());
         }},
        {"an attribute set", [](rcs::Transaction& tr) { (void)tr.set_node_attribute(0, "level", Json(3)); }},
        {"several steps at once", [](rcs::Transaction& tr) {
             tr.insert_text("\xF0\x9F\x98\x80", 2, 2);
             (void)tr.delete_range(1, 2);
             tr.insert_text("q", tr.doc().content_size() - 1, tr.doc().content_size() - 1);
         }},
    };
    rcc::CounterOptions options;
    options.limit = 1000;
    options.auto_trim = false;
    rcs::EditorState state = rc_state(doc({h(1, {"head<a>ing"}), p({"one", img("x.png"), "two"}), p({"three"})}),
                                      {rcc::counter(options)});
    state = count_apply(state, state.tr());
    for (const CountChange& c : changes) {
        rcs::Transaction tr = state.tr();
        c.change(tr);
        ASSERT_TRUE(tr.doc_changed()) << c.what;
        state = count_apply(state, std::move(tr));
        const uint64_t whole = rcc::characters(state);
        for (const uint64_t limit : {whole, whole + 1}) {
            const rcs::EditorState limited = count_run(rcc::set_character_limit(limit), state);
            rcs::Transaction typed = limited.tr();
            typed.insert_text("z", 2, 2);
            const rcs::EditorState after = count_apply(limited, std::move(typed));
            EXPECT_EQ(rcc::characters(after), limit == whole ? whole : whole + 1) << c.what << ", limit " << limit;
        }
        state = count_run(rcc::set_character_limit(1000), state);
    }
}

TEST(RichCharacterCount, TheLimitLivesInTheStateAndChangesByCommand) {
    rcc::CounterOptions options;
    options.limit = 5;
    rcs::EditorState state = rc_state(doc({p({"abc<a>"})}), {rcc::counter(options)});
    EXPECT_EQ(rcc::character_limit(state), 5u);
    state = count_run(rcc::set_character_limit(3), state);
    EXPECT_EQ(rcc::character_limit(state), 3u);
    EXPECT_EQ(state.to_json()["characterCount"], Json::parse(R"({"limit": 3})"));
    EXPECT_EQ(count_text(count_type(state, "d")), "doc(paragraph(\"abc\"))");
    state = count_run(rcc::set_character_limit(0), state);
    EXPECT_EQ(rcc::character_limit(state), std::nullopt) << "0 reads as no limit";
    EXPECT_EQ(state.to_json()["characterCount"], Json::parse(R"({"limit": 0})"));
    state = count_run(rcc::set_character_limit(std::nullopt), state);
    EXPECT_EQ(state.to_json()["characterCount"], Json::parse(R"({"limit": null})"));
    EXPECT_EQ(count_text(count_type(state, "defgh")), "doc(paragraph(\"abcdefgh\"))");
    // Without the plugin there is no limit, and the counts use the defaults.
    const rcs::EditorState bare = rc_state(doc({p({"ab"}), p({"c"})}));
    EXPECT_EQ(rcc::character_limit(bare), std::nullopt);
    EXPECT_EQ(rcc::plugin_options(bare).has_value(), false);
    EXPECT_EQ(rcc::characters(bare), 3u);
    EXPECT_EQ(rcc::characters(bare, rcc::CountMode::NodeSize), 9u);
    EXPECT_EQ(rcc::words(bare), 2u) << "blocks are separated for words";
}

TEST(RichCharacterCount, CommandArgumentsFromJson) {
    struct LimitArgCase {
        const char* args;
        std::optional<std::optional<uint64_t>> limit;  // none: the factory fails
    };
    const std::vector<LimitArgCase> cases = {
        {R"({"limit": 3.7})", std::optional<uint64_t>(3)},
        {R"({"limit": 12})", std::optional<uint64_t>(12)},
        {R"({"limit": -0.0})", std::optional<uint64_t>(0)},
        {R"({})", std::optional<uint64_t>()},
        {R"({"limit": null})", std::optional<uint64_t>()},
        {R"({"limit": 1e300})", std::optional<uint64_t>(UINT64_MAX)},
        {R"({"limit": 18446744073709551615})", std::optional<uint64_t>(UINT64_MAX)},
        {R"({"limit": -1})", std::nullopt},
        {R"({"limit": -0.5})", std::nullopt},
        {R"({"limit": "5"})", std::nullopt},
        {R"({"limit": true})", std::nullopt},
        {R"({"limit": [1]})", std::nullopt},
        {R"({"limit": {}})", std::nullopt},
    };
    const rcs::EditorState state = rc_state(doc({p({"a"})}), {rcc::counter()});
    for (const LimitArgCase& c : cases) {
        auto made = rcc::set_character_limit_from_json(Json::parse(c.args));
        if (!c.limit) {
            ASSERT_FALSE(made) << c.args;
            EXPECT_EQ(made.error(), "setCharacterLimit: `limit` is a number ≥ 0 or null") << c.args;
            continue;
        }
        ASSERT_TRUE(made) << c.args;
        EXPECT_TRUE(made.value()(state)) << "a dry run answers true";
        const rcs::EditorState after = count_run(made.value(), state);
        Json expected = Json::object();
        expected["limit"] = *c.limit ? Json(**c.limit) : Json(nullptr);
        EXPECT_EQ(after.to_json()["characterCount"], expected) << c.args;
    }
    // Non-finite numbers cannot come through JSON text; built directly they fail too.
    Json inf = Json::object();
    inf["limit"] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(rcc::set_character_limit_from_json(inf));
}

TEST(RichCharacterCount, TheFirstContentIsTrimmedOnce) {
    rcc::CounterOptions options;
    options.limit = 4;
    {
        kiv_core::log::Capture capture;
        rcs::EditorState state = rc_state(doc({p({"abcdefg<a>"})}), {rcc::counter(options)});
        state = count_select(state, 1, 1);
        EXPECT_EQ(count_text(state), "doc(paragraph(\"defg\"))");
        EXPECT_EQ(capture.messages("kiv_base::rich_editor::extensions::character_count"),
                  std::vector<std::string>{
                      "CharacterCount: the first content exceeded the limit of 4 characters and was trimmed"});
        // Never again in the same line of states.
        state = count_run(rcc::set_character_limit(2), state);
        state = count_select(state, 2, 2);
        EXPECT_EQ(count_text(state), "doc(paragraph(\"defg\"))");
        EXPECT_EQ(capture.messages("kiv_base::rich_editor::extensions::character_count").size(), 1u);
    }
    // Not with auto-trim off, nor when the first transaction sets the limit.
    options.auto_trim = false;
    rcs::EditorState off = rc_state(doc({p({"abcdefg<a>"})}), {rcc::counter(options)});
    EXPECT_EQ(count_text(count_select(off, 1, 1)), "doc(paragraph(\"abcdefg\"))");
    options.auto_trim = true;
    rcs::EditorState set = rc_state(doc({p({"abcdefg<a>"})}), {rcc::counter(options)});
    EXPECT_EQ(count_text(count_run(rcc::set_character_limit(4), set)), "doc(paragraph(\"abcdefg\"))");
}

// Pastes through the state's paste path and applies what it hands on.
rcs::EditorState count_paste(const rcs::EditorState& state, const Slice& slice) {
    rcs::PasteResult pasted = rcs::paste(state, slice);
    rcs::EditorState out = state;
    for (rcs::Transaction& tr : pasted.transactions) out = out.apply(std::move(tr)).value();
    return out;
}

TEST(RichCharacterCount, PastedContentIsFitted) {
    rcc::CounterOptions options;
    options.limit = 8;
    options.auto_trim = false;  // one document starts over the limit
    auto plugin = rcc::counter(options);
    const RichDoc pasted = doc({p({"0123456789012345678"})});
    const Slice slice = pasted.node.slice(1, pasted.node.content_size() - 1, false).value();
    const Slice small = pasted.node.slice(1, 4, false).value();
    const std::string zs(100000, 'z');
    const RichDoc big = doc({p({zs.c_str()})});
    const Slice huge = big.node.slice(1, big.node.content_size() - 1, false).value();
    struct FitCase {
        const char* what;
        RichDoc before;
        Slice slice;
        const char* after;
    };
    const std::vector<FitCase> cases = {
        {"the longest prefix that fits", doc({p({"abc<a>"})}), slice, "doc(paragraph(\"abc01234\"))"},
        {"content within the limit as it was", doc({p({"abc<a>"})}), small, "doc(paragraph(\"abc012\"))"},
        {"over a selection, what it replaces frees room", doc({p({"a<a>bcdefgh<b>"})}), slice,
         "doc(paragraph(\"a0123456\"))"},
        {"nothing when not even the empty prefix fits", doc({p({"abcdefghij<a>"})}), slice,
         "doc(paragraph(\"abcdefghij\"))"},
        // Hostile size: a 100,000-character paste into a 5-character budget is fitted by halving.
        {"100,000 characters", doc({p({"abc<a>"})}), huge, "doc(paragraph(\"abczzzzz\"))"},
    };
    for (const FitCase& c : cases) {
        const rcs::EditorState state = rc_state(c.before, {plugin});
        EXPECT_EQ(count_text(count_paste(state, c.slice)), c.after) << c.what;
    }
    // The limit set by the command holds for pastes too.
    rcs::EditorState limited = rc_state(doc({p({"abc<a>"})}), {rcc::counter()});
    limited = count_run(rcc::set_character_limit(5), limited);
    EXPECT_EQ(count_text(count_paste(limited, slice)), "doc(paragraph(\"abc01\"))");
    // The paste itself is marked as one.
    const rcs::PasteResult result = rcs::paste(rc_state(doc({p({"abc<a>"})}), {plugin}), small);
    ASSERT_EQ(result.transactions.size(), 1u);
    EXPECT_FALSE(result.handled);
    EXPECT_EQ(result.transactions[0].origin()->text(), "paste");
    EXPECT_TRUE(result.transactions[0].get_meta("paste") && *result.transactions[0].get_meta("paste") == Json(true));
    EXPECT_TRUE(result.transactions[0].scroll_into_view());
}

TEST(RichCharacterCount, CountsByModeAndCustomCounters) {
    const std::vector<std::pair<const char*, uint64_t>> word_cases = {
        {"one two  three", 3}, {"Hello, world!", 2}, {"--- !!! -", 0}, {"", 0},
        {"l'été 2026", 2},     {"a\xF0\x9F\x98\x80" "b", 2},
    };
    for (const auto& [text, count] : word_cases) EXPECT_EQ(rcc::count_words(text), count) << text;

    rcc::CounterOptions node_mode;
    node_mode.mode = rcc::CountMode::NodeSize;
    const rcs::EditorState empty = rc_state(doc({p({})}), {rcc::counter(node_mode)});
    EXPECT_EQ(rcc::characters(empty), 4u);
    EXPECT_EQ(rcc::characters(empty, rcc::CountMode::TextSize), 0u);

    rcc::CounterOptions custom;
    custom.text_counter = std::make_shared<const std::function<uint64_t(std::string_view)>>(
        [](std::string_view text) { return static_cast<uint64_t>(text.size()); });
    custom.word_counter = std::make_shared<const std::function<uint64_t(std::string_view)>>(
        [](std::string_view) { return uint64_t{42}; });
    const rcs::EditorState state = rc_state(doc({p({"é", img("x.png")})}), {rcc::counter(custom)});
    EXPECT_EQ(rcc::characters(state), 3u) << "bytes of the text, with a space for the image";
    EXPECT_EQ(rcc::words(state), 42u);
}

}  // namespace
}  // namespace rich_command_test
