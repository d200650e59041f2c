// Paste rules over pasted text from anywhere: a mark rule and a text rule with a group run over a
// paragraph of the text (malformed UTF-8 made valid first). The result checks against the schema,
// holds no empty text node, the mark rule never adds text, and text without a match comes back as
// it was.
#include "kiv-base/rich_editor/extensions/paste_rules.h"
#include "kiv-core/text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace rpr = kiv_base::rich_editor::extensions::paste_rules;
namespace rpat = kiv_base::rich_editor::extensions::pattern;
namespace rm = kiv_base::rich_editor::model;

namespace {

const rm::Schema& paste_fuzz_schema() {
    static const rm::Schema schema = [] {
        rm::SchemaSpec spec;
        rm::NodeSpec d;
        d.content = "block+";
        spec.nodes.emplace_back("doc", d);
        rm::NodeSpec p;
        p.content = "inline*";
        p.group = "block";
        spec.nodes.emplace_back("paragraph", p);
        rm::NodeSpec t;
        t.group = "inline";
        spec.nodes.emplace_back("text", t);
        spec.marks.emplace_back("strong", rm::MarkSpec{});
        return rm::Schema::create(std::move(spec)).value();
    }();
    return schema;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string input = kiv_core::text::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
    if (input.empty()) return 0;
    const rm::Schema& schema = paste_fuzz_schema();
    static const rpr::PasteRule bold = rpr::mark_paste_rule(
        rpat::Pattern::builtin(R"((?:^|\s)(\*\*([^*\s][^*]*)\*\*))"), *schema.mark_type("strong"));
    static const rpr::PasteRule arrow = rpr::text_paste_rule(rpat::Pattern::builtin(R"(\w(->)\w?)"), "\xE2\x86\x92");
    const rm::Node text = schema.text(input, {});
    const rm::Node para = schema.node("paragraph", std::nullopt, rm::Fragment::from(text), {}).value();
    const rm::Slice slice(rm::Fragment::from(para), 0, 0);
    const rm::Slice out = rpr::apply_paste_rules({bold, arrow}, slice);
    const rm::Node doc = schema.node("doc", std::nullopt, out.content(), {}).value();
    if (!doc.check()) std::abort();
    size_t marked_length = 0;
    doc.nodes_between(0, doc.content_size(), [&](const rm::Node& node, size_t, const rm::Node*, size_t) {
        if (node.is_text() && node.text().empty()) std::abort();
        return true;
    });
    const std::vector<rm::Node> pieces = rpr::apply_to_text(text, bold);
    for (const rm::Node& piece : pieces) marked_length += piece.text().size();
    if (marked_length > input.size()) std::abort();
    if (pieces.size() == 1 && pieces[0].marks().empty() && pieces[0].text() != input) std::abort();
    return 0;
}
