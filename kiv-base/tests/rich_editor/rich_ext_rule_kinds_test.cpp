// The rule kinds and the typography rules typed per character: text replacement with and without
// groups, smart quotes, marks between delimiters, nodes, wrapping with joins, block types, and the
// typography table with options left out or changed.

#include "kiv-base/rich_editor/extensions/input_rules.h"
#include "kiv-base/rich_editor/extensions/typography.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rir = kiv_base::rich_editor::extensions::input_rules;
namespace rty = kiv_base::rich_editor::extensions::typography;
namespace rpat = kiv_base::rich_editor::extensions::pattern;

rcs::EditorState kinds_type(rcs::EditorState state, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = kiv_core::text::utf8_length_at(text, i);
        const std::string ch(text.substr(i, n));
        i += n;
        std::optional<rcs::Transaction> handed;
        const rcs::DispatchFn take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
        bool taken = false;
        for (const auto& plugin : state.plugins()) {
            taken = plugin->handle_text_input(state, state.selection().from(), state.selection().to(), ch, &take);
            if (taken) break;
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

rcs::EditorState kinds_backspace(const rcs::EditorState& state) {
    std::optional<rcs::Transaction> handed;
    const auto take_last = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    const rc::DispatchFn take(take_last);
    EXPECT_TRUE(rir::undo_input_rule(state, &take));
    return state.apply(std::move(*handed)).value();
}

struct KindsCase {
    const char* what;
    RichDoc before;
    const char* typed;
    const char* after;
};

void run_kinds_table(const std::vector<rir::InputRule>& rules, const std::vector<KindsCase>& cases) {
    for (const KindsCase& c : cases) {
        const rcs::EditorState state = rc_state(c.before, {rir::input_rules(rules)});
        EXPECT_EQ(kinds_type(state, c.typed).doc().text_form(), c.after) << c.what;
    }
}

TEST(RichInputRuleKinds, TypographyAndQuotes) {
    run_kinds_table(rty::typography(rty::TypographyOptions::defaults()), {
        {"em dash", doc({p({"a<a>"})}), "--", "doc(paragraph(\"a\xE2\x80\x94\"))"},
        {"ellipsis", doc({p({"<a>"})}), "...", "doc(paragraph(\"\xE2\x80\xA6\"))"},
        {"quote after a space opens", doc({p({"a <a>"})}), "\"", "doc(paragraph(\"a \xE2\x80\x9C\"))"},
        {"quote after a letter closes", doc({p({"a<a>"})}), "\"", "doc(paragraph(\"a\xE2\x80\x9D\"))"},
        {"quote first in the block opens", doc({p({"<a>"})}), "'", "doc(paragraph(\"\xE2\x80\x98\"))"},
        {"quoted word", doc({p({"<a>"})}), "\"hi\"", "doc(paragraph(\"\xE2\x80\x9Chi\xE2\x80\x9D\"))"},
        {"arrows and signs", doc({p({"<a>"})}), "<- -> != +/-",
         "doc(paragraph(\"\xE2\x86\x90 \xE2\x86\x92 \xE2\x89\xA0 \xC2\xB1\"))"},
        {"legal symbols", doc({p({"<a>"})}), "(c)(tm)(sm)(r)",
         "doc(paragraph(\"\xC2\xA9\xE2\x84\xA2\xE2\x84\xA0\xC2\xAE\"))"},
        {"one half at the start keeps the space", doc({p({"<a>"})}), "1/2 ", "doc(paragraph(\"\xC2\xBD \"))"},
        {"a date stays", doc({p({"<a>"})}), "d1/2 ", "doc(paragraph(\"d1/2 \"))"},
        {"quarters after a space", doc({p({"a <a>"})}), "1/4 3/4 ",
         "doc(paragraph(\"a \xC2\xBC \xC2\xBE \"))"},
        {"2x3 keeps the digits", doc({p({"<a>"})}), "2x3", "doc(paragraph(\"2\xC3\x97" "3\"))"},
        {"2 * 3 keeps the spaces", doc({p({"<a>"})}), "2 * 3", "doc(paragraph(\"2 \xC3\x97 3\"))"},
        {"superscripts and guillemets", doc({p({"<a>"})}), "^2^3<<>>",
         "doc(paragraph(\"\xC2\xB2\xC2\xB3\xC2\xAB\xC2\xBB\"))"},
        {"nothing in a code block", doc({pre({"<a>"})}), "--", "doc(code_block(\"--\"))"},
    });
}

TEST(RichInputRuleKinds, TypographyOptionsAndBackspace) {
    rty::TypographyOptions options = rty::TypographyOptions::defaults();
    options.option("emDash")->reset();
    *options.option("ellipsis") = "[...]";
    EXPECT_EQ(options.option("nope"), nullptr);
    EXPECT_EQ(rty::typography(options).size(), rty::kTypographyRuleCount - 1);
    run_kinds_table(rty::typography(options), {
        {"em dash left out", doc({p({"<a>"})}), "--", "doc(paragraph(\"--\"))"},
        {"a longer replacement", doc({p({"<a>"})}), "...", "doc(paragraph(\"[...]\"))"},
        {"other rules still work", doc({p({"<a>"})}), "->", "doc(paragraph(\"\xE2\x86\x92\"))"},
    });
    const rcs::EditorState state = rc_state(doc({p({"a<a>"})}), {rir::input_rules(rty::typography(rty::TypographyOptions::defaults()))});
    const rcs::EditorState dashed = kinds_type(state, "--");
    EXPECT_EQ(kinds_backspace(dashed).doc().text_form(), "doc(paragraph(\"a--\"))");
    const rcs::EditorState half = kinds_type(state, " 1/2 ");
    EXPECT_EQ(kinds_backspace(half).doc().text_form(), "doc(paragraph(\"a 1/2 \"))");
}

TEST(RichInputRuleKinds, StructureRules) {
    const Schema& s = rich_schema();
    const rir::InputRule bold = rir::mark_input_rule(rpat::Pattern::builtin("(?:^|\\s)(\\*\\*([^*]+)\\*\\*)$"),
                                                     *s.mark_type("strong"));
    const rir::InputRule rule_node = rir::node_input_rule(rpat::Pattern::builtin("^(?:---|___)$"),
                                                          *s.node_type("horizontal_rule"));
    const rir::InputRule bullets =
        rir::wrapping_input_rule(rpat::Pattern::builtin("^\\s*([-+*])\\s$"), *s.node_type("bullet_list"));
    const rir::InputRule quote = rir::wrapping_input_rule(rpat::Pattern::builtin("^\\s*>\\s$"), *s.node_type("blockquote"));
    const rir::InputRule heading = rir::textblock_type_input_rule(
        rpat::Pattern::builtin("^(#{1,6})\\s$"), *s.node_type("heading"),
        std::make_shared<const std::function<std::optional<Attrs>(const rir::InputMatch&)>>(
            [](const rir::InputMatch& m) {
                Attrs attrs;
                attrs.set("level", Json(m.groups[0]->second.size()));
                return std::optional<Attrs>(attrs);
            }));
    const rir::InputRule code_block = rir::textblock_type_input_rule(rpat::Pattern::builtin("^```$"), *s.node_type("code_block"));
    run_kinds_table({bold, rule_node, bullets, quote, heading, code_block}, {
        {"bold between delimiters, the space stays unmarked", doc({p({"a<a>"})}), " **b c**",
         "doc(paragraph(\"a \", strong(\"b c\")))"},
        {"the next character is not marked", doc({p({"<a>"})}), "**b**x", "doc(paragraph(strong(\"b\"), \"x\"))"},
        {"text in inline code excludes the mark", doc({p({code({"**b*<a>"})})}), "*",
         "doc(paragraph(code(\"**b**\")))"},
        {"a rule node after three dashes", doc({p({"x"}), p({"<a>"})}), "---",
         "doc(paragraph(\"x\"), horizontal_rule, paragraph)"},
        {"a block node goes before the block", doc({p({"<a>"})}), "---", "doc(horizontal_rule, paragraph)"},
        {"a bullet list", doc({p({"<a>"})}), "- ", "doc(bullet_list(list_item(paragraph)))"},
        {"a list joins the list before it", doc({ul({li({p({"a"})})}), p({"<a>"})}), "* ",
         "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph)))"},
        {"a quote", doc({p({"<a>x"})}), "> ", "doc(blockquote(paragraph(\"x\")))"},
        {"a heading of level 2", doc({p({"<a>"})}), "## ", "doc(heading)"},
        {"a code block", doc({p({"<a>"})}), "```", "doc(code_block)"},
        {"no heading where the parent refuses it", doc({ul({li({p({"<a>"})})})}), "# ",
         "doc(bullet_list(list_item(paragraph(\"# \"))))"},
    });
    // An acceptance test refusing blank matches.
    const rir::InputRule italic = rir::InputRule::accepting(
        rir::mark_input_rule(rpat::Pattern::builtin("(?:^|\\s)(_([^_]*)_)$"), *s.mark_type("em")),
        std::make_shared<const std::function<bool(const rir::InputMatch&)>>(rir::not_blank));
    run_kinds_table({italic}, {
        {"accepted", doc({p({"<a>"})}), "_a_", "doc(paragraph(em(\"a\")))"},
        {"blank refused", doc({p({"<a>"})}), "_ _", "doc(paragraph(\"_ _\"))"},
    });
}

}  // namespace
}  // namespace rich_command_test
