#include "kiv-base/rich_editor/formats/html_context.h"

#include "kiv-core/css/tokens.h"
#include "kiv-core/log/log.h"

#include <deque>

namespace kiv_base::rich_editor::formats::html {

namespace {

constexpr const char* kHtmlContextLogTarget = "kiv_base::rich_editor::formats::html";

bool html_ctx_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool html_ctx_all_space(std::string_view text) {
    for (char c : text)
        if (!html_ctx_space(c)) return false;
    return true;
}

// Whether an inline style keeps white space.
bool html_ctx_has_pre_style(std::string_view style) {
    if (!style_may_declare(style, "white-space")) return false;
    auto value = style_value(style, "white-space");
    if (!value) return false;
    // Keywords are read whatever their case ("Pre-Wrap").
    return kiv_core::css::ascii_lower(*value).find("pre") != std::string::npos;
}

uint8_t html_ctx_ws_options(std::optional<PreserveWhitespace> ws) {
    if (!ws || *ws == PreserveWhitespace::False) return 0;
    if (*ws == PreserveWhitespace::True) return NodeContext::PRESERVE_WS;
    return NodeContext::PRESERVE_WS | NodeContext::PRESERVE_WS_FULL;
}

std::string html_ctx_replace_crlf(std::string_view text, char with, bool lone_too) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += with;
            ++i;
        } else if (lone_too && (c == '\r' || c == '\n')) {
            out += with;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool NodeContext::inline_context(const SiblingInfo& info) const {
    if (node_type) return node_type->inline_content();
    if (!content.empty()) return content.front().is_inline();
    return info.parent_name && !listed(BLOCK_TAGS, *info.parent_name);
}

std::optional<std::vector<NodeType>> NodeContext::find_wrapping(const Node& node) {
    if (match) {
        // A node the content takes next needs no wrapper: the search's first answer, found at once.
        if (match->data().find(node.type().index()) >= 0 && match->schema() == node.type().schema())
            return std::vector<NodeType>{};
        return match->find_wrapping(node.type());
    }
    if (!node_type) return std::vector<NodeType>{};
    ContentMatch start = node_type->content_match();
    if (auto fill = start.fill_before(Fragment::from(node), false, 0)) {
        auto after = start.match_fragment(*fill);
        if (!after) return std::nullopt;
        match = *after;
        return match->find_wrapping(node.type());
    }
    auto wrapping = start.find_wrapping(node.type());
    if (!wrapping) return std::nullopt;
    match = start;
    return wrapping;
}

Finished NodeContext::finish(bool open_end) {
    if (!(options & PRESERVE_WS) && !content.empty() && content.back().is_text()) {
        const std::string& text = content.back().text();
        size_t end = text.size();
        while (end > 0 && html_ctx_space(text[end - 1])) --end;
        if (end < text.size()) {
            if (end == 0) content.pop_back();
            else content.back() = content.back().with_text(text.substr(0, end));
        }
    }
    Fragment fragment = Fragment::from(std::move(content));
    content.clear();
    // Content that may end where it stands needs no filling.
    if (!open_end && match && !match->valid_end()) {
        if (auto fill = match->fill_before(Fragment(), true, 0)) fragment = fragment.append(*fill);
    }
    if (!node_type) return fragment;
    if (shape && marks.empty()) return shape->copy(fragment);
    auto created = node_type->create(attrs, fragment, marks);
    if (!created) {
        kiv_core::log::warn(kHtmlContextLogTarget, "parsed {} dropped: {}", node_type->name(), created.error().text());
        return fragment;
    }
    return std::move(created.value());
}

ParseContext::ParseContext(DomParser parser, ParseOptions options, bool is_open, bool drop_trailing_br)
    : m_parser(std::move(parser)),
      m_options(std::move(options)),
      m_text_type(m_parser.schema().text_node_type()),
      m_made(m_parser.tags().size()),
      m_accepted(m_parser.tags().size()),
      m_is_open(is_open),
      m_drop_trailing_br(drop_trailing_br) {
    uint8_t top_options = html_ctx_ws_options(m_options.preserve_whitespace);
    if (is_open) top_options |= NodeContext::OPEN_LEFT;
    if (m_options.top_node) {
        const Node& top = *m_options.top_node;
        std::optional<ContentMatch> match =
            m_options.top_match ? *m_options.top_match : top.type().content_match();
        m_nodes.push_back(make_context(top.type(), top.attrs(), {}, true, match, top_options));
    } else if (is_open) {
        m_nodes.push_back(make_context(std::nullopt, std::nullopt, {}, true, std::nullopt, top_options));
    } else {
        NodeType top = m_parser.schema().top_node_type();
        m_nodes.push_back(make_context(top, std::nullopt, {}, true, top.content_match(), top_options));
    }
}

NodeContext ParseContext::make_context(std::optional<NodeType> type, std::optional<Attrs> attrs,
                                       std::vector<Mark> marks, bool solid, std::optional<ContentMatch> match,
                                       uint8_t options) {
    NodeContext context;
    context.node_type = std::move(type);
    context.attrs = std::move(attrs);
    context.marks = std::move(marks);
    context.solid = solid;
    context.match = std::move(match);
    context.options = options;
    context.id = m_next_id++;
    return context;
}

void ParseContext::add_all(const DomView& element, const std::vector<Mark>& marks) {
    const size_t count = element.child_count();
    const std::string_view name = element.tag();
    // Mending moves a list that follows an item of a list into the item.
    const bool watch_lists = m_watch_root && m_mend_lists && (name == "ol" || name == "ul");
    bool after_item = false;
    DomNode::Kind before = DomNode::Kind::Comment;
    bool before_br = false;
    for (size_t i = 0; i < count; ++i) {
        if (m_mending_needed) return;
        const model::DomChild child = element.child(i);
        SiblingInfo info;
        info.parent_name = name;
        info.after_br = i > 0 && before == DomNode::Kind::Element && before_br;
        info.is_last = i + 1 == count;
        before = child.kind;
        before_br = false;
        switch (child.kind) {
            case DomNode::Kind::Element: {
                const std::string_view tag = child.element->tag();
                if (watch_lists) {
                    if (after_item && (tag == "ol" || tag == "ul")) {
                        m_mending_needed = true;
                        return;
                    }
                    after_item = tag == "li";
                }
                before_br = tag == "br";
                add_element(*child.element, info, marks, std::nullopt);
                break;
            }
            case DomNode::Kind::Text:
                add_text(child.text, info, marks);
                break;
            case DomNode::Kind::Comment:
                break;
        }
    }
}

bool ParseContext::stops_for_mending(const DomView& element) {
    if (m_watch_root && !m_mending_needed && element_needs_mending(element)) m_mending_needed = true;
    return m_mending_needed;
}

void ParseContext::pass_over(const DomView& element) {
    if (m_watch_root && !m_mending_needed && element.child_count() > 0 && needs_mending(element, m_mend_lists))
        m_mending_needed = true;
}

bool ParseContext::hooks_may_run() const {
    if (m_watch_root) {
        if (!m_mending_needed && needs_mending(*m_watch_root, m_mend_lists)) m_mending_needed = true;
        m_watch_root.reset();
    }
    return !m_mending_needed;
}

void ParseContext::add_element(const DomView& element, const SiblingInfo& info, const std::vector<Mark>& marks,
                               std::optional<size_t> after) {
    if (stops_for_mending(element)) return;
    bool saved_ws = m_local_preserve_ws;
    const std::string_view name = element.tag();
    const std::optional<std::string_view> style =
        element.attribute_count() > 0 ? element.attribute("style") : std::nullopt;
    if (name == "pre" || (style && html_ctx_has_pre_style(*style))) m_local_preserve_ws = true;
    bool dropped = m_drop_trailing_br && name == "br" && info.is_last && info.parent_name &&
                   !listed(INLINE_PARENTS, *info.parent_name);
    std::optional<RuleMatch> found;
    if (!dropped) found = m_parser.match_tag(element, *this, after ? *after + 1 : 0);
    const Rule* rule = found ? &m_parser.tags()[found->index] : nullptr;
    if (dropped || (rule && rule->rule.ignore) || (!rule && listed(IGNORE_TAGS, name))) {
        pass_over(element);
        if (name == "br") {
            const NodeContext& receiving = m_nodes[m_open];
            if (!(receiving.node_type && receiving.node_type->inline_content()))
                find_place(m_parser.schema().text("-", {}), marks, true);
        }
    } else if (rule && !rule->rule.skip && !rule->rule.close_parent && rule->target.kind != Target::Kind::None) {
        std::optional<std::vector<Mark>> styled;
        if (read_styles(element, style, marks, styled))
            add_element_by_rule(element, info, found->index, found->attrs, styled ? *styled : marks,
                                rule->rule.consuming == false);
        else
            pass_over(element);
    } else {
        if (rule && rule->rule.close_parent && m_open > 0) --m_open;
        bool saved_needs_block = m_needs_block;
        bool block = listed(BLOCK_TAGS, name);
        uint64_t sync_id = 0;
        bool done = false;
        if (block) {
            const NodeContext& receiving = m_nodes[m_open];
            if (!receiving.content.empty() && receiving.content.front().is_inline() && m_open > 0) --m_open;
            sync_id = m_nodes[m_open].id;
            if (!m_nodes[m_open].node_type) m_needs_block = true;
        } else if (element.child_count() == 0) {
            leaf_fallback(name, marks);
            done = true;
        }
        if (!done) {
            std::optional<std::vector<Mark>> styled;
            if (rule && rule->rule.skip) add_all(element, marks);
            else if (read_styles(element, style, marks, styled)) add_all(element, styled ? *styled : marks);
            else pass_over(element);
            if (block) sync_to(sync_id, false);
            m_needs_block = saved_needs_block;
        }
    }
    m_local_preserve_ws = saved_ws;
}

void ParseContext::add_element_by_rule(const DomView& element, const SiblingInfo& info, size_t rule_index,
                                       const std::optional<Attrs>& attrs, const std::vector<Mark>& marks,
                                       bool continue_after) {
    const Rule& rule = m_parser.tags()[rule_index];
    bool sync = false;
    // The marks of the content, when they are not `marks`.
    std::optional<std::vector<Mark>> entered;
    MadeByRule& made = m_made[rule_index];
    if (rule.target.kind != Target::Kind::None && !(made.made && made.attrs == attrs)) {
        made.made = true;
        made.attrs = attrs;
        made.mark.reset();
        made.node.reset();
        if (rule.target.kind == Target::Kind::Mark) {
            if (auto mark = rule.target.mark_type(m_parser.schema()).create(attrs)) made.mark = std::move(mark.value());
        } else {
            const NodeType type = rule.target.node_type(m_parser.schema());
            if (!type.is_leaf())
                if (auto node = type.create(attrs, Fragment(), {})) made.node = std::move(node.value());
        }
    }
    if (rule.target.kind == Target::Kind::Mark) {
        if (made.mark) {
            entered.emplace();
            entered->reserve(marks.size() + 1);
            entered->assign(marks.begin(), marks.end());
            entered->push_back(*made.mark);
        }
    } else if (rule.target.kind == Target::Kind::Node) {
        const NodeType type = rule.target.node_type(m_parser.schema());
        if (!type.is_leaf()) {
            // The node only shows where its content goes.
            const std::optional<Node>& created = made.node;
            if (created && find_place(*created, marks, false)) {
                entered = enter_inner(type, attrs, marks, true, rule.rule.preserve_whitespace, created);
                sync = true;
            }
        } else {
            pass_over(element);
            auto created = type.create(attrs, Fragment(), {});
            if (!created || !insert_node(std::move(created.value()), marks, element.tag() == "br"))
                leaf_fallback(element.tag(), marks);
            return;
        }
    }
    const std::vector<Mark>& inner = entered ? *entered : marks;
    uint64_t start_id = m_nodes[m_open].id;
    if (continue_after) {
        add_element(element, info, inner, rule_index);
    } else {
        std::optional<DomView> found;
        if (rule.rule.content_element) {
            pass_over(element);
            found = element.query_selector(*rule.rule.content_element);
        }
        add_all(found ? *found : element, inner);
    }
    if (sync) sync_to(start_id, true);
}

void ParseContext::sync_to(uint64_t id, bool minus_one) {
    for (size_t i = m_open + 1; i-- > 0;) {
        if (m_nodes[i].id == id) {
            m_open = minus_one ? (i > 0 ? i - 1 : 0) : i;
            return;
        }
        if (m_local_preserve_ws) m_nodes[i].options |= NodeContext::PRESERVE_WS;
    }
}

bool ParseContext::read_styles(const DomView& element, std::optional<std::string_view> style,
                               const std::vector<Mark>& marks, std::optional<std::vector<Mark>>& styled) {
    if (!style || m_parser.matched_styles().empty()) return true;
    bool named = false;
    for (const std::string& property : m_parser.matched_styles()) named = named || style_may_declare(*style, property);
    if (!named) return true;
    auto declarations = element.styles();
    if (declarations.empty()) return true;
    for (const std::string& property : m_parser.matched_styles()) {
        auto found = declarations.find(property);
        if (found == declarations.end()) continue;
        size_t start = 0;
        while (auto match = m_parser.match_style(property, found->second, *this, start)) {
            const Rule& rule = m_parser.styles()[match->index];
            if (rule.rule.ignore) return false;
            if (rule.rule.clear_mark) {
                if (!hooks_may_run()) return false;
                std::vector<Mark> kept;
                for (const Mark& mark : styled ? *styled : marks)
                    if (!(*rule.rule.clear_mark)(mark)) kept.push_back(mark);
                styled = std::move(kept);
            } else if (rule.target.kind == Target::Kind::Mark) {
                auto mark = rule.target.mark_type(m_parser.schema()).create(match->attrs);
                if (mark) {
                    if (!styled) styled = marks;
                    styled->push_back(std::move(mark.value()));
                }
            }
            if (rule.rule.consuming != false) break;
            start = match->index + 1;
        }
    }
    return true;
}

void ParseContext::add_text(std::string_view text, const SiblingInfo& info, const std::vector<Mark>& marks) {
    const NodeContext& receiving = m_nodes[m_open];
    bool full = receiving.options & NodeContext::PRESERVE_WS_FULL;
    bool keep = !full && ((receiving.options & NodeContext::PRESERVE_WS) || m_local_preserve_ws);
    if (!full && !receiving.inline_context(info) && html_ctx_all_space(text)) return;
    std::string value;
    const Schema& schema = m_parser.schema();
    if (!full && !keep) {
        // Runs of white space become one space; the runs between are copied whole.
        value.reserve(text.size());
        size_t at = 0;
        while (at < text.size()) {
            size_t end = at;
            while (end < text.size() && !html_ctx_space(text[end])) ++end;
            value.append(text.data() + at, end - at);
            if (end == text.size()) break;
            value.push_back(' ');
            while (end < text.size() && html_ctx_space(text[end])) ++end;
            at = end;
        }
        if (!value.empty() && value.front() == ' ' && m_open + 1 == m_nodes.size()) {
            const NodeContext& r = m_nodes[m_open];
            bool drop = r.content.empty() || info.after_br;
            if (!drop && r.content.back().is_text()) {
                const std::string& last = r.content.back().text();
                drop = !last.empty() && html_ctx_space(last.back());
            }
            if (drop) value.erase(0, 1);
        }
        if (value.empty()) return;
    } else if (keep) {
        if (text.find_first_of("\r\n") != std::string_view::npos) {
            if (auto lb = schema.linebreak_replacement_type()) {
                auto lb_node = lb->create(std::nullopt, Fragment(), {});
                if (lb_node && m_nodes[m_open].find_wrapping(lb_node.value())) {
                    std::string lines = html_ctx_replace_crlf(text, '\n', false);
                    for (char& c : lines)
                        if (c == '\r') c = '\n';
                    size_t start = 0;
                    bool first = true;
                    while (true) {
                        size_t nl = lines.find('\n', start);
                        std::string line = lines.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
                        if (!first) insert_node(lb_node.value(), marks, true);
                        first = false;
                        if (!line.empty()) {
                            bool blank = html_ctx_all_space(line);
                            insert_node(Node::new_text(m_text_type, std::move(line), {}), marks, blank);
                        }
                        if (nl == std::string::npos) break;
                        start = nl + 1;
                    }
                    return;
                }
            }
        }
        value = html_ctx_replace_crlf(text, ' ', true);
    } else {
        value = html_ctx_replace_crlf(text, '\n', false);
        for (char& c : value)
            if (c == '\r') c = '\n';
    }
    if (value.empty()) return;
    bool blank = html_ctx_all_space(value);
    insert_node(Node::new_text(m_text_type, std::move(value), {}), marks, blank);
}

bool ParseContext::insert_node(Node node, const std::vector<Mark>& marks, bool cautious) {
    std::optional<std::vector<Mark>> entered;
    if (!node.is_block() && m_needs_block && !m_nodes[m_open].node_type) {
        if (auto textblock = textblock_from_context()) entered = enter_inner(*textblock, std::nullopt, marks, false, std::nullopt);
    }
    const std::vector<Mark>& given = entered ? *entered : marks;
    std::optional<std::vector<Mark>> left;
    if (!find_place(node, given, cautious, &left)) return false;
    const std::vector<Mark>& placed = left ? *left : given;
    close_extra(false);
    NodeContext& receiving = m_nodes[m_open];
    if (receiving.match) receiving.match = receiving.match->match_type(node.type());
    std::vector<Mark> set;
    auto consider = [&](const Mark& mark) {
        bool allowed = receiving.node_type ? receiving.node_type->allows_mark_type(mark.type())
                                           : mark_may_apply(mark.type(), node.type());
        if (allowed) set = mark.add_to_set(set);
    };
    for (const Mark& mark : placed) consider(mark);
    for (const Mark& mark : node.marks()) consider(mark);
    receiving.content.push_back(node.mark(std::move(set)));
    return true;
}

bool ParseContext::find_place(const Node& node, const std::vector<Mark>& marks, bool cautious,
                              std::optional<std::vector<Mark>>* left) {
    std::optional<std::vector<NodeType>> route;
    size_t sync = m_open;
    size_t penalty = 0;
    for (size_t depth = m_open + 1; depth-- > 0;) {
        NodeContext& context = m_nodes[depth];
        auto found = context.find_wrapping(node);
        if (found && (!route || route->size() > found->size() + penalty)) {
            route = std::move(found);
            sync = depth;
            if (route->empty()) break;
        }
        if (context.solid) {
            if (cautious) break;
            penalty += 2;
        }
    }
    if (!route) return false;
    sync_to(m_nodes[sync].id, false);
    std::optional<std::vector<Mark>> rest;
    for (const NodeType& type : *route)
        rest = enter_inner(type, std::nullopt, rest ? *rest : marks, false, std::nullopt);
    if (left && rest) *left = std::move(rest);
    return true;
}

bool ParseContext::accepts(size_t rule, const Target& target, const std::optional<Attrs>& attrs) const {
    std::vector<Accepted>& known = m_accepted[rule];
    for (const Accepted& entry : known)
        if (entry.attrs == attrs) return entry.accepted;
    bool accepted = target_accepts(m_parser.schema(), target, attrs);
    if (known.size() == 2) known.erase(known.begin());
    known.push_back(Accepted{attrs, accepted});
    return accepted;
}

std::vector<Mark> ParseContext::enter_inner(const NodeType& type, const std::optional<Attrs>& attrs,
                                            const std::vector<Mark>& marks, bool solid,
                                            std::optional<PreserveWhitespace> whitespace,
                                            const std::optional<Node>& shape) {
    close_extra(false);
    NodeContext& receiving = m_nodes[m_open];
    if (receiving.match) receiving.match = receiving.match->match_type(type);
    uint8_t options = 0;
    if (whitespace) options = html_ctx_ws_options(whitespace);
    else if (type.whitespace() == "pre") options = NodeContext::PRESERVE_WS | NodeContext::PRESERVE_WS_FULL;
    else options = receiving.options & ~NodeContext::OPEN_LEFT;
    if ((receiving.options & NodeContext::OPEN_LEFT) && receiving.content.empty()) options |= NodeContext::OPEN_LEFT;
    std::vector<Mark> set, rest;
    for (const Mark& mark : marks) {
        bool allowed = receiving.node_type ? receiving.node_type->allows_mark_type(mark.type())
                                           : mark_may_apply(mark.type(), type);
        if (allowed) set = mark.add_to_set(set);
        else rest.push_back(mark);
    }
    std::optional<ContentMatch> match;
    if (!(options & NodeContext::OPEN_LEFT)) match = type.content_match();
    const std::optional<Node>& made = shape ? shape : !attrs ? plain_node(type) : shape;
    // A node finished from its shape needs no attributes of its own.
    const bool from_shape = made && set.empty();
    NodeContext context =
        make_context(type, from_shape ? std::nullopt : attrs, std::move(set), solid, std::move(match), options);
    context.shape = made;
    m_nodes.push_back(std::move(context));
    m_open = m_nodes.size() - 1;
    return rest;
}

const std::optional<Node>& ParseContext::plain_node(const NodeType& type) {
    if (m_plain.empty()) m_plain.resize(m_parser.schema().inner().nodes.size());
    std::optional<std::optional<Node>>& plain = m_plain[type.index()];
    if (!plain) {
        auto made = type.create(std::nullopt, Fragment(), {});
        plain.emplace(made ? std::optional<Node>(std::move(made.value())) : std::nullopt);
    }
    return *plain;
}

void ParseContext::close_extra(bool open_end) {
    while (m_nodes.size() > m_open + 1) {
        Finished finished = m_nodes.back().finish(open_end);
        m_nodes.pop_back();
        NodeContext& parent = m_nodes.back();
        if (auto* node = std::get_if<Node>(&finished)) {
            parent.content.push_back(std::move(*node));
        } else {
            const Fragment& fragment = std::get<Fragment>(finished);
            for (size_t i = 0; i < fragment.child_count(); ++i) parent.content.push_back(fragment.child(i));
        }
    }
}

void ParseContext::leaf_fallback(std::string_view name, const std::vector<Mark>& marks) {
    if (name != "br") return;
    const NodeContext& receiving = m_nodes[m_open];
    if (receiving.node_type && receiving.node_type->inline_content())
        add_text("\n", SiblingInfo{std::nullopt, false, true}, marks);
}

std::optional<NodeType> ParseContext::textblock_from_context() const {
    const Schema& schema = m_parser.schema();
    if (m_options.context) {
        const ResolvedPos& context = *m_options.context;
        for (size_t d = context.depth() + 1; d-- > 0;) {
            auto match = context.node(d).content_match_at(context.index_after(d));
            if (!match) continue;
            auto type = match->default_type();
            if (type && type->is_textblock() && !type->has_required_attrs()) return type;
        }
    }
    const auto& nodes = schema.inner().nodes;
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        NodeType type(schema, i);
        if (type.is_textblock() && !type.has_required_attrs()) return type;
    }
    return std::nullopt;
}

Finished ParseContext::finish() {
    m_open = 0;
    close_extra(m_is_open);
    return m_nodes[0].finish(m_is_open || m_options.top_open);
}

bool ParseContext::mark_may_apply(const MarkType& mark, const NodeType& node) const {
    const Schema& schema = m_parser.schema();
    const auto& inner = schema.inner();
    for (uint32_t i = 0; i < inner.nodes.size(); ++i) {
        NodeType parent(schema, i);
        if (!parent.allows_mark_type(mark)) continue;
        std::vector<bool> seen(inner.match_states.size(), false);
        std::deque<uint32_t> queue{parent.data().content_match};
        while (!queue.empty()) {
            uint32_t state = queue.front();
            queue.pop_front();
            if (state >= seen.size() || seen[state]) continue;
            seen[state] = true;
            for (const auto& [type, next] : inner.match_states[state].edges) {
                if (type == node.index()) return true;
                queue.push_back(next);
            }
        }
    }
    return false;
}

bool ParseContext::matches_context(std::string_view expression) const {
    if (expression.find('|') != std::string_view::npos) {
        size_t start = 0;
        while (true) {
            size_t bar = expression.find('|', start);
            std::string_view alt = expression.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
            while (!alt.empty() && html_ctx_space(alt.front())) alt.remove_prefix(1);
            while (!alt.empty() && html_ctx_space(alt.back())) alt.remove_suffix(1);
            if (matches_context(alt)) return true;
            if (bar == std::string_view::npos) return false;
            start = bar + 1;
        }
    }
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t slash = expression.find('/', start);
        parts.push_back(expression.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    const auto& context = m_options.context;
    bool use_root = !m_is_open && (!context || context->parent().type() == m_nodes[0].node_type);
    int64_t min_depth = (context ? -static_cast<int64_t>(context->depth() + 1) : 0) + (use_root ? 0 : 1);
    return match_parts(parts, static_cast<int64_t>(parts.size()) - 1, static_cast<int64_t>(m_open), use_root, min_depth);
}

std::optional<NodeType> ParseContext::type_at_depth(int64_t depth, bool use_root, int64_t min_depth) const {
    if (depth > 0 || (depth == 0 && use_root)) {
        if (depth >= static_cast<int64_t>(m_nodes.size())) return std::nullopt;
        return m_nodes[static_cast<size_t>(depth)].node_type;
    }
    if (m_options.context && depth >= min_depth) {
        int64_t at = depth - min_depth;
        if (at < 0 || at > static_cast<int64_t>(m_options.context->depth())) return std::nullopt;
        return m_options.context->node(static_cast<size_t>(at)).type();
    }
    return std::nullopt;
}

bool ParseContext::match_parts(const std::vector<std::string_view>& parts, int64_t index, int64_t depth,
                               bool use_root, int64_t min_depth) const {
    int64_t last = static_cast<int64_t>(parts.size()) - 1;
    for (; index >= 0; --index) {
        std::string_view part = parts[static_cast<size_t>(index)];
        if (part.empty()) {
            if (index == last || index == 0) continue;
            for (; depth >= min_depth; --depth)
                if (match_parts(parts, index - 1, depth, use_root, min_depth)) return true;
            return false;
        }
        auto type = type_at_depth(depth, use_root, min_depth);
        if (!type) return false;
        bool named = type->name() == part;
        for (const std::string& group : type->data().groups) named = named || group == part;
        if (!named) return false;
        --depth;
    }
    return true;
}

}  // namespace kiv_base::rich_editor::formats::html
