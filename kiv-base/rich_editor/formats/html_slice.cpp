#include "kiv-base/rich_editor/formats/html.h"

namespace kiv_base::rich_editor::formats::html {

Node with_wrappers(Node node, const std::vector<NodeType>& route, size_t start) {
    for (size_t i = route.size(); i-- > start;) {
        auto wrapped = route[i].create(std::nullopt, Fragment::from(node), {});
        if (!wrapped) return node;
        node = std::move(wrapped.value());
    }
    return node;
}

std::optional<Node> add_to_sibling(const std::vector<NodeType>& route, const std::vector<NodeType>& previous_route,
                                   const Node& node, const Node& sibling, size_t depth) {
    if (depth >= route.size() || depth >= previous_route.size() || !(route[depth] == previous_route[depth]))
        return std::nullopt;
    size_t count = sibling.child_count();
    if (count > 0) {
        if (auto inner = add_to_sibling(route, previous_route, node, sibling.child(count - 1), depth + 1))
            return sibling.copy(sibling.content().replace_child(count - 1, *inner));
    }
    auto match = sibling.type().content_match().match_fragment(sibling.content());
    if (!match) return std::nullopt;
    const NodeType& next = depth + 1 == route.size() ? node.type() : route[depth + 1];
    if (!match->match_type(next)) return std::nullopt;
    return sibling.copy(sibling.content().append(Fragment::from(with_wrappers(node, route, depth + 1))));
}

Node close_right(const Node& node, size_t depth) {
    size_t count = node.child_count();
    if (depth == 0 || count == 0) return node;
    Fragment content = node.content().replace_child(count - 1, close_right(node.child(count - 1), depth - 1));
    if (auto match = node.type().content_match().match_fragment(content)) {
        if (auto fill = match->fill_before(Fragment(), true, 0)) content = content.append(*fill);
    }
    return node.copy(content);
}

Fragment close_range(const Fragment& fragment, Side side, size_t from, size_t to, size_t depth, size_t open_end) {
    size_t count = fragment.child_count();
    if (count == 0) return fragment;
    size_t index = side == Side::Left ? 0 : count - 1;
    const Node& edge = fragment.child(index);
    Fragment inner = edge.content();
    if (count > 1) open_end = 0;
    if (depth + 1 < to) inner = close_range(inner, side, from, to, depth + 1, open_end);
    if (depth >= from) {
        ContentMatch start = edge.type().content_match();
        if (side == Side::Left) {
            if (auto fill = start.fill_before(inner, open_end <= depth, 0)) inner = fill->append(inner);
        } else if (auto match = start.match_fragment(inner)) {
            if (auto fill = match->fill_before(Fragment(), true, 0)) inner = inner.append(*fill);
        }
    }
    return fragment.replace_child(index, edge.copy(inner));
}

namespace {

// Siblings that fit the position only inside wrappers are wrapped, sharing wrappers where they can;
// none when no depth of the position takes them all.
std::optional<Fragment> html_slice_normalize(const Fragment& fragment, const ResolvedPos& context) {
    for (size_t d = context.depth() + 1; d-- > 0;) {
        auto state = context.node(d).content_match_at(context.index(d));
        if (!state) continue;
        std::vector<Node> result;
        std::optional<std::vector<NodeType>> previous;
        bool failed = false;
        for (size_t i = 0; i < fragment.child_count() && !failed; ++i) {
            const Node& child = fragment.child(i);
            auto route = state->find_wrapping(child.type());
            if (!route) {
                failed = true;
                break;
            }
            if (!result.empty() && previous && !previous->empty()) {
                if (auto merged = add_to_sibling(*route, *previous, child, result.back(), 0)) {
                    result.back() = std::move(*merged);
                    continue;
                }
            }
            if (!result.empty()) result.back() = close_right(result.back(), previous ? previous->size() : 0);
            Node wrapped = with_wrappers(child, *route, 0);
            auto next = state->match_type(wrapped.type());
            if (!next) {
                failed = true;
                break;
            }
            state = next;
            result.push_back(std::move(wrapped));
            previous = std::move(*route);
        }
        if (!failed) return Fragment::from(std::move(result));
    }
    return std::nullopt;
}

size_t html_slice_usable(const Fragment& fragment, bool start, size_t open) {
    size_t count = 0;
    const Node* node = start ? fragment.first_child() : fragment.last_child();
    while (node && count < open) {
        if (node->type().spec().isolating) break;
        ++count;
        if (node->child_count() == 0) break;
        node = start ? node->content().first_child() : node->content().last_child();
    }
    return count;
}

}  // namespace

Slice fit_to_context(const Fragment& parsed, const ResolvedPos& context) {
    if (parsed.size() == 0) return Slice::empty();
    Fragment fragment = parsed;
    if (fragment.child_count() >= 2) {
        if (auto normalized = html_slice_normalize(fragment, context)) fragment = std::move(*normalized);
    }
    Slice slice = Slice::max_open(fragment, true);
    size_t open_start = slice.open_start(), open_end = slice.open_end();
    Fragment content = slice.content();
    if (open_start > 0 || open_end > 0) {
        size_t usable_start = html_slice_usable(content, true, open_start);
        size_t usable_end = html_slice_usable(content, false, open_end);
        if (usable_start < open_start) {
            content = close_range(content, Side::Left, usable_start, open_start, 0, open_end);
            open_start = usable_start;
        }
        if (usable_end < open_end) {
            content = close_range(content, Side::Right, usable_end, open_end, 0, 0);
            open_end = usable_end;
        }
    }
    return Slice(content, open_start, open_end);
}

}  // namespace kiv_base::rich_editor::formats::html
