#include "kiv-base/rich_editor/extensions/paste_rules.h"

#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-core/text/unicode.h"

#include <atomic>

namespace kiv_base::rich_editor::extensions::paste_rules {

namespace {

std::atomic<uint64_t> g_next_paste_rules{0};

// The characters with the Unicode White_Space property.
bool paste_rule_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Bytes of white space at the start; 0 when the text holds nothing else.
size_t paste_rule_leading_space(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const kiv_core::text::Utf8Char c = kiv_core::text::read_utf8(text, i);
        if (!paste_rule_white_space(c.code_point)) return i;
        i += c.length;
    }
    return 0;
}

}  // namespace

PasteFind PasteRule::regex(pattern::Pattern pattern, input_rules::AcceptFn accept) {
    return std::make_shared<const std::function<std::vector<std::pair<size_t, InputMatch>>(std::string_view)>>(
        [pattern = std::move(pattern), accept = std::move(accept)](std::string_view text) {
            std::vector<std::pair<size_t, InputMatch>> out;
            size_t start = 0;
            while (start <= text.size()) {
                auto captures = pattern.find(text, start);
                if (!captures) break;
                const pattern::Capture whole = captures->at(0);
                InputMatch match = InputMatch::from_captures(text, *captures);
                if (!accept || !*accept || (*accept)(match)) out.emplace_back(whole.start, std::move(match));
                if (whole.end > whole.start) {
                    start = whole.end;
                } else if (whole.end < text.size()) {
                    start = whole.end + kiv_core::text::utf8_length_at(text, whole.end);
                } else {
                    break;
                }
            }
            return out;
        });
}

PasteRule mark_paste_rule(pattern::Pattern pattern, MarkType type, input_rules::AttrsFn attrs) {
    std::optional<std::bitset<256>> needs = pattern.needs();
    return PasteRule{PasteAction{PasteAction::Mark{std::move(attrs), std::move(type)}},
                     PasteRule::regex(std::move(pattern)), std::move(needs)};
}

PasteRule text_paste_rule(pattern::Pattern pattern, std::string replacement) {
    std::optional<std::bitset<256>> needs = pattern.needs();
    return PasteRule{PasteAction{PasteAction::Text{std::move(replacement)}}, PasteRule::regex(std::move(pattern)),
                     std::move(needs)};
}

namespace {

// Appends the pieces the rule makes of a text node to `out` and answers true; answers false, with
// `out` as it was, when the rule changes nothing in it.
bool paste_rule_pieces(const Node& node, const PasteRule& rule, std::vector<Node>& out) {
    if (!rule.find || !*rule.find) return false;
    const std::string& text = node.text();
    const std::vector<model::Mark>& marks = node.marks();
    const model::Schema& schema = node.type().schema();
    const auto found = (*rule.find)(text);
    if (found.empty()) return false;
    const size_t before = out.size();
    const auto piece = [&](std::string_view part, const std::vector<model::Mark>& with) {
        if (!part.empty()) out.push_back(schema.text(std::string(part), with));
    };
    size_t consumed = 0;
    for (const auto& [start, match] : found) {
        if (start < consumed || start > text.size()) continue;
        const size_t length = match.text.size();
        if (const auto* replace = std::get_if<PasteAction::Text>(&rule.action.value)) {
            std::string prefix;
            std::string suffix;
            if (!match.groups.empty() && match.groups[0] && !match.groups[0]->second.empty()) {
                const std::string& group = match.groups[0]->second;
                const size_t at = match.text.rfind(group);
                if (at == std::string::npos) continue;
                prefix = match.text.substr(0, at);
                suffix = match.text.substr(at + group.size());
            }
            piece(std::string_view(text).substr(consumed, start - consumed), marks);
            piece(prefix + replace->replacement + suffix, marks);
        } else {
            const auto& mark_action = std::get<PasteAction::Mark>(rule.action.value);
            if (match.groups.empty() || !match.groups.back() || match.groups.back()->second.empty()) continue;
            const std::string& group = match.groups.back()->second;
            bool excluded = false;
            for (const model::Mark& mark : marks) {
                if (!(mark.type() == mark_action.type) && mark.type().excludes(mark_action.type)) excluded = true;
            }
            if (excluded) continue;
            std::optional<model::Attrs> attrs;
            if (mark_action.attrs && *mark_action.attrs) attrs = (*mark_action.attrs)(match);
            auto made = mark_action.type.create(attrs);
            if (!made) continue;
            const size_t lead = paste_rule_leading_space(match.text);
            piece(std::string_view(text).substr(consumed, start + lead - consumed), marks);
            piece(group, made.value().add_to_set(marks));
        }
        consumed = start + length;
    }
    if (consumed == 0) {
        out.erase(out.begin() + std::ptrdiff_t(before), out.end());
        return false;
    }
    piece(std::string_view(text).substr(std::min(consumed, text.size())), marks);
    return true;
}

}  // namespace

std::vector<Node> apply_to_text(const Node& node, const PasteRule& rule) {
    std::vector<Node> out;
    if (!paste_rule_pieces(node, rule, out)) return {node};
    return out;
}

Fragment map_fragment(const Fragment& fragment, const PasteRule& rule, bool in_code) {
    // The children are copied out only from the first one the rule changes: a fragment it leaves
    // alone is kept as it is, so a long paste the rule finds nothing in is not built again (nor a
    // list made for each of its blocks) for every rule.
    std::vector<Node> nodes;
    bool changed = false;
    const auto copy_before = [&](size_t index) {
        changed = true;
        nodes.reserve(fragment.child_count() + 2);
        for (size_t i = 0; i < index; ++i) nodes.push_back(fragment.child(i));
    };
    fragment.for_each([&](const Node& child, size_t, size_t index) {
        if (child.is_text()) {
            if (!in_code) {
                std::vector<Node> pieces;
                if (paste_rule_pieces(child, rule, pieces)) {
                    if (!changed) copy_before(index);
                    for (Node& n : pieces) nodes.push_back(std::move(n));
                    return;
                }
            }
            if (changed) nodes.push_back(child);
            return;
        }
        if (child.child_count() > 0) {
            const bool code = in_code || child.type().spec().code;
            Fragment content = map_fragment(child.content(), rule, code);
            if (!content.same_list(child.content())) {
                if (!changed) copy_before(index);
                nodes.push_back(child.copy(std::move(content)));
                return;
            }
        }
        if (changed) nodes.push_back(child);
    });
    if (!changed) {
        if (fragment.is_joined()) return fragment;
        nodes = fragment.nodes();
    }
    return Fragment::from(std::move(nodes));
}

namespace {

// What a fragment's texts hold, byte by byte, and whether its content is joined at every depth
// (then a rule that finds nothing in any of its texts gives back the very same fragment).
struct PasteScan {
    std::bitset<256> bytes;
    bool joined = true;
};

void paste_scan(const Fragment& fragment, PasteScan& scan) {
    // Walked with a list of its own: the depth is the pasted content's.
    std::vector<const Fragment*> pending{&fragment};
    while (!pending.empty()) {
        const Fragment& f = *pending.back();
        pending.pop_back();
        scan.joined = scan.joined && f.is_joined();
        for (size_t i = 0; i < f.child_count(); ++i) {
            const Node& child = f.child(i);
            if (child.is_text()) {
                for (const char c : child.text_view()) scan.bytes.set(static_cast<unsigned char>(c));
            } else if (child.child_count() > 0) {
                pending.push_back(&child.content());
            }
        }
    }
}

}  // namespace

Slice apply_paste_rules(const std::vector<PasteRule>& rules, const Slice& slice) {
    Fragment content = slice.content();
    // A rule whose pattern needs bytes no text of the content holds is passed over: a long paste of
    // plain prose is walked once here rather than once for every rule.
    std::optional<PasteScan> scan;
    for (const PasteRule& rule : rules) {
        if (rule.needs) {
            if (!scan) paste_scan(content, scan.emplace());
            if (scan->joined && (scan->bytes & *rule.needs).none()) continue;
        }
        Fragment next = map_fragment(content, rule, false);
        if (!next.same_list(content)) scan.reset();
        content = std::move(next);
    }
    return Slice(std::move(content), slice.open_start(), slice.open_end());
}

Slice PasteRules::transform_pasted(const EditorState& state, const Slice& slice) const {
    if (state.selection().resolved_from().parent().type().spec().code) return slice;
    return apply_paste_rules(m_rules, slice);
}

std::shared_ptr<const state::PluginSpec> paste_rules(std::vector<PasteRule> rules) {
    const uint64_t n = g_next_paste_rules.fetch_add(1);
    return std::make_shared<const PasteRules>(std::move(rules), state::PluginKey("pasteRules$" + std::to_string(n)));
}

}  // namespace kiv_base::rich_editor::extensions::paste_rules
