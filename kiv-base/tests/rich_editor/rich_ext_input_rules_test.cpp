// The input-rule engine typed per character through the plugin's hooks: the look-back window,
// leaves, code contexts, Enter, undoing a rule with Backspace, records of two plugins, and the
// pattern wrapper's Unicode reading, anchors and match limit.

#include "kiv-base/rich_editor/extensions/input_rules.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rir = kiv_base::rich_editor::extensions::input_rules;
namespace rpat = kiv_base::rich_editor::extensions::pattern;

// A rule replacing the whole match by `replacement`.
rir::InputRule rules_replace(const char* source, std::string replacement, rir::InCode in_code = rir::InCode::No) {
    rir::InputRule rule;
    rule.regex = rpat::Pattern::builtin(source);
    rule.handler = std::make_shared<const std::function<std::optional<rcs::Transaction>(
        const rcs::EditorState&, const rir::InputMatch&, size_t, size_t)>>(
        [replacement](const rcs::EditorState& s, const rir::InputMatch&, size_t start, size_t end) {
            std::optional<rcs::Transaction> tr(s.tr());
            tr->insert_text(replacement, start, end);
            return tr;
        });
    rule.in_code = in_code;
    return rule;
}

// Types each character through the plugins' text-input hooks (plain insertion when none takes it).
rcs::EditorState rules_type(rcs::EditorState state, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = kiv_core::text::utf8_length_at(text, i);
        const std::string ch(text.substr(i, n));
        i += n;
        std::optional<rcs::Transaction> handed;
        const rcs::DispatchFn take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
        bool taken = false;
        for (const auto& plugin : state.plugins()) {
            if (plugin->handle_text_input(state, state.selection().from(), state.selection().to(), ch, &take)) {
                taken = true;
                break;
            }
        }
        if (!taken) {
            rcs::Transaction tr = state.tr();
            tr.insert_text(ch);
            handed.emplace(std::move(tr));
        }
        state = state.apply(std::move(*handed)).value();
    }
    return state;
}

rcs::EditorState rules_backspace(const rcs::EditorState& state) {
    std::optional<rcs::Transaction> handed;
    const auto take_last = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    const rc::DispatchFn take(take_last);
    if (!rir::undo_input_rule(state, &take)) return state;
    return state.apply(std::move(*handed)).value();
}

TEST(RichInputRules, TypedPerCharacter) {
    struct TypedCase {
        const char* what;
        RichDoc before;
        std::vector<rir::InputRule> rules;
        const char* typed;
        const char* after;
    };
    const std::string long_text(600, 'a');
    const std::vector<TypedCase> cases = {
        {"two hyphens become a dash", doc({p({"x<a>"})}), {rules_replace("--$", "\xE2\x80\x94")}, "a--b",
         "doc(paragraph(\"xa\xE2\x80\x94" "b\"))"},
        {"the first rule that fires wins", doc({p({"<a>"})}),
         {rules_replace("ab$", "1"), rules_replace("b$", "2")}, "ab", "doc(paragraph(\"1\"))"},
        {"no match across an image", doc({p({"-", img("i.png"), "<a>"})}), {rules_replace("--$", "D")}, "-",
         "doc(paragraph(\"-\", image, \"-\"))"},
        {"an image stands as U+FFFC", doc({p({"-", img("i.png"), "<a>"})}), {rules_replace("\xEF\xBF\xBC-$", "I")}, "-",
         "doc(paragraph(\"-I\"))"},
        {"no rule inside a code block by default", doc({pre({"<a>"})}), {rules_replace("--$", "D")}, "--",
         "doc(code_block(\"--\"))"},
        {"a rule for code runs there", doc({pre({"<a>"})}), {rules_replace("--$", "D", rir::InCode::Yes)}, "--",
         "doc(code_block(\"D\"))"},
        {"a code-only rule stays out of paragraphs", doc({p({"<a>"})}), {rules_replace("--$", "D", rir::InCode::Only)},
         "--", "doc(paragraph(\"--\"))"},
        {"\\u{...} escapes and Unicode classes", doc({p({"<a>"})}), {rules_replace("\\u{2018}\\w+$", "Q")},
         "\xE2\x80\x98\xC3\xA9t\xC3\xA9", "doc(paragraph(\"Qt\xC3\xA9\"))"},
    };
    for (const TypedCase& c : cases) {
        const rcs::EditorState state = rc_state(c.before, {rir::input_rules(c.rules)});
        EXPECT_EQ(rules_type(state, c.typed).doc().text_form(), c.after) << c.what;
    }
}

TEST(RichInputRules, TheWindowHoldsTheLast500Characters) {
    const std::string before(600, 'a');
    RichDoc d = doc({p({(before + "<a>").c_str()})});
    const rcs::EditorState state = rc_state(d, {rir::input_rules({rules_replace("^a{500}b$", "W")})});
    EXPECT_EQ(rules_type(state, "b").doc().child(0).text_content(), std::string(100, 'a') + "W")
        << "^ matches at the start of the window";
    const rcs::EditorState all = rc_state(d, {rir::input_rules({rules_replace("^a{600}b$", "W")})});
    EXPECT_EQ(rules_type(all, "b").doc().child(0).text_content(), before + "b");
    // A match shorter than the typed text does not fire.
    const rcs::EditorState short_state = rc_state(doc({p({"<a>"})}), {rir::input_rules({rules_replace("b$", "W")})});
    std::optional<rcs::Transaction> handed;
    const rcs::DispatchFn take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    EXPECT_FALSE(short_state.plugins()[0]->handle_text_input(short_state, 1, 1, "ab", &take));
    EXPECT_TRUE(short_state.plugins()[0]->handle_text_input(short_state, 1, 1, "b", &take));
}

TEST(RichInputRules, TextTypedAtOnceFiresOnlyForMatchesAsLongAsIt) {
    struct AtOnceCase {
        const char* what;
        RichDoc before;
        const char* rule;
        std::string typed;
        bool fires;
    };
    std::string accents;
    for (int i = 0; i < 1000; ++i) accents += "\xC3\xA9";
    const std::vector<AtOnceCase> cases = {
        {"a match from the window over 100,000 typed characters", doc({p({"x<a>"})}), "x(y+)$",
         std::string(100'000, 'y'), true},
        {"a match from the typed text's first character", doc({p({"<a>"})}), "y+$", std::string(100'000, 'y'), true},
        {"a match from the first of two-byte characters", doc({p({"<a>"})}), "\xC3\xA9+$", accents, true},
        {"a match starting inside the typed text", doc({p({"x<a>"})}), "y{2}$", "yyy", false},
        {"a match starting inside 100,000 typed characters", doc({p({"x<a>"})}), "y{60000}$",
         std::string(100'000, 'y'), false},
    };
    for (const AtOnceCase& c : cases) {
        const rcs::EditorState state = rc_state(c.before, {rir::input_rules({rules_replace(c.rule, "R")})});
        std::optional<rcs::Transaction> handed;
        const rcs::DispatchFn take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
        const size_t at = c.before.tags.at("a");
        EXPECT_EQ(state.plugins()[0]->handle_text_input(state, at, at, c.typed, &take), c.fires) << c.what;
        if (c.fires) {
            ASSERT_TRUE(handed) << c.what;
            EXPECT_EQ(state.apply(std::move(*handed)).value().doc().child(0).text_content(), "R") << c.what;
        }
    }
}

TEST(RichInputRules, TheWindowIsReadBackFromTheCursorAcrossNodes) {
    struct WindowCase {
        const char* what;
        RichDoc before;
        std::string window;
    };
    const std::string obj = "\xEF\xBF\xBC";
    std::string accents;
    for (int i = 0; i < 600; ++i) accents += "\xC3\xA9";
    const std::vector<WindowCase> cases = {
        {"text, an image and marked text, cut inside the first text",
         doc({p({std::string(300, 'a').c_str(), img("i.png"), strong({std::string(300, 'b').c_str()}), "cc<a>cc"})}),
         std::string(197, 'a') + obj + std::string(300, 'b') + "cc"},
        {"the cursor at the start of a text after an image", doc({p({"x", img("i.png"), "<a>yy"})}), "x" + obj},
        {"the cursor inside a text after a marked one", doc({p({strong({"ab"}), "cd<a>ef"})}), "abcd"},
        {"nothing before the cursor", doc({p({"<a>abc"})}), ""},
        {"characters, not bytes", doc({p({(accents + "<a>").c_str()})}), accents.substr(200)},
        {"a full window ending two characters into a text", doc({p({em({std::string(499, 'q').c_str()}), "rr<a>"})}),
         std::string(498, 'q') + "rr"},
    };
    for (const WindowCase& c : cases) {
        auto at = kiv_base::rich_editor::model::ResolvedPos::resolve(c.before.node, c.before.tags.at("a"));
        ASSERT_TRUE(at) << c.what;
        EXPECT_EQ(rir::text_before(at.value()), c.window) << c.what;
    }
}

TEST(RichInputRules, BackspaceTakesTheRuleBack) {
    const rcs::EditorState start = rc_state(doc({p({strong({"x<a>"})})}), {rir::input_rules({rules_replace("--$", "D")})});
    const rcs::EditorState dashed = rules_type(start, "--");
    EXPECT_EQ(dashed.doc().text_form(), "doc(paragraph(strong(\"xD\")))");
    const rcs::EditorState undone = rules_backspace(dashed);
    EXPECT_EQ(undone.doc().text_form(), "doc(paragraph(strong(\"x--\")))") << "as typed, with the marks there";
    EXPECT_FALSE(rir::undo_input_rule(undone, nullptr)) << "once";
    // Typing or moving first makes Backspace plain again.
    EXPECT_FALSE(rir::undo_input_rule(rules_type(dashed, "y"), nullptr));
    rcs::Transaction move = dashed.tr();
    move.set_selection(rcs::TextSelection::create(dashed.doc(), 1, 1));
    EXPECT_FALSE(rir::undo_input_rule(dashed.apply(std::move(move)).value(), nullptr));
    // A transaction without steps or selection keeps the record.
    rcs::Transaction marks = dashed.tr();
    marks.set_stored_marks(std::vector<Mark>{});
    EXPECT_TRUE(rir::undo_input_rule(dashed.apply(std::move(marks)).value(), nullptr));
    // A rule that is not undoable leaves no record.
    rir::InputRule quiet = rules_replace("--$", "D");
    quiet.undoable = false;
    const rcs::EditorState q = rules_type(rc_state(doc({p({"<a>"})}), {rir::input_rules({quiet})}), "--");
    EXPECT_FALSE(rir::undo_input_rule(q, nullptr));
}

TEST(RichInputRules, EnterOffersALineFeed) {
    auto plugin = rir::input_rules({rules_replace("```\n$", "CODE")});
    const rcs::EditorState state = rc_state(doc({p({"```<a>"})}), {plugin});
    std::optional<rcs::Transaction> handed;
    const rcs::DispatchFn take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    EXPECT_TRUE(plugin->handle_key_down(state, rcs::KeyEvent{"Enter", false, false, false, true, false}, &take));
    ASSERT_TRUE(handed);
    const rcs::EditorState fired = state.apply(std::move(*handed)).value();
    EXPECT_EQ(fired.doc().text_form(), "doc(paragraph(\"CODE\"))");
    EXPECT_EQ(rules_backspace(fired).doc().text_form(), "doc(paragraph(\"```\"))") << "no line break put back";
    EXPECT_FALSE(plugin->handle_key_down(state, rcs::KeyEvent{"a", false, false, false, false, false}, &take));
    const rcs::EditorState range = rc_state(doc({p({"<a>``<b>`"})}), {plugin});
    EXPECT_FALSE(plugin->handle_key_down(range, rcs::KeyEvent{"Enter", false, false, false, false, false}, &take));
    // "$" is the very end: a dash rule does not fire on Enter after two hyphens.
    auto dash = rir::input_rules({rules_replace("--$", "D")});
    const rcs::EditorState hyphens = rc_state(doc({p({"ab--<a>"})}), {dash});
    EXPECT_FALSE(dash->handle_key_down(hyphens, rcs::KeyEvent{"Enter", false, false, false, false, false}, &take));
}

TEST(RichInputRules, TwoPluginsKeepTheirOwnRecords) {
    auto first = rir::input_rules({rules_replace("--$", "D")});
    auto second = rir::input_rules({rules_replace("==$", "E")});
    const std::string a = first->key().text(), b = second->key().text();
    EXPECT_EQ(std::stoull(b.substr(11)), std::stoull(a.substr(11)) + 1);
    const rcs::EditorState state = rc_state(doc({p({"<a>"})}), {first, second});
    const rcs::EditorState typed = rules_type(state, "==");
    EXPECT_EQ(typed.doc().text_form(), "doc(paragraph(\"E\"))");
    EXPECT_EQ(first->key().get_state<rir::InputRulesState>(typed)->pending, nullptr);
    EXPECT_NE(second->key().get_state<rir::InputRulesState>(typed)->pending, nullptr);
    EXPECT_EQ(rules_backspace(typed).doc().text_form(), "doc(paragraph(\"==\"))");
}

TEST(RichInputRules, PatternLimitsAndOffsets) {
    // Group offsets count UTF-16 units from the match start.
    auto pat = rpat::Pattern::builtin("(\xF0\x9F\x98\x80)(x)?(y)$");
    const std::string text = "a\xF0\x9F\x98\x80y";
    const rir::InputMatch m = rir::InputMatch::from_captures(text, *pat.find(text));
    EXPECT_EQ(m.text, "\xF0\x9F\x98\x80y");
    ASSERT_EQ(m.groups.size(), 3u);
    EXPECT_EQ(m.groups[0]->first, 0u);
    EXPECT_FALSE(m.groups[1]);
    EXPECT_EQ(m.groups[2]->first, 2u);
    // A catastrophic pattern stops at the limit, finds nothing, and is logged once.
    kiv_core::log::Capture capture;
    auto bad = rpat::Pattern::compile("(a+)+$");
    ASSERT_TRUE(bad);
    const std::string subject = std::string(500, 'a') + "!";
    EXPECT_FALSE(bad.value().find(subject));
    EXPECT_FALSE(bad.value().find(subject));
    EXPECT_EQ(capture.messages("kiv_base::rich_editor::extensions::pattern").size(), 1u);
    auto broken = rpat::Pattern::compile("(a");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("pattern error at"), std::string::npos);
}

}  // namespace
}  // namespace rich_command_test
