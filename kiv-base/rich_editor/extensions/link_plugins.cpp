#include "kiv-base/rich_editor/extensions/link_plugins.h"

#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/open_url/open_url.h"
#include "kiv-core/text/unicode.h"

namespace kiv_base::rich_editor::extensions::link {

namespace {

std::optional<MarkType> link_plugin_type(const model::Schema& schema, const LinkOptions& options) {
    return schema.mark_type(options.mark);
}

bool link_plugin_allowed(const LinkOptions& options, std::string_view target) {
    return options.is_allowed ? (*options.is_allowed)(target) : is_allowed_uri(target, options.protocols);
}

bool link_plugin_worth(const LinkOptions& options, std::string_view text) {
    return options.should_link ? (*options.should_link)(text) : should_auto_link(text);
}

std::optional<Mark> link_plugin_mark(const MarkType& type, const std::string& href) {
    Attrs attrs;
    attrs.set("href", Json(href));
    auto made = type.create(attrs);
    if (!made) return std::nullopt;
    return made.value();
}

// The last character of a UTF-8 text.
char32_t link_plugin_last_char(std::string_view text) {
    size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return kiv_core::text::decode_utf8(text.substr(at));
}

// The last piece of the text between link white space, with its byte offset.
std::optional<std::pair<std::string_view, size_t>> link_plugin_last_word(std::string_view text) {
    size_t end = text.size();
    // Walk back over trailing white space, then over the word.
    const auto char_before = [&](size_t at) {
        size_t start = at - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        return std::pair<size_t, char32_t>(start, kiv_core::text::decode_utf8(text.substr(start, at - start)));
    };
    while (end > 0) {
        auto [start, c] = char_before(end);
        if (!is_link_whitespace(c)) break;
        end = start;
    }
    if (end == 0) return std::nullopt;
    size_t begin = end;
    while (begin > 0) {
        auto [start, c] = char_before(begin);
        if (is_link_whitespace(c)) break;
        begin = start;
    }
    return std::pair<std::string_view, size_t>(text.substr(begin, end - begin), begin);
}

bool link_plugin_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Whether the character starting at byte `at` of a tail of a longer text starts past the tail's
// first byte: walking back to its start then stops on a byte of the tail, as it does in the whole
// text, so the character reads the same in both.
bool link_plugin_starts_inside(std::string_view tail, size_t at) {
    while (at > 0 && link_plugin_continuation(tail[at])) --at;
    return at > 0;
}

// The UTF-16 units of `doc.text_between(from, to, std::nullopt, " ")`, counted without making the text.
size_t link_plugin_text_units(const Node& doc, size_t from, size_t to) {
    size_t units = 0;
    doc.nodes_between(from, to, [&](const Node& node, size_t pos, const Node*, size_t) {
        if (node.is_text()) {
            const std::string_view all = node.text_view();
            const size_t a = std::max(from, pos) - pos;
            const size_t s = model::text_point(all, node.text_len(), a).byte;
            const size_t e = model::text_point(all, node.text_len(), std::max(a, to - pos)).byte;
            // Only an all-ASCII text has as many bytes as units.
            units += all.size() == node.text_len() ? e - s : kiv_core::text::utf16_length(all.substr(s, e - s));
        } else if (node.is_leaf()) {
            ++units;
        }
        return true;
    });
    return units;
}

// How far back from its end a text is first read for its last character or word; each further
// read goes four times as far, so a long text is read in time linear in the part that decides.
constexpr size_t kLinkTailReach = 64;

// The last character of `doc.text_between(from, to, " ", " ")`, none when that text is empty, read
// from as little of its end as holds it: the text from any position on ends as the whole does.
std::optional<char32_t> link_plugin_last_char_between(const Node& doc, size_t from, size_t to) {
    for (size_t reach = kLinkTailReach;; reach *= 4) {
        const size_t start = to - from > reach ? to - reach : from;
        const std::string tail = doc.text_between(start, to, std::string(" "), std::string(" "));
        if (!tail.empty() && (start == from || link_plugin_starts_inside(tail, tail.size() - 1)))
            return link_plugin_last_char(tail);
        if (start == from) return std::nullopt;
    }
}

// Links the last word of `text` when it is wholly an address: `text` is the end of a textblock's
// text from its start (p is the position before the textblock), and `units_before` gives the
// UTF-16 units of the text before it, asked for only when the word is an address.
template <class UnitsBefore>
void link_plugin_link_word(const LinkOptions& options, Transaction& tr, const EditorState& state,
                           const MarkType& type, size_t p, std::string_view text, const UnitsBefore& units_before) {
    const auto last = link_plugin_last_word(text);
    if (!last) return;
    const auto [word, w] = *last;
    const std::optional<FoundLink> found = word_link(word, options.default_protocol, options.protocols);
    if (!found) return;
    const size_t from = p + 1 + units_before() + kiv_core::text::utf16_length(text.substr(0, w)) +
                        kiv_core::text::utf16_length(word.substr(0, found->start));
    const size_t to = from + kiv_core::text::utf16_length(found->text);
    const Node& doc = state.doc();
    if (auto code = state.schema().mark_type("code"); code && from < to && doc.range_has_mark(from, to, *code)) return;
    if (!link_plugin_allowed(options, found->text) || !link_plugin_worth(options, found->text)) return;
    if (from < to && doc.range_has_mark(from, to, type)) return;
    const std::optional<Mark> mark = link_plugin_mark(type, found->href);
    if (!mark) return;
    (void)tr.add_mark(from, to, *mark);
}

// Links the last word of the text from `p` to `end` as `Autolink::link_word_before` does with
// `doc.text_between(p, end, std::nullopt, " ")`, reading back from `end` only until white space
// before the word: the text from a position on is the end of the whole text.
void link_plugin_link_word_before(const LinkOptions& options, Transaction& tr, const EditorState& state,
                                  const MarkType& type, size_t p, size_t end) {
    const Node& doc = state.doc();
    for (size_t reach = kLinkTailReach;; reach *= 4) {
        const size_t start = end - p > reach ? end - reach : p;
        const std::string tail = doc.text_between(start, end, std::nullopt, std::string(" "));
        if (start != p) {
            // The word is whole once a white space character lies before it in the tail.
            const auto last = link_plugin_last_word(tail);
            if (!last || last->second == 0 || !link_plugin_starts_inside(tail, last->second - 1)) continue;
        }
        link_plugin_link_word(options, tr, state, type, p, tail,
                              [&] { return start == p ? size_t(0) : link_plugin_text_units(doc, p, start); });
        return;
    }
}

}  // namespace

// --- Autolink ---

state::PluginKey Autolink::key() const {
    static const state::PluginKey key("autolink");
    return key;
}

std::optional<Transaction> Autolink::append_transaction(std::span<const Transaction> transactions,
                                                        const EditorState& old_state,
                                                        const EditorState& new_state) const {
    bool changed = false;
    for (const Transaction& tr : transactions) changed = changed || tr.doc_changed();
    if (!changed || old_state.doc() == new_state.doc()) return std::nullopt;
    for (const Transaction& tr : transactions) {
        const Json* prevent = tr.get_meta("preventAutolink");
        if (prevent && !(prevent->is_boolean() && !prevent->get<bool>())) return std::nullopt;
        if (tr.get_meta_any<history::HistoryMeta>("history$")) return std::nullopt;
    }
    const std::optional<MarkType> type = link_plugin_type(new_state.schema(), m_options);
    if (!type) return std::nullopt;

    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t i = 0; i < transactions.size(); ++i) {
        auto changed_range = transactions[i].changed_range();
        if (!changed_range) continue;
        auto [from, to] = *changed_range;
        for (size_t j = i + 1; j < transactions.size(); ++j) {
            from = transactions[j].mapping().map(from, 1);
            to = transactions[j].mapping().map(to, -1);
            if (to < from) to = from;
        }
        ranges.emplace_back(from, to);
    }

    const Node& doc = new_state.doc();
    Transaction tr = new_state.tr();
    for (const auto& [from, to] : ranges) {
        const std::vector<std::pair<Node, size_t>> blocks = textblocks_in(doc, from, to);
        if (blocks.empty()) continue;
        const size_t p = blocks.front().second;
        // Only the end of the text is read: a long text typed or pasted at once is not copied.
        if (blocks.size() == 1) {
            const std::optional<char32_t> typed = link_plugin_last_char_between(doc, from, to);
            if (!typed || !is_link_whitespace(*typed)) continue;
            link_plugin_link_word_before(m_options, tr, new_state, *type, p, to);
        } else {
            link_plugin_link_word_before(m_options, tr, new_state, *type, p, p + blocks.front().first.node_size());
        }
    }
    if (!tr.doc_changed()) return std::nullopt;
    tr.set_origin(state::TransactionOrigin::of(state::TransactionOrigin::Kind::Plugin, "autolink"));
    return tr;
}

void Autolink::link_word_before(const LinkOptions& options, Transaction& tr, const EditorState& state,
                                const MarkType& type, size_t p, std::string_view text) {
    link_plugin_link_word(options, tr, state, type, p, text, [] { return size_t(0); });
}

// --- PasteLink ---

state::PluginKey PasteLink::key() const {
    static const state::PluginKey key("handlePasteLink");
    return key;
}

bool PasteLink::handle_paste(const state::PasteInput& input) const {
    if (!input.state) return false;
    return handle_paste(*input.state, input.slice, input.dispatch);
}

bool PasteLink::handle_paste(const EditorState& state, const Slice& slice, const state::DispatchFn* dispatch) const {
    if (!m_options.link_on_paste) return false;
    bool selected = false;
    for (const state::SelectionRange& range : state.selection().ranges()) {
        selected = selected || range.from.pos() != range.to.pos();
    }
    if (!selected) return false;
    const std::optional<MarkType> type = link_plugin_type(state.schema(), m_options);
    if (!type) return false;
    std::string text;
    for (size_t i = 0; i < slice.content().child_count(); ++i) text += slice.content().child(i).text_content();
    std::optional<FoundLink> whole;
    for (FoundLink& found : find_links(text, m_options.default_protocol, m_options.protocols)) {
        if (found.text == text) {
            whole = std::move(found);
            break;
        }
    }
    if (!whole) return false;
    if (!link_plugin_worth(m_options, whole->text) || !link_plugin_allowed(m_options, whole->href)) return false;
    Attrs attrs;
    attrs.set("href", Json(whole->href));
    const CommandFn command = commands::chainable::set_mark(*type, attrs);
    if (!dispatch) return command(state, nullptr);
    const auto pasted = [dispatch](Transaction tr) {
        tr.set_meta("preventAutolink", Json(true));
        tr.set_origin(state::TransactionOrigin::of(state::TransactionOrigin::Kind::Paste));
        (*dispatch)(std::move(tr));
    };
    const commands::DispatchFn hand_on(pasted);
    return command(state, &hand_on);
}

Slice PasteLink::transform_pasted(const EditorState& state, const Slice& slice) const {
    if (!m_options.autolink) return slice;
    if (state.selection().ranges().front().from.parent().type().spec().code) return slice;
    const std::optional<MarkType> type = link_plugin_type(state.schema(), m_options);
    if (!type) return slice;
    return Slice(link_fragment(m_options, slice.content(), *type, false), slice.open_start(), slice.open_end());
}

Fragment PasteLink::link_fragment(const LinkOptions& options, const Fragment& fragment, const MarkType& type,
                                  bool in_code) {
    // The children are copied out only from the first one that changes: a fragment without links
    // is kept as it is, and a long paste of them makes no list for each of its blocks.
    std::vector<Node> children;
    bool changed = false;
    const auto copy_before = [&](size_t index) {
        changed = true;
        children.reserve(fragment.child_count() + 2);
        for (size_t i = 0; i < index; ++i) children.push_back(fragment.child(i));
    };
    for (size_t i = 0; i < fragment.child_count(); ++i) {
        const Node& child = fragment.child(i);
        if (child.is_text()) {
            bool keep = in_code;
            for (const Mark& m : child.marks()) keep = keep || m.type() == type || m.type().spec().code;
            const std::vector<FoundLink> found =
                keep ? std::vector<FoundLink>() : find_links(child.text(), options.default_protocol, options.protocols);
            const std::string& text = child.text();
            size_t last = 0;
            for (const FoundLink& link : found) {
                if (!link_plugin_allowed(options, link.href) || !link_plugin_worth(options, link.text)) continue;
                const std::optional<Mark> mark = link_plugin_mark(type, link.href);
                if (!mark) continue;
                if (!changed) copy_before(i);
                if (last < link.start) children.push_back(child.with_text(text.substr(last, link.start - last)));
                children.push_back(child.with_text(link.text).mark(mark->add_to_set(child.marks())));
                last = link.end;
            }
            if (last == 0) {
                if (changed) children.push_back(child);
            } else if (last < text.size()) {
                children.push_back(child.with_text(text.substr(last)));
            }
        } else if (!child.is_leaf()) {
            const bool code = in_code || child.type().spec().code;
            Fragment content = link_fragment(options, child.content(), type, code);
            if (!content.same_list(child.content())) {
                if (!changed) copy_before(i);
                children.push_back(child.copy(std::move(content)));
            } else if (changed) {
                children.push_back(child);
            }
        } else if (changed) {
            children.push_back(child);
        }
    }
    if (!changed) {
        if (fragment.is_joined()) return fragment;
        children = fragment.nodes();
    }
    return Fragment::from(std::move(children));
}

// --- ClickLink ---

state::PluginKey ClickLink::key() const {
    static const state::PluginKey key("handleClickLink");
    return key;
}

bool ClickLink::handle_click(const state::ClickInput& input) const {
    if (input.event.decline_link || !input.state) return false;
    const EditorState& state = *input.state;
    const std::optional<MarkType> type = link_plugin_type(state.schema(), m_options);
    if (!type) return false;
    const std::optional<LinkAt> found = link_at(state.doc(), input.pos, *type);
    if (!found) return false;
    const bool handled = m_options.enable_click_selection;
    if (handled) {
        Transaction tr = state.tr();
        tr.set_selection(state::TextSelection::create(state.doc(), found->from, found->to));
        if (input.dispatch) (*input.dispatch)(std::move(tr));
    }
    bool editable = !input.event.read_only;
    for (const auto& plugin : state.plugins()) {
        if (!editable) break;
        const std::optional<bool> answer = plugin->editable(state::ViewInput{&state, nullptr});
        if (answer && !*answer) editable = false;
    }
    if (!m_options.open_on_click || (editable && !input.event.primary)) return handled;
    const Json* href = found->mark.attrs().get("href");
    if (!href || !href->is_string() || href->get_ref<const std::string&>().empty()) return handled;
    const std::string target = href->get<std::string>();
    if (!link_plugin_allowed(m_options, target)) return handled;
    if (m_options.on_open) {
        LinkOpenRequest request{target, std::nullopt, input.pos};
        const Json* window = found->mark.attrs().get("target");
        if (window && window->is_string()) request.target = window->get<std::string>();
        return (*m_options.on_open)(request) || handled;
    }
    // The system gets only what passes its own checks as well (no script or local schemes, no
    // white space, a host for web addresses); a fragment stays inside the document.
    if (target.starts_with('#') || !kiv_core::open_url::check_url(target)) return handled;
    (void)kiv_core::element::ambient::open_url(target);
    return true;
}

// --- positions ---

std::optional<LinkAt> link_at(const Node& doc, size_t pos, const MarkType& type) {
    auto resolved = model::ResolvedPos::resolve(doc, pos);
    if (!resolved) return std::nullopt;
    const model::ResolvedPos& at = resolved.value();
    std::optional<Mark> mark;
    for (const std::optional<Node>& side : {at.node_after(), at.node_before()}) {
        if (mark || !side) continue;
        for (const Mark& m : side->marks()) {
            if (m.type() == type) {
                mark = m;
                break;
            }
        }
    }
    if (!mark) return std::nullopt;
    const Node& parent = at.parent();
    const size_t base = at.start(at.depth());
    std::vector<std::pair<size_t, size_t>> spans;
    std::vector<bool> carries;
    size_t offset = base;
    for (size_t i = 0; i < parent.child_count(); ++i) {
        const Node& child = parent.child(i);
        spans.emplace_back(offset, offset + child.node_size());
        carries.push_back(mark->is_in_set(child.marks()));
        offset += child.node_size();
    }
    for (size_t i = 0; i < spans.size(); ++i) {
        if (!carries[i] || spans[i].first > pos || pos > spans[i].second) continue;
        size_t first = i, last = i;
        while (first > 0 && carries[first - 1]) --first;
        while (last + 1 < spans.size() && carries[last + 1]) ++last;
        return LinkAt{*mark, spans[first].first, spans[last].second};
    }
    return std::nullopt;
}

std::vector<std::pair<Node, size_t>> textblocks_in(const Node& doc, size_t from, size_t to) {
    std::vector<std::pair<Node, size_t>> out;
    doc.nodes_between(from, to, [&](const Node& node, size_t pos, const Node*, size_t) {
        if (node.is_textblock()) {
            out.emplace_back(node, pos);
            return false;
        }
        return true;
    });
    return out;
}

state::Plugins link(const LinkOptions& options) {
    state::Plugins out;
    out.push_back(std::make_shared<const LinkConfig>(options));
    if (options.autolink) out.push_back(std::make_shared<const Autolink>(options));
    if (options.open_on_click || options.enable_click_selection) out.push_back(std::make_shared<const ClickLink>(options));
    if (options.link_on_paste || options.autolink) out.push_back(std::make_shared<const PasteLink>(options));
    return out;
}

}  // namespace kiv_base::rich_editor::extensions::link
