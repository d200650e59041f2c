// The kinds of input rule: text replacement, marks between delimiters, node insertion, wrapping,
// block types, acceptance tests, and the smart quotes.

#include "kiv-base/rich_editor/extensions/input_rules.h"

#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/transform/structure.h"
#include "kiv-core/text/unicode.h"
#include "kiv-core/text/white_space.h"

namespace kiv_base::rich_editor::extensions::input_rules {

namespace {

using RuleHandlerFn = std::function<std::optional<Transaction>(const EditorState&, const InputMatch&, size_t, size_t)>;

InputRule rule_kind_make(pattern::Pattern regex, RuleHandlerFn handler) {
    InputRule rule;
    rule.regex = std::move(regex);
    rule.handler = std::make_shared<const RuleHandlerFn>(std::move(handler));
    return rule;
}

std::optional<model::Attrs> rule_kind_attrs(const AttrsFn& attrs, const InputMatch& match) {
    if (!attrs || !*attrs) return std::nullopt;
    return (*attrs)(match);
}

size_t rule_kind_units(std::string_view text) { return pattern::utf16_units(text); }

}  // namespace

size_t byte_offset_of(std::string_view text, size_t utf16) {
    return kiv_core::text::seek(text, 0, 0, static_cast<uint32_t>(std::min<size_t>(utf16, UINT32_MAX))).first;
}

InputRule InputRule::text(pattern::Pattern regex, std::string replacement) {
    return rule_kind_make(std::move(regex), [replacement](const EditorState& state, const InputMatch& match, size_t start,
                                                           size_t end) -> std::optional<Transaction> {
        std::string insert = replacement;
        size_t from = start;
        if (!match.groups.empty() && match.groups[0]) {
            const auto& [offset, group] = *match.groups[0];
            const size_t after = byte_offset_of(match.text, offset + rule_kind_units(group));
            insert += match.text.substr(after);
            from = start + offset;
            if (from > end) {
                const size_t lead = byte_offset_of(match.text, end - start);
                const size_t group_at = byte_offset_of(match.text, offset);
                insert = match.text.substr(lead, group_at > lead ? group_at - lead : 0) + insert;
                from = end;
            }
        }
        Transaction tr = state.tr();
        tr.insert_text(insert, from, end);
        return tr;
    });
}

InputRule InputRule::accepting(InputRule rule, AcceptFn accept) {
    InputHandler inner = rule.handler;
    rule.handler = std::make_shared<const RuleHandlerFn>(
        [inner, accept](const EditorState& state, const InputMatch& match, size_t start, size_t end)
            -> std::optional<Transaction> {
            if (accept && *accept && !(*accept)(match)) return std::nullopt;
            if (!inner || !*inner) return std::nullopt;
            return (*inner)(state, match, start, end);
        });
    return rule;
}

bool not_blank(const InputMatch& match) {
    if (match.groups.empty() || !match.groups.back()) return false;
    const std::string& text = match.groups.back()->second;
    return !kiv_core::text::trim(text).empty();
}

InputRule mark_input_rule(pattern::Pattern regex, model::MarkType type, AttrsFn attrs) {
    return rule_kind_make(std::move(regex), [type, attrs](const EditorState& state, const InputMatch& match, size_t start,
                                                          size_t end) -> std::optional<Transaction> {
        auto mark = type.create(rule_kind_attrs(attrs, match));
        if (!mark) return std::nullopt;
        Transaction tr = state.tr();
        if (match.groups.empty() || !match.groups.back() || match.groups.back()->second.empty()) return std::nullopt;
        const std::string& group = match.groups.back()->second;
        size_t lead_bytes = 0;
        while (lead_bytes < match.text.size()) {
            const size_t n = kiv_core::text::white_space_at(match.text.substr(lead_bytes));
            if (n == 0) break;
            lead_bytes += n;
        }
        const size_t lead = lead_bytes >= match.text.size() ? 0 : rule_kind_units(match.text.substr(0, lead_bytes));
        const size_t found = match.text.find(group);
        if (found == std::string::npos) return std::nullopt;
        const size_t text_start = start + rule_kind_units(match.text.substr(0, found));
        bool excluded = false;
        state.doc().nodes_between(start, end, [&](const model::Node& node, size_t pos, const model::Node*, size_t) {
            if (node.is_text() && pos + node.node_size() > text_start) {
                for (const model::Mark& m : node.marks()) {
                    if (!(m.type() == type) && m.type().excludes(type)) excluded = true;
                }
            }
            return !excluded;
        });
        if (excluded) return std::nullopt;
        const size_t length = rule_kind_units(group);
        const size_t text_end = text_start + length;
        if (text_end < end) (void)tr.delete_(text_end, end);
        if (text_start > start) (void)tr.delete_(start + lead, text_start);
        if (!tr.add_mark(start + lead, start + lead + length, mark.value())) return std::nullopt;
        tr.remove_stored_mark_type(type);
        return tr;
    });
}

InputRule node_input_rule(pattern::Pattern regex, model::NodeType type, AttrsFn attrs) {
    return rule_kind_make(std::move(regex), [type, attrs](const EditorState& state, const InputMatch& match, size_t start,
                                                          size_t end) -> std::optional<Transaction> {
        auto node = type.create(rule_kind_attrs(attrs, match), model::Fragment(), {});
        if (!node) return std::nullopt;
        Transaction tr = state.tr();
        const model::Slice slice(model::Fragment::from(node.value()), 0, 0);
        if (!match.groups.empty() && match.groups[0] && !match.groups[0]->second.empty()) {
            const std::string& group = match.groups[0]->second;
            const size_t found = match.text.rfind(group);
            if (found == std::string::npos) return std::nullopt;
            const size_t k = start + rule_kind_units(match.text.substr(0, found));
            size_t from = k, to = k + rule_kind_units(group);
            if (k > end) from = to = end;
            // The last character of the match goes in as typed.
            size_t last = match.text.size();
            do {
                --last;
            } while (last > 0 && (static_cast<unsigned char>(match.text[last]) & 0xC0) == 0x80);
            const std::string last_char = match.text.substr(last);
            tr.insert_text(last_char, start + rule_kind_units(match.text) - rule_kind_units(last_char));
            if (!tr.replace(from, to, slice)) return std::nullopt;
        } else if (!match.text.empty()) {
            size_t at = start;
            if (type.is_block()) {
                if (start == 0) return std::nullopt;
                at = start - 1;
            }
            if (!tr.replace(at, at, slice)) return std::nullopt;
            const size_t from = tr.mapping().map(start, 1), to = tr.mapping().map(end, 1);
            (void)tr.delete_(from, to);
        } else {
            return std::nullopt;
        }
        tr.set_scroll_into_view();
        return tr;
    });
}

InputRule wrapping_input_rule(pattern::Pattern regex, model::NodeType type, AttrsFn attrs, JoinTest join) {
    return rule_kind_make(std::move(regex), [type, attrs, join](const EditorState& state, const InputMatch& match,
                                                                size_t start, size_t end) -> std::optional<Transaction> {
        const std::optional<model::Attrs> chosen = rule_kind_attrs(attrs, match);
        Transaction tr = state.tr();
        (void)tr.delete_(start, end);
        auto at = model::ResolvedPos::resolve(tr.doc(), start);
        if (!at) return std::nullopt;
        auto range = at.value().block_range(at.value());
        if (!range) return std::nullopt;
        auto wrapping = transform::find_wrapping(*range, type, chosen);
        if (!wrapping) return std::nullopt;
        if (!tr.wrap(*range, *wrapping)) return std::nullopt;
        if (start == 0) return std::nullopt;
        auto before_pos = model::ResolvedPos::resolve(tr.doc(), start - 1);
        if (!before_pos) return std::nullopt;
        std::optional<model::Node> before = before_pos.value().node_before();
        if (before && before->type() == type && transform::can_join(tr.doc(), start - 1) &&
            (!join || !*join || (*join)(match, *before))) {
            (void)tr.join(start - 1, 1);
        }
        return tr;
    });
}

InputRule textblock_type_input_rule(pattern::Pattern regex, model::NodeType type, AttrsFn attrs) {
    return rule_kind_make(std::move(regex), [type, attrs](const EditorState& state, const InputMatch& match, size_t start,
                                                          size_t end) -> std::optional<Transaction> {
        auto at = model::ResolvedPos::resolve(state.doc(), start);
        if (!at) return std::nullopt;
        const std::optional<model::Attrs> chosen = rule_kind_attrs(attrs, match);
        const model::ResolvedPos& pos = at.value();
        if (pos.depth() < 1) return std::nullopt;
        const size_t index = pos.index(pos.depth() - 1);
        if (!pos.node(pos.depth() - 1).can_replace_with(index, index + 1, type, std::nullopt)) return std::nullopt;
        Transaction tr = state.tr();
        (void)tr.delete_(start, end);
        if (!tr.set_block_type(start, start, type, chosen)) return std::nullopt;
        return tr;
    });
}

std::vector<InputRule> smart_quotes() {
    static const char* const kOpenDouble = "(?:^|[\\s{\\[(<'\"\\u{2018}\\u{201C}])(\")$";
    static const char* const kOpenSingle = "(?:^|[\\s{\\[(<'\"\\u{2018}\\u{201C}])(')$";
    return {
        InputRule::text(pattern::Pattern::builtin(kOpenDouble), "\xE2\x80\x9C"),
        InputRule::text(pattern::Pattern::builtin("\"$"), "\xE2\x80\x9D"),
        InputRule::text(pattern::Pattern::builtin(kOpenSingle), "\xE2\x80\x98"),
        InputRule::text(pattern::Pattern::builtin("'$"), "\xE2\x80\x99"),
    };
}

}  // namespace kiv_base::rich_editor::extensions::input_rules
