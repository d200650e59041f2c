#include "kiv-base/rich_editor/transform/replace.h"

#include "kiv-base/rich_editor/model/content.h"
#include "kiv-base/rich_editor/model/slice_replace.h"
#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-base/rich_editor/transform/structure.h"

#include <algorithm>

namespace kiv_base::rich_editor::transform {

namespace {

using model::ContentMatch;

Fragment fit_frag1(const Node& node) { return Fragment::from(node); }

Fragment fit_content_at(const Fragment& fragment, size_t depth) {
    Fragment cur = fragment;
    for (size_t i = 0; i < depth; ++i) {
        const Node* first = cur.first_child();
        if (!first) return Fragment();
        cur = first->content();
    }
    return cur;
}

Fragment fit_add_to_fragment(const Fragment& fragment, size_t depth, const Fragment& content) {
    if (depth == 0) return fragment.append(content);
    const Node* last = fragment.last_child();
    if (!last) return fragment;
    return fragment.replace_child(fragment.child_count() - 1,
                                  last->copy(fit_add_to_fragment(last->content(), depth - 1, content)));
}

Fragment fit_cut_by_index(const Fragment& fragment, size_t from, size_t to) {
    std::vector<Node> kept;
    for (size_t i = from; i < to && i < fragment.child_count(); ++i) kept.push_back(fragment.child(i));
    return Fragment::from_joined(std::move(kept));
}

Fragment fit_drop_from_fragment(const Fragment& fragment, size_t depth, size_t count) {
    if (depth == 0) {
        size_t n = fragment.child_count();
        return fit_cut_by_index(fragment, std::min(count, n), n);
    }
    const Node* first = fragment.first_child();
    if (!first) return fragment;
    return fragment.replace_child(0, first->copy(fit_drop_from_fragment(first->content(), depth - 1, count)));
}

size_t fit_max_open(const Fragment& fragment, bool at_end) {
    size_t count = 0;
    for (const Node* n = at_end ? fragment.last_child() : fragment.first_child(); n && !n->type().is_atom();
         n = at_end ? n->content().last_child() : n->content().first_child())
        ++count;
    return count;
}

Node fit_close_node_start(const Node& node, int64_t open_start, int64_t open_end) {
    if (open_start <= 0) return node;
    Fragment frag = node.content();
    if (open_start > 1 && frag.child_count() != 0)
        frag = frag.replace_child(
            0, fit_close_node_start(frag.child(0), open_start - 1, frag.child_count() == 1 ? open_end - 1 : 0));
    ContentMatch m = node.type().content_match();
    if (auto fill = m.fill_before(frag, false, 0)) frag = fill->append(frag);
    if (open_end <= 0) {
        auto after = m.match_fragment(frag);
        if (after)
            if (auto end = after->fill_before(Fragment(), true, 0)) frag = frag.append(*end);
    }
    return node.copy(frag);
}

std::optional<Fragment> fit_content_after_fits(const ResolvedPos& p, size_t depth, const NodeType& type,
                                               const ContentMatch& match, bool open) {
    const Node& node = p.node(depth);
    size_t index = open ? p.index_after(depth) : p.index(depth);
    if (index == node.child_count() && !type.compatible_content(node.type())) return std::nullopt;
    auto fit = match.fill_before(node.content(), true, index);
    if (!fit) return std::nullopt;
    for (size_t i = index; i < node.child_count(); ++i)
        for (const Mark& m : node.child(i).marks())
            if (!type.allows_mark_type(m.type())) return std::nullopt;
    return fit;
}

struct FitFrontier {
    NodeType type;
    ContentMatch match;
};

struct FitPlacement {
    size_t slice_depth = 0;
    size_t frontier_depth = 0;
    std::optional<Node> parent;
    std::optional<Fragment> inject;
    std::optional<std::vector<NodeType>> wrap;
};

struct FitCloseLevel {
    ResolvedPos move;
    Fragment fit;
    size_t depth;
};

class Fitter {
public:
    Fitter(ResolvedPos from, ResolvedPos to, Slice unplaced, std::vector<FitFrontier> frontier, Fragment placed)
        : m_from(std::move(from)), m_to(std::move(to)), m_unplaced(std::move(unplaced)),
          m_frontier(std::move(frontier)), m_placed(std::move(placed)) {}

    StepBox fit() {
        // Every iteration places, opens or drops slice content; the bound only guards a slice that
        // does not keep its invariants from looping.
        size_t budget = 64 + 8 * (m_unplaced.content().size() + m_unplaced.open_start() + m_unplaced.open_end());
        while (m_unplaced.size() > 0) {
            if (budget-- == 0) return nullptr;
            if (auto placement = find_fittable()) {
                if (!place_nodes(*placement)) return nullptr;
            } else if (!open_more()) {
                drop_node();
            }
        }
        std::optional<size_t> move_inline = must_move_inline();
        int64_t placed_size = static_cast<int64_t>(m_placed.size()) - static_cast<int64_t>(depth()) -
                              static_cast<int64_t>(m_from.depth());
        size_t ps = placed_size > 0 ? static_cast<size_t>(placed_size) : 0;
        ResolvedPos to = m_to;
        if (move_inline) {
            auto r = ResolvedPos::resolve(m_from.node(0), *move_inline);
            if (!r) return nullptr;
            to = r.value();
        }
        if (!close(to)) return nullptr;
        to = m_close_to.value();

        Fragment content = m_placed;
        size_t open_start = m_from.depth(), open_end = to.depth();
        while (open_start > 0 && open_end > 0 && content.child_count() == 1) {
            content = content.child(0).content();
            --open_start;
            --open_end;
        }
        Slice slice(content, open_start, open_end);
        if (move_inline)
            return std::make_unique<ReplaceAroundStep>(m_from.pos(), *move_inline, m_to.pos(), m_to.end(m_to.depth()),
                                                       slice, ps);
        if (slice.size() > 0 || m_from.pos() != m_to.pos())
            return std::make_unique<ReplaceStep>(m_from.pos(), to.pos(), slice);
        return nullptr;
    }

private:
    size_t depth() const { return m_frontier.size() - 1; }

    std::optional<FitPlacement> find_fittable() {
        const Fragment& c = m_unplaced.content();
        size_t so = m_unplaced.open_start(), eo = m_unplaced.open_end();
        size_t start_depth = so;
        {
            Fragment cur = c;
            size_t e = eo;
            for (size_t d = 0; d < so; ++d) {
                const Node* node = cur.first_child();
                if (!node) break;
                if (cur.child_count() > 1) e = 0;
                if (node->type().spec().isolating && e <= d) {
                    start_depth = d;
                    break;
                }
                cur = node->content();
            }
        }
        for (int pass = 1; pass <= 2; ++pass) {
            for (int64_t s = static_cast<int64_t>(pass == 1 ? start_depth : so); s >= 0; --s) {
                std::optional<Node> parent;
                Fragment fragment;
                if (s > 0) {
                    Fragment above = fit_content_at(c, static_cast<size_t>(s) - 1);
                    const Node* first_above = above.first_child();
                    if (!first_above) continue;
                    parent = *first_above;
                    fragment = parent->content();
                } else {
                    fragment = c;
                }
                const Node* first = fragment.first_child();
                for (int64_t f = static_cast<int64_t>(depth()); f >= 0; --f) {
                    const FitFrontier& entry = m_frontier[static_cast<size_t>(f)];
                    FitPlacement found{static_cast<size_t>(s), static_cast<size_t>(f), parent, std::nullopt,
                                       std::nullopt};
                    if (pass == 1) {
                        if (first && entry.match.match_type(first->type())) return found;
                        if (first) {
                            if (auto inject = entry.match.fill_before(fit_frag1(*first), false, 0)) {
                                found.inject = *inject;
                                return found;
                            }
                        }
                        if (!first && parent && entry.type.compatible_content(parent->type())) return found;
                    } else if (first) {
                        if (auto wrap = entry.match.find_wrapping(first->type())) {
                            found.wrap = *wrap;
                            return found;
                        }
                    }
                    if (parent && entry.match.match_type(parent->type())) break;
                }
            }
        }
        return std::nullopt;
    }

    bool open_more() {
        const Fragment& c = m_unplaced.content();
        size_t so = m_unplaced.open_start(), eo = m_unplaced.open_end();
        size_t inner = fit_max_open(c, false);
        if (inner <= so) return false;
        size_t new_end = eo;
        if (m_unplaced.size() >= 2 && fit_max_open(c, true) > eo) new_end = eo + 1;
        m_unplaced = Slice(c, so + 1, new_end);
        return true;
    }

    void drop_node() {
        const Fragment& c = m_unplaced.content();
        size_t so = m_unplaced.open_start(), eo = m_unplaced.open_end();
        Fragment inner = fit_content_at(c, so);
        if (so > 0 && inner.child_count() <= 1) {
            bool open_at_end = static_cast<int64_t>(c.size()) - static_cast<int64_t>(so) <=
                               static_cast<int64_t>(so + inner.size());
            m_unplaced = Slice(fit_drop_from_fragment(c, so - 1, 1), so - 1, open_at_end ? so - 1 : eo);
        } else {
            m_unplaced = Slice(fit_drop_from_fragment(c, so, 1), so, eo);
        }
    }

    bool place_nodes(const FitPlacement& placement) {
        size_t s = placement.slice_depth, f = placement.frontier_depth;
        while (depth() > f) close_frontier_node();
        if (placement.wrap)
            for (const NodeType& w : *placement.wrap)
                if (!open_frontier_node(w, std::nullopt, std::nullopt)) return false;
        Slice slice = m_unplaced;
        Fragment fragment = placement.parent ? placement.parent->content() : slice.content();
        int64_t open_start = static_cast<int64_t>(slice.open_start()) - static_cast<int64_t>(s);
        std::vector<Node> add;
        NodeType type = m_frontier[f].type;
        ContentMatch match = m_frontier[f].match;
        if (placement.inject) {
            for (size_t i = 0; i < placement.inject->child_count(); ++i) add.push_back(placement.inject->child(i));
            auto after = match.match_fragment(*placement.inject);
            if (!after) return false;
            match = *after;
        }
        int64_t open_end_count = static_cast<int64_t>(fragment.size()) + static_cast<int64_t>(s) -
                                 (static_cast<int64_t>(slice.content().size()) -
                                  static_cast<int64_t>(slice.open_end()));
        size_t taken = 0, count = fragment.child_count();
        while (taken < count) {
            const Node& next = fragment.child(taken);
            auto matched = match.match_type(next.type());
            if (!matched) break;
            ++taken;
            if (taken > 1 || open_start == 0 || next.content_size() > 0) {
                match = *matched;
                Node node = next.mark(allowed_marks(type, next.marks()));
                if (taken == 1) node = fit_close_node_start(node, open_start, count == 1 ? open_end_count : -1);
                add.push_back(std::move(node));
            }
        }
        bool to_end = taken == count;
        if (!to_end) open_end_count = -1;
        m_placed = fit_add_to_fragment(m_placed, f, Fragment::from(std::move(add)));
        m_frontier[f].match = match;
        if (to_end && open_end_count < 0 && placement.parent && placement.parent->type() == m_frontier.back().type &&
            m_frontier.size() > 1)
            close_frontier_node();
        Fragment cur = fragment;
        for (int64_t i = 0; i < open_end_count; ++i) {
            const Node* node = cur.last_child();
            if (!node) return false;
            auto m = node->content_match_at(node->child_count());
            if (!m) return false;
            m_frontier.push_back({node->type(), *m});
            cur = node->content();
        }
        if (!to_end)
            m_unplaced = Slice(fit_drop_from_fragment(slice.content(), s, taken), slice.open_start(), slice.open_end());
        else if (s == 0)
            m_unplaced = Slice::empty();
        else
            m_unplaced = Slice(fit_drop_from_fragment(slice.content(), s - 1, 1), s - 1,
                               open_end_count < 0 ? slice.open_end() : s - 1);
        return true;
    }

    std::optional<size_t> must_move_inline() {
        if (!m_to.parent().is_textblock()) return std::nullopt;
        const FitFrontier& top = m_frontier.back();
        if (!top.type.is_textblock()) return std::nullopt;
        if (!fit_content_after_fits(m_to, m_to.depth(), top.type, top.match, false)) return std::nullopt;
        if (m_to.depth() == depth()) {
            auto level = find_close_level(m_to);
            if (level && level->depth == depth()) return std::nullopt;
        }
        size_t after = m_to.after(m_to.depth());
        for (size_t d = m_to.depth(); d > 1;) {
            --d;
            if (after == m_to.end(d))
                ++after;
            else
                break;
        }
        return after;
    }

    std::optional<FitCloseLevel> find_close_level(const ResolvedPos& p) {
        for (int64_t i = static_cast<int64_t>(std::min(depth(), p.depth())); i >= 0; --i) {
            size_t iu = static_cast<size_t>(i);
            bool drop_inner = iu < p.depth() && p.end(iu + 1) == p.pos() + (p.depth() - (iu + 1));
            auto fit = fit_content_after_fits(p, iu, m_frontier[iu].type, m_frontier[iu].match, drop_inner);
            if (!fit) continue;
            bool outer_ok = true;
            for (size_t d = iu; d-- > 0;) {
                auto outer = fit_content_after_fits(p, d, m_frontier[d].type, m_frontier[d].match, true);
                if (!outer || outer->child_count() != 0) {
                    outer_ok = false;
                    break;
                }
            }
            if (!outer_ok) continue;
            if (drop_inner) {
                auto moved = ResolvedPos::resolve(p.doc(), p.after(iu + 1));
                if (!moved) return std::nullopt;
                return FitCloseLevel{moved.value(), *fit, iu};
            }
            return FitCloseLevel{p, *fit, iu};
        }
        return std::nullopt;
    }

    bool close(const ResolvedPos& to) {
        auto level = find_close_level(to);
        if (!level) return false;
        while (depth() > level->depth) close_frontier_node();
        if (level->fit.child_count() != 0) m_placed = fit_add_to_fragment(m_placed, level->depth, level->fit);
        const ResolvedPos& moved = level->move;
        for (size_t d = level->depth + 1; d <= moved.depth(); ++d) {
            const Node& node = moved.node(d);
            auto add = node.type().content_match().fill_before(node.content(), true, moved.index(d));
            if (!add) return false;
            if (!open_frontier_node(node.type(), node.attrs(), *add)) return false;
        }
        m_close_to = moved;
        return true;
    }

    bool open_frontier_node(const NodeType& type, const std::optional<model::Attrs>& attrs,
                            const std::optional<Fragment>& content) {
        FitFrontier& top = m_frontier.back();
        auto matched = top.match.match_type(type);
        if (!matched) return false;
        top.match = *matched;
        auto node = type.create(attrs, content ? *content : Fragment(), {});
        if (!node) return false;
        m_placed = fit_add_to_fragment(m_placed, depth(), fit_frag1(node.value()));
        m_frontier.push_back({type, type.content_match()});
        return true;
    }

    void close_frontier_node() {
        if (m_frontier.empty()) return;
        FitFrontier open = m_frontier.back();
        m_frontier.pop_back();
        auto add = open.match.fill_before(Fragment(), true, 0);
        if (add && add->child_count() != 0) m_placed = fit_add_to_fragment(m_placed, m_frontier.size(), *add);
    }

    ResolvedPos m_from, m_to;
    Slice m_unplaced;
    std::vector<FitFrontier> m_frontier;
    Fragment m_placed;
    std::optional<ResolvedPos> m_close_to;
};

bool replace_has_isolating(const NodeType& type) { return type.spec().isolating; }

}  // namespace

std::vector<Mark> allowed_marks(const NodeType& type, const std::vector<Mark>& marks) {
    std::vector<Mark> out;
    for (const Mark& m : marks)
        if (type.allows_mark_type(m.type())) out.push_back(m);
    return out;
}

bool slice_open_depths_fit(const Slice& slice) {
    auto chain = [](const Fragment& content, bool at_end) {
        size_t depth = 0;
        for (const Node* n = at_end ? content.last_child() : content.first_child(); n && !n->is_leaf();
             n = at_end ? n->content().last_child() : n->content().first_child())
            ++depth;
        return depth;
    };
    return slice.open_start() <= chain(slice.content(), false) && slice.open_end() <= chain(slice.content(), true);
}

bool fits_trivially(const ResolvedPos& from, const ResolvedPos& to, const Slice& slice) {
    return slice.open_start() == 0 && slice.open_end() == 0 && from.start(from.depth()) == to.start(to.depth()) &&
           from.parent().can_replace(from.index(from.depth()), to.index(to.depth()), slice.content(), 0,
                                     slice.content().child_count());
}

StepBox replace_step(const Node& doc, size_t from, size_t to, const Slice& slice) {
    if (from == to && slice.size() == 0) return nullptr;
    if (from > to) return nullptr;
    auto rfrom = ResolvedPos::resolve(doc, from);
    auto rto = ResolvedPos::resolve(doc, to);
    if (!rfrom || !rto) return nullptr;
    // No replacement splits a character above U+FFFF in two (the document refuses it).
    if (rfrom.value().inside_surrogate_pair() || rto.value().inside_surrogate_pair()) return nullptr;
    // A slice open deeper than its content reaches cannot be fitted anywhere.
    if (!slice_open_depths_fit(slice)) return nullptr;
    const ResolvedPos& f = rfrom.value();
    if (fits_trivially(f, rto.value(), slice)) return std::make_unique<ReplaceStep>(from, to, slice);
    std::vector<FitFrontier> frontier;
    for (size_t d = 0; d <= f.depth(); ++d) {
        const Node& node = f.node(d);
        auto match = node.content_match_at(f.index_after(d));
        if (!match) return nullptr;
        frontier.push_back({node.type(), *match});
    }
    Fragment placed;
    for (size_t d = f.depth(); d > 0; --d) placed = fit_frag1(f.node(d).copy(placed));
    return Fitter(f, rto.value(), slice, std::move(frontier), placed).fit();
}

// --- range replacement and deletion ---

StepResult<ResolvedPos> replace_resolve(const Node& doc, size_t pos) {
    auto r = ResolvedPos::resolve(doc, pos);
    if (!r) return StepError::invalid_transform(step_position_message(pos, doc.content_size()));
    return r.value();
}

std::vector<int64_t> covered_depths(const ResolvedPos& from, const ResolvedPos& to) {
    std::vector<int64_t> out;
    for (int64_t di = static_cast<int64_t>(std::min(from.depth(), to.depth())); di >= 0; --di) {
        size_t d = static_cast<size_t>(di);
        size_t start = from.start(d);
        if (start + (from.depth() - d) < from.pos() || to.end(d) > to.pos() + (to.depth() - d) ||
            replace_has_isolating(from.node(d).type()) || replace_has_isolating(to.node(d).type()))
            break;
        if (start == to.start(d) ||
            (d == from.depth() && d == to.depth() && d > 0 && from.parent().is_textblock() &&
             to.parent().is_textblock() && to.start(d - 1) + 1 == start))
            out.push_back(di);
    }
    return out;
}

Fragment close_fragment(const Fragment& fragment, size_t depth, size_t old_open, size_t new_open,
                        const Node* parent) {
    Fragment frag = fragment;
    if (depth < old_open && frag.child_count() != 0) {
        Node first = frag.child(0);
        frag = frag.replace_child(0, first.copy(close_fragment(first.content(), depth + 1, old_open, new_open, &first)));
    }
    if (parent && depth > new_open) {
        auto match = parent->content_match_at(0);
        if (!match) return frag;
        Fragment start = frag;
        if (auto fill = match->fill_before(frag, false, 0)) start = fill->append(frag);
        auto after = match->match_fragment(start);
        if (after)
            if (auto end = after->fill_before(Fragment(), true, 0)) return start.append(*end);
        return start;
    }
    return frag;
}

StepResult<Node> apply_replace_between(const ResolvedPos& from, const ResolvedPos& to, const Slice& slice) {
    if (to.pos() < from.pos()) return StepError::failed("inverted range");
    auto replaced = model::replace_between(from, to, slice);
    if (!replaced) return StepError::failed(replaced.error().text());
    if (slice.content().child_count() != 0) {
        // The slice's content sits below the ancestors its open start leaves at `from`.
        size_t above = from.depth() + 1 - std::min(slice.open_start(), from.depth());
        size_t room = model::kNodeMaxDepth > above ? model::kNodeMaxDepth - above : 0;
        if (fragment_levels(slice.content(), room) > room) return StepError::failed(step_depth_message());
    }
    return std::move(replaced.value());
}

namespace {

// The step replacing [from, to) with a slice that fits there as it is, applied to the transform's
// document with its ends as resolved there.
StepOutcome replace_fitting(Transform& tr, const ResolvedPos& from, const ResolvedPos& to, const Slice& slice) {
    auto replaced = apply_replace_between(from, to, slice);
    if (!replaced) return replaced.error();
    tr.add_step(std::make_unique<ReplaceStep>(from.pos(), to.pos(), slice), std::move(replaced.value()));
    return Unit{};
}

}  // namespace

StepOutcome replace_range(Transform& tr, size_t from, size_t to, const Slice& slice) {
    if (slice.size() == 0) return delete_range(tr, from, to);
    auto rfrom = replace_resolve(tr.doc(), from);
    if (!rfrom) return rfrom.error();
    auto rto = replace_resolve(tr.doc(), to);
    if (!rto) return rto.error();
    return replace_range(tr, rfrom.value(), rto.value(), slice);
}

StepOutcome replace_range(Transform& tr, const ResolvedPos& f, const ResolvedPos& t, const Slice& slice) {
    size_t from = f.pos(), to = t.pos();
    if (slice.size() == 0) return delete_range(tr, from, to);
    if (fits_trivially(f, t, slice)) return replace_fitting(tr, f, t, slice);

    std::vector<int64_t> targets = covered_depths(f, t);
    if (!targets.empty() && targets.back() == 0) targets.pop_back();
    int64_t preferred = -static_cast<int64_t>(f.depth() + 1);
    targets.insert(targets.begin(), preferred);
    {
        size_t pos = f.pos();
        for (size_t d = f.depth(); d > 0; --d) {
            --pos;
            const auto& spec = f.node(d).type().spec();
            if (spec.defining || spec.defining_as_context.value_or(false) || spec.isolating) break;
            if (std::find(targets.begin(), targets.end(), static_cast<int64_t>(d)) != targets.end())
                preferred = static_cast<int64_t>(d);
            else if (f.before(d) == pos)
                targets.insert(targets.begin() + 1, -static_cast<int64_t>(d));
        }
    }
    size_t preferred_index = static_cast<size_t>(std::find(targets.begin(), targets.end(), preferred) - targets.begin());

    std::vector<Node> left;
    {
        Fragment content = slice.content();
        for (size_t i = 0;; ++i) {
            const Node* node = content.first_child();
            if (!node) break;
            left.push_back(*node);
            if (i == slice.open_start() || node->content().size() == 0) break;
            content = node->content();
        }
    }
    size_t preferred_depth = slice.open_start();
    size_t preferred_abs = static_cast<size_t>(preferred < 0 ? -preferred : preferred);
    for (size_t d = slice.open_start(); d-- > 0;) {
        if (d >= left.size()) continue;
        const Node& node = left[d];
        const auto& spec = node.type().spec();
        bool defines = spec.defining || spec.defining_for_content.value_or(false);
        if (defines && !node.same_markup(f.node(preferred_abs - 1)))
            preferred_depth = d;
        else if (defines || !node.is_textblock())
            break;
    }

    for (int64_t j = static_cast<int64_t>(slice.open_start()); j >= 0; --j) {
        size_t open_depth = (static_cast<size_t>(j) + preferred_depth + 1) % (slice.open_start() + 1);
        if (open_depth >= left.size()) continue;
        const Node& insert = left[open_depth];
        for (size_t i = 0; i < targets.size(); ++i) {
            int64_t target = targets[(i + preferred_index) % targets.size()];
            bool expand = target >= 0;
            size_t depth = static_cast<size_t>(target < 0 ? -target : target);
            if (depth == 0) continue;
            const Node& parent = f.node(depth - 1);
            size_t index = f.index(depth - 1);
            if (parent.can_replace_with(index, index, insert.type(), insert.marks()))
                return tr.replace(f.before(depth), expand ? t.after(depth) : to,
                                  Slice(close_fragment(slice.content(), 0, slice.open_start(), open_depth, nullptr),
                                        open_depth, slice.open_end()));
        }
    }

    size_t start_steps = tr.steps().size();
    for (size_t i = targets.size(); i-- > 0;) {
        auto ok = tr.replace(from, to, slice);
        if (!ok) return ok;
        if (tr.steps().size() > start_steps) break;
        int64_t depth = targets[i];
        if (depth < 0) continue;
        from = f.before(static_cast<size_t>(depth));
        to = t.after(static_cast<size_t>(depth));
    }
    return Unit{};
}

StepOutcome replace_range_with(Transform& tr, size_t from, size_t to, const Node& node) {
    if (from == to && !node.type().is_inline()) {
        auto rfrom = replace_resolve(tr.doc(), from);
        if (!rfrom) return rfrom.error();
        if (rfrom.value().parent().content_size() > 0) {
            if (auto point = insert_point(tr.doc(), from, node.type())) from = to = *point;
        }
    }
    return replace_range(tr, from, to, Slice(Fragment::from(node), 0, 0));
}

StepOutcome delete_range(Transform& tr, size_t from, size_t to) {
    auto rfrom = replace_resolve(tr.doc(), from);
    if (!rfrom) return rfrom.error();
    auto rto = replace_resolve(tr.doc(), to);
    if (!rto) return rto.error();
    ResolvedPos f = rfrom.value(), t = rto.value();
    if (f.parent().is_textblock() && t.parent().is_textblock() && f.start(f.depth()) != t.start(t.depth()) &&
        f.parent_offset() == 0 && t.parent_offset() == 0) {
        size_t shared = f.shared_depth(to);
        bool isolated = false;
        for (size_t d = shared + 1; d <= f.depth(); ++d) isolated = isolated || replace_has_isolating(f.node(d).type());
        for (size_t d = shared + 1; d <= t.depth(); ++d) isolated = isolated || replace_has_isolating(t.node(d).type());
        if (!isolated) {
            for (size_t d = f.depth(); d > 0 && from == f.start(d); --d) from = f.before(d);
            for (size_t d = t.depth(); d > 0 && to == t.start(d); --d) to = t.before(d);
            rfrom = replace_resolve(tr.doc(), from);
            if (!rfrom) return rfrom.error();
            rto = replace_resolve(tr.doc(), to);
            if (!rto) return rto.error();
            f = rfrom.value();
            t = rto.value();
        }
    }
    std::vector<int64_t> covered = covered_depths(f, t);
    for (size_t k = 0; k < covered.size(); ++k) {
        size_t depth = static_cast<size_t>(covered[k]);
        bool last = k + 1 == covered.size();
        if ((last && depth == 0) || f.node(depth).type().content_match().valid_end())
            return tr.replace(f.start(depth), t.end(depth), Slice::empty());
        if (depth > 0 && (last || f.node(depth - 1).can_replace(f.index(depth - 1), t.index_after(depth - 1))))
            return tr.replace(f.before(depth), t.after(depth), Slice::empty());
    }
    for (size_t d = 1; d <= f.depth() && d <= t.depth(); ++d) {
        if (from - f.start(d) == f.depth() - d && to > f.end(d) && t.end(d) - to != t.depth() - d &&
            f.start(d - 1) == t.start(d - 1) && f.node(d - 1).can_replace(f.index(d - 1), t.index(d - 1)))
            return tr.delete_(f.before(d), to);
    }
    return tr.replace(from, to, Slice::empty());
}

}  // namespace kiv_base::rich_editor::transform
