// Paste rules through the state's paste path: mark and text rules over every pasted text node,
// code left alone, excluded marks, rules seeing what earlier rules made, and the plugins' paste
// hooks in order.

#include "kiv-base/rich_editor/extensions/character_count.h"
#include "kiv-base/rich_editor/extensions/paste_rules.h"
#include "kiv-base/tests/rich_editor/rich_ext_events_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rpr = kiv_base::rich_editor::extensions::paste_rules;
namespace rpat = kiv_base::rich_editor::extensions::pattern;
namespace rir = kiv_base::rich_editor::extensions::input_rules;
namespace rcc = kiv_base::rich_editor::extensions::character_count;

MarkType paste_rules_mark(std::string_view name) { return *rich_schema().mark_type(name); }

rpr::PasteRule paste_rules_bold() {
    return rpr::mark_paste_rule(rpat::Pattern::builtin(R"((?:^|\s)(\*\*([^*\s][^*]*)\*\*))"), paste_rules_mark("strong"));
}

// The content of a document literal as a closed slice.
Slice paste_rules_slice(const RichDoc& d, size_t open = 0) {
    const size_t size = d.node.content_size();
    return d.node.slice(open, size - open, false).value();
}

TEST(RichPasteRules, PastedContentRewritten) {
    const rpr::PasteRule bold = paste_rules_bold();
    const rpr::PasteRule copyright = rpr::text_paste_rule(rpat::Pattern::builtin(R"(\((c)\))"), "\xC2\xA9");
    const rpr::PasteRule last_group = rpr::text_paste_rule(rpat::Pattern::builtin(R"((a)b+a)"), "A");
    const rpr::PasteRule a_to_b = rpr::text_paste_rule(rpat::Pattern::builtin("a"), "b");
    const rpr::PasteRule bb_to_x = rpr::text_paste_rule(rpat::Pattern::builtin("bb"), "X");
    const rpr::PasteRule x_to_bold = rpr::text_paste_rule(rpat::Pattern::builtin("x"), "**b**");
    const rpr::PasteRule any_k = rpr::text_paste_rule(rpat::Pattern::builtin("(?i)k"), "x");
    auto href = std::make_shared<const std::function<std::optional<Attrs>(const rir::InputMatch&)>>(
        [](const rir::InputMatch& m) {
            Attrs attrs;
            attrs.set("href", Json(m.groups.at(0)->second));
            return std::optional<Attrs>(attrs);
        });
    const rpr::PasteRule link =
        rpr::mark_paste_rule(rpat::Pattern::builtin(R"(\{(https?://[^}\s]+)\})"), paste_rules_mark("link"), href);
    struct PasteRuleCase {
        const char* what;
        RichDoc into;
        std::vector<rpr::PasteRule> rules;
        Slice slice;
        const char* after;
    };
    const std::vector<PasteRuleCase> cases = {
        {"two bold matches: delimiters dropped, the space before kept", doc({p({"<a>"})}), {bold},
         paste_rules_slice(doc({p({"a **b** c **d** e"})}), 1),
         "doc(paragraph(\"a \", strong(\"b\"), \" c \", strong(\"d\"), \" e\"))"},
        {"every pasted block is rewritten", doc({p({"<a>"})}), {bold},
         paste_rules_slice(doc({p({"**x**"}), blockquote({p({"y **z**"})})})),
         "doc(paragraph(strong(\"x\")), blockquote(paragraph(\"y \", strong(\"z\"))))"},
        {"a paste into a code block is left as it is", doc({pre({"<a>"})}), {bold},
         paste_rules_slice(doc({pre({"**x**"})}), 1), "doc(code_block(\"**x**\"))"},
        {"text inside a pasted code block is left as it is", doc({p({"<a>"})}), {bold},
         paste_rules_slice(doc({pre({"**x**"}), p({"**y**"})})),
         "doc(code_block(\"**x**\"), paragraph(strong(\"y\")))"},
        {"a mark that excludes the rule's mark keeps the match", doc({p({"<a>"})}), {bold},
         paste_rules_slice(doc({p({code({"**x**"}), " **y**"})}), 1),
         "doc(paragraph(code(\"**x**\"), \" \", strong(\"y\")))"},
        {"a text rule's first group: only it is replaced, the rest kept", doc({p({"<a>"})}), {copyright},
         paste_rules_slice(doc({p({"(c) 2026"})}), 1), "doc(paragraph(\"(\xC2\xA9) 2026\"))"},
        {"the last occurrence of the group's text is replaced", doc({p({"<a>"})}), {last_group},
         paste_rules_slice(doc({p({"xabba"})}), 1), "doc(paragraph(\"xabbA\"))"},
        {"a later rule sees what an earlier one made", doc({p({"<a>"})}), {a_to_b, bb_to_x},
         paste_rules_slice(doc({p({"ab"})}), 1), "doc(paragraph(\"X\"))"},
        {"a mark rule with attributes from the match", doc({p({"<a>"})}), {link},
         paste_rules_slice(doc({p({"see {https://e.org}"})}), 1),
         "doc(paragraph(\"see \", link(\"https://e.org\")))"},
        {"one block of several changes: those around it are kept in order", doc({p({"<a>"})}), {bold},
         paste_rules_slice(doc({p({"one"}), p({"two"}), p({"**three**"}), p({"four"})})),
         "doc(paragraph(\"one\"), paragraph(\"two\"), paragraph(strong(\"three\")), paragraph(\"four\"))"},
        {"a later text of a block changes: the ones before it are kept", doc({p({"<a>"})}), {bold},
         paste_rules_slice(doc({p({em({"a"}), " b **c**"})}), 1), "doc(paragraph(em(\"a\"), \" b \", strong(\"c\")))"},
        {"a rule needing bytes only an earlier rule made still runs", doc({p({"<a>"})}), {x_to_bold, bold},
         paste_rules_slice(doc({p({"a x c"})}), 1), "doc(paragraph(\"a \", strong(\"b\"), \" c\"))"},
        {"a caseless letter matches its other cases beyond ASCII", doc({p({"<a>"})}), {any_k},
         paste_rules_slice(doc({p({"\xE2\x84\xAA"})}), 1), "doc(paragraph(\"x\"))"},
        {"without a match the content is what was pasted", doc({p({"x<a>"})}), {bold, copyright},
         paste_rules_slice(doc({p({"plain ** text"})}), 1), "doc(paragraph(\"xplain ** text\"))"},
    };
    for (const PasteRuleCase& c : cases) {
        const rcs::EditorState state = rc_state(c.into, {rpr::paste_rules(c.rules)});
        EXPECT_EQ(ext_paste(state, c.slice).doc().text_form(), c.after) << c.what;
    }
    // A link's attributes come from the match.
    const rcs::EditorState linked = ext_paste(rc_state(doc({p({"<a>"})}), {rpr::paste_rules({link})}),
                                              paste_rules_slice(doc({p({"{http://x.y}"})}), 1));
    EXPECT_EQ(*linked.doc().child(0).child(0).marks().at(0).attrs().get("href"), Json("http://x.y"));
    // No match at all gives back the very slice.
    const Slice plain = paste_rules_slice(doc({p({"plain"})}), 1);
    EXPECT_EQ(rpr::apply_paste_rules({bold}, plain), plain);
    // Blocks no rule changes are the pasted ones, not copies of them.
    const Slice blocks = paste_rules_slice(doc({p({"a"}), blockquote({p({"b"})}), p({"c"})}));
    EXPECT_TRUE(rpr::apply_paste_rules({bold, copyright}, blocks).content().same_list(blocks.content()));
}

// The bytes a pattern's every match holds one of, when the engine tells them: a required literal,
// a first code unit, the code units a match can start with (a caseless letter's other cases
// among them, beyond ASCII too); none for a pattern that may match nothing or anything.
TEST(RichPasteRules, PatternsTellTheBytesTheirMatchesNeed) {
    struct NeedsCase {
        const char* pattern;
        const char* held;     // bytes among the needed ones
        const char* missing;  // bytes not among them
        bool known;
    };
    const std::vector<NeedsCase> cases = {
        {R"((?:^|\s)(\*\*([^*]+)\*\*))", "*", "ab _~", true},
        {R"((?:^|\s)(~~(?!\s+~~)([^~]+)~~(?!\s+~~)))", "~", "*ab ", true},
        {R"(\((c)\))", ")", "(ca", true},
        {"[0-9]+", "0359", "a. ", true},
        {"a?", "", "", false},
        {"(?i)k", "kK\xE2", "a ", true},  // U+212A KELVIN SIGN starts with 0xE2
        {"k", "", "", false},  // a first letter the engine names without telling whether case counts
        {".", "", "", false},
    };
    for (const NeedsCase& c : cases) {
        const rpat::Pattern pattern = rpat::Pattern::builtin(c.pattern);
        const auto& needs = pattern.needs();
        ASSERT_EQ(needs.has_value(), c.known) << c.pattern;
        if (!needs) continue;
        for (const char* b = c.held; *b; ++b) EXPECT_TRUE(needs->test(static_cast<unsigned char>(*b))) << c.pattern << " " << *b;
        for (const char* b = c.missing; *b; ++b) EXPECT_FALSE(needs->test(static_cast<unsigned char>(*b))) << c.pattern << " " << *b;
    }
}

TEST(RichPasteRules, KeysCountUpAndLargePastesStayWhole) {
    auto first = rpr::paste_rules({});
    auto second = rpr::paste_rules({});
    const std::string a = first->key().text();
    const std::string b = second->key().text();
    ASSERT_EQ(a.rfind("pasteRules$", 0), 0u);
    EXPECT_EQ(std::stoull(b.substr(11)), std::stoull(a.substr(11)) + 1);
    // Hostile size: 100,000 bold words in one pasted text node (1.1 MB).
    std::string big;
    for (size_t i = 0; i < 100000; ++i) big += " **ab**";
    const Node text = rich_schema().text(big, {});
    const std::vector<Node> pieces = rpr::apply_to_text(text, paste_rules_bold());
    ASSERT_EQ(pieces.size(), 200000u);
    EXPECT_EQ(pieces[0].text(), " ");
    EXPECT_EQ(pieces[199999].text(), "ab");
    EXPECT_EQ(pieces[199999].marks().size(), 1u);
}

// A plugin that takes every paste and records the slice it was offered.
class PasteRulesTaker final : public rcs::PluginSpec {
public:
    explicit PasteRulesTaker(std::shared_ptr<std::string> seen) : m_seen(std::move(seen)) {}
    rcs::PluginKey key() const override { return rcs::PluginKey("taker$"); }
    bool handle_paste(const rcs::PasteInput& input) const override {
        *m_seen = input.slice.content().child(0).text_form();
        rcs::Transaction tr = input.state->tr();
        tr.insert_text("[pasted]");
        (*input.dispatch)(std::move(tr));
        return true;
    }

private:
    std::shared_ptr<std::string> m_seen;
};

TEST(RichPasteRules, PluginsTransformInOrderThenHandle) {
    const Slice slice = paste_rules_slice(doc({p({"**abcdef**"})}), 1);
    // The rules run before the limit fits the rewritten slice: the delimiters are not counted.
    rcc::CounterOptions limit;
    limit.limit = 5;
    const rcs::EditorState limited =
        rc_state(doc({p({"x<a>"})}), {rpr::paste_rules({paste_rules_bold()}), rcc::counter(limit)});
    EXPECT_EQ(ext_paste(limited, slice).doc().text_form(), "doc(paragraph(\"x\", strong(\"abcd\")))");
    // A plugin that handles the paste gets the transformed slice and replaces the default insertion.
    auto seen = std::make_shared<std::string>();
    const rcs::EditorState taken =
        rc_state(doc({p({"x<a>"})}), {rpr::paste_rules({paste_rules_bold()}), std::make_shared<PasteRulesTaker>(seen)});
    const rcs::PasteResult result = rcs::paste(taken, slice);
    EXPECT_TRUE(result.handled);
    EXPECT_EQ(*seen, "strong(\"abcdef\")");
    ASSERT_EQ(result.transactions.size(), 1u);
    EXPECT_FALSE(result.transactions[0].origin());
    EXPECT_EQ(ext_paste(taken, slice).doc().text_form(), "doc(paragraph(\"x[pasted]\"))");
}

}  // namespace
}  // namespace rich_command_test
