#include "kiv-base/rich_editor/extensions/markdown_shortcuts.h"

#include "kiv-base/rich_editor/commands/list.h"
#include "kiv-base/rich_editor/extensions/input_rules.h"
#include "kiv-base/rich_editor/extensions/pattern.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/transform/structure.h"
#include "kiv-core/text/unicode.h"

#include <charconv>

namespace kiv_base::rich_editor::extensions::markdown {

namespace {

using model::Attrs;
using model::Json;
using model::Node;
using pattern::Pattern;

constexpr std::string_view kMarkdownKey = "markdown";
constexpr std::string_view kMarkdownLeaf = "\xEF\xBF\xBC";

struct MarkdownBlockPatterns {
    Pattern heading = Pattern::builtin(R"(^(#{1,6})\s$)");
    Pattern code = Pattern::builtin(R"(^```([\w+#.-]*)\s$)");
    Pattern quote = Pattern::builtin(R"(^>\s$)");
    Pattern ordered = Pattern::builtin(R"(^(\d+)\.\s$)");
    Pattern bullet = Pattern::builtin(R"(^[-+*]\s$)");
    Pattern rule = Pattern::builtin(R"(^(?:---|\*\*\*|___)$)");
};

const MarkdownBlockPatterns& markdown_block_patterns() {
    static const MarkdownBlockPatterns patterns;
    return patterns;
}

struct MarkdownInlinePattern {
    Pattern pattern;
    std::string MarkdownNames::*mark;
};

const Pattern& markdown_link_pattern() {
    static const Pattern link = Pattern::builtin(R"re(\[([^\]\n]+)\]\(([^)\s]+)(?:\s+"([^"]*)")?\)$)re");
    return link;
}

const std::vector<MarkdownInlinePattern>& markdown_inline_patterns() {
    static const std::vector<MarkdownInlinePattern> patterns = {
        {Pattern::builtin(R"((?:^|[^*])(\*\*([^*\s](?:[^*]*[^*\s])?)\*\*)$)"), &MarkdownNames::bold},
        {Pattern::builtin(R"((?:^|[^_\w])(__([^_\s](?:[^_]*[^_\s])?)__)$)"), &MarkdownNames::bold},
        {Pattern::builtin(R"((?:^|[^*])(\*([^*\s](?:[^*]*[^*\s])?)\*)$)"), &MarkdownNames::italic},
        {Pattern::builtin(R"((?:^|[^_\w])(_([^_\s](?:[^_]*[^_\s])?)_)$)"), &MarkdownNames::italic},
        {Pattern::builtin(R"((?:^|[^`])(`([^`]+)`)$)"), &MarkdownNames::code},
        {Pattern::builtin(R"((?:^|[^~])(~~([^~\s](?:[^~]*[^~\s])?)~~)$)"), &MarkdownNames::strike},
    };
    return patterns;
}

std::optional<model::ResolvedPos> markdown_resolve(const Node& doc, size_t pos) {
    auto resolved = model::ResolvedPos::resolve(doc, pos);
    if (!resolved) return std::nullopt;
    return resolved.value();
}

size_t markdown_units(std::string_view text, size_t bytes) { return pattern::utf16_units(text.substr(0, bytes)); }

std::string markdown_group(const std::string& line, const pattern::Capture& c) {
    return line.substr(c.start, c.end - c.start);
}

}  // namespace

std::shared_ptr<const MarkdownPlugin> MarkdownPlugin::new_(MarkdownNames names, MarkdownSwitches switches) {
    return std::make_shared<const MarkdownPlugin>(std::move(names), switches);
}

std::optional<Transaction> MarkdownPlugin::rule_transaction(const EditorState& state, size_t from, size_t to,
                                                            std::string_view typed) const {
    auto at = markdown_resolve(state.doc(), from);
    if (!at) return std::nullopt;
    const Node& parent = at->parent();
    if (!parent.is_textblock() || parent.type().spec().code) return std::nullopt;
    const size_t start = at->start(at->depth());
    if (to > start + parent.content_size()) return std::nullopt;
    // The block's text before the cursor, leaves as U+FFFC.
    std::string before;
    const size_t wanted = from - start;
    size_t units = 0;
    for (size_t i = 0; i < parent.child_count() && units < wanted; ++i) {
        const Node& child = parent.child(i);
        const std::string_view piece = child.is_text() ? std::string_view(child.text()) : kMarkdownLeaf;
        for (size_t b = 0; b < piece.size() && units < wanted;) {
            const size_t n = kiv_core::text::utf8_length_at(piece, b);
            before.append(piece.substr(b, n));
            units += n == 4 ? 2 : 1;
            b += n;
        }
    }
    // The window: at most the last 500 units, cut at a character boundary.
    size_t cut_bytes = 0;
    size_t cut_units = 0;
    if (units > input_rules::kInputRuleWindow) {
        const size_t skip = units - input_rules::kInputRuleWindow;
        while (cut_bytes < before.size() && cut_units < skip) {
            const size_t n = kiv_core::text::utf8_length_at(before, cut_bytes);
            cut_units += n == 4 ? 2 : 1;
            cut_bytes += n;
        }
    }
    std::string line = before.substr(cut_bytes);
    line += kiv_core::text::is_valid_utf8(typed) ? std::string(typed) : kiv_core::text::to_valid_utf8(typed);
    const size_t line_pos = start + cut_units;
    if (m_switches.block_rules && cut_units == 0) {
        if (auto tr = block_shortcut(state, start, to, line)) return tr;
    }
    if (m_switches.inline_rules) return inline_shortcut(state, from, to, typed, line, line_pos);
    return std::nullopt;
}

std::optional<Transaction> MarkdownPlugin::block_shortcut(const EditorState& state, size_t start, size_t to,
                                                          const std::string& line) const {
    const MarkdownBlockPatterns& patterns = markdown_block_patterns();
    const model::Schema& schema = state.schema();
    const auto finish = [](Transaction tr) {
        tr.set_origin(state::TransactionOrigin::of(state::TransactionOrigin::Kind::Input));
        return std::optional<Transaction>(std::move(tr));
    };
    const auto deleted = [&]() -> std::optional<Transaction> {
        Transaction tr = state.tr();
        if (!tr.delete_(start, to)) return std::nullopt;
        return tr;
    };
    if (auto m = patterns.heading.find(line)) {
        const auto type = schema.node_type(m_names.heading);
        auto tr = type ? deleted() : std::nullopt;
        if (!tr) return std::nullopt;
        Attrs attrs;
        attrs.set(m_names.heading_level, Json(m->at(1).end - m->at(1).start));
        if (!tr->set_block_type(start, start, *type, attrs)) return std::nullopt;
        return finish(std::move(*tr));
    }
    if (auto m = patterns.code.find(line)) {
        const auto type = schema.node_type(m_names.code_block);
        auto tr = type ? deleted() : std::nullopt;
        if (!tr) return std::nullopt;
        std::optional<Attrs> attrs;
        if (m->at(1).end > m->at(1).start) {
            attrs.emplace();
            attrs->set(m_names.code_block_language, Json(markdown_group(line, m->at(1))));
        }
        if (!tr->set_block_type(start, start, *type, attrs)) return std::nullopt;
        return finish(std::move(*tr));
    }
    if (patterns.quote.find(line)) {
        const auto type = schema.node_type(m_names.blockquote);
        auto tr = type ? deleted() : std::nullopt;
        if (!tr) return std::nullopt;
        auto at = markdown_resolve(tr->doc(), start);
        if (!at) return std::nullopt;
        auto range = at->block_range(*at);
        if (!range) return std::nullopt;
        auto wrapping = transform::find_wrapping(*range, *type, std::nullopt);
        if (!wrapping || !tr->wrap(*range, *wrapping)) return std::nullopt;
        return finish(std::move(*tr));
    }
    const auto list = [&](const std::string& list_name, std::optional<Attrs> attrs) -> std::optional<Transaction> {
        const auto type = schema.node_type(list_name);
        const auto item = schema.node_type(m_names.list_item);
        auto tr = type && item ? deleted() : std::nullopt;
        if (!tr) return std::nullopt;
        auto at = markdown_resolve(tr->doc(), start);
        if (!at) return std::nullopt;
        auto range = at->block_range(*at);
        if (!range || !commands::list::wrap_range_in_list(&*tr, *range, *type, attrs)) return std::nullopt;
        return finish(std::move(*tr));
    };
    if (auto m = patterns.ordered.find(line)) {
        const std::string digits = markdown_group(line, m->at(1));
        uint64_t number = 0;
        const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (read.ec != std::errc() || read.ptr != digits.data() + digits.size()) return std::nullopt;
        Attrs attrs;
        attrs.set(m_names.ordered_list_start, Json(number));
        return list(m_names.ordered_list, attrs);
    }
    if (patterns.bullet.find(line)) return list(m_names.bullet_list, std::nullopt);
    if (patterns.rule.find(line)) {
        const auto type = schema.node_type(m_names.horizontal_rule);
        auto at = markdown_resolve(state.doc(), start);
        if (!type || !at || to != start + at->parent().content_size()) return std::nullopt;
        auto rule = type->create(std::nullopt, model::Fragment(), {});
        auto block = at->parent().type().create(std::nullopt, model::Fragment(), {});
        if (!rule || !block) return std::nullopt;
        const size_t d = at->depth();
        const size_t before = at->before(d);
        Transaction tr = state.tr();
        if (!tr.replace(before, at->after(d),
                        model::Slice(model::Fragment::from(std::vector<Node>{rule.value(), block.value()}), 0, 0))) {
            return std::nullopt;
        }
        tr.set_selection(state::TextSelection::create(tr.doc(), before + rule.value().node_size() + 1));
        return finish(std::move(tr));
    }
    return std::nullopt;
}

std::optional<Transaction> MarkdownPlugin::inline_shortcut(const EditorState& state, size_t from, size_t to,
                                                           std::string_view typed, const std::string& line,
                                                           size_t line_pos) const {
    const model::Schema& schema = state.schema();
    // Span and inner text as byte ranges of the line.
    const auto apply = [&](const std::string& mark_name, std::optional<Attrs> attrs, size_t span_start,
                           size_t inner_start, size_t inner_end) -> std::optional<Transaction> {
        const auto type = schema.mark_type(mark_name);
        if (!type) return std::nullopt;
        auto at = markdown_resolve(state.doc(), from);
        if (!at || !at->parent().type().allows_mark_type(*type)) return std::nullopt;
        const std::string_view inner = std::string_view(line).substr(inner_start, inner_end - inner_start);
        if (inner.find(kMarkdownLeaf) != std::string_view::npos) return std::nullopt;
        auto mark = schema.mark(mark_name, attrs);
        if (!mark) return std::nullopt;
        Transaction tr = state.tr();
        tr.insert_text(typed, from, to);
        const size_t span = markdown_units(line, span_start);
        const size_t inner_from = markdown_units(line, inner_start);
        const size_t inner_to = markdown_units(line, inner_end);
        const size_t length = pattern::utf16_units(line);
        if (!tr.delete_(line_pos + inner_to, line_pos + length)) return std::nullopt;
        if (!tr.delete_(line_pos + span, line_pos + inner_from)) return std::nullopt;
        if (!tr.add_mark(line_pos + span, line_pos + span + (inner_to - inner_from), mark.value())) return std::nullopt;
        tr.remove_stored_mark(mark.value());
        tr.set_origin(state::TransactionOrigin::of(state::TransactionOrigin::Kind::Input));
        return tr;
    };
    if (auto m = markdown_link_pattern().find(line)) {
        Attrs attrs;
        attrs.set("href", Json(markdown_group(line, m->at(2))));
        attrs.set("title", m->at(3).matched ? Json(markdown_group(line, m->at(3))) : Json(nullptr));
        return apply(m_names.link, attrs, m->at(0).start, m->at(1).start, m->at(1).end);
    }
    for (const MarkdownInlinePattern& inline_pattern : markdown_inline_patterns()) {
        auto m = inline_pattern.pattern.find(line);
        if (!m || !m->at(1).matched || !m->at(2).matched) continue;
        return apply(m_names.*inline_pattern.mark, std::nullopt, m->at(1).start, m->at(2).start, m->at(2).end);
    }
    return std::nullopt;
}

state::PluginKey MarkdownPlugin::key() const { return state::PluginKey(kMarkdownKey); }

std::optional<state::PluginValue> MarkdownPlugin::init_state(const state::EditorStateConfig&,
                                                             const EditorState&) const {
    return state::PluginValue::of(std::make_shared<const input_rules::InputRulesState>());
}

std::optional<state::PluginValue> MarkdownPlugin::apply_state(const Transaction& tr,
                                                              const state::PluginValue& previous, const EditorState&,
                                                              const EditorState&) const {
    return input_rules::record_rule(std::string(kMarkdownKey), tr, previous);
}

bool MarkdownPlugin::handle_text_input(const EditorState& state, size_t from, size_t to, std::string_view text,
                                       const state::DispatchFn* dispatch) const {
    std::optional<Transaction> tr = rule_transaction(state, from, to, text);
    if (!tr) return false;
    input_rules::mark_rule(*tr, std::string(kMarkdownKey), from, to, text);
    if (dispatch && *dispatch) (*dispatch)(std::move(*tr));
    return true;
}

std::vector<std::shared_ptr<const state::PluginSpec>> markdown(MarkdownNames names, MarkdownSwitches switches) {
    return {MarkdownPlugin::new_(std::move(names), switches)};
}

}  // namespace kiv_base::rich_editor::extensions::markdown
