// The events of an applied change. Each replaced range of step j reports where it lay in the
// document before the transaction (mapped back through steps j-1 … 0) and where its replacement
// lies in the final document (mapped forward through steps j+1 … last). Mapping every range through
// every other step one by one costs steps × ranges: a 100,000-step transaction would take ten
// billion map calls. Instead the positions are mapped all together, in one sweep over the steps in
// each direction: a step map is monotone for a fixed association, so the positions waiting to be
// mapped stay in order, and a treap keyed by their current value maps all of them through one
// step with a few splits per range (a constant shift for the stretches between ranges, one value
// for the positions inside a range).

#include "kiv-base/rich_editor/view/session.h"

#include "kiv-core/element/json.h"

#include <cstdint>
#include <algorithm>
#include <deque>
#include <optional>
#include <random>

namespace kiv_base::rich_editor::view::session {

namespace {

using transform::Mapping;
using transform::StepMap;

// Like `StepMap::for_each` over the map or, when `inverted`, over its inverse, without copying
// the map's ranges into an inverted map.
template <class F>
void session_each_range(const StepMap& map, bool inverted, F&& visitor) {
    const bool flip = map.inverted() != inverted;
    const transform::StepRanges ranges = map.ranges();
    int64_t diff = 0;
    const size_t old_index = flip ? 2 : 1, new_index = flip ? 1 : 2;
    for (size_t i = 0; i < ranges.size(); i += 3) {
        size_t start = ranges[i];
        size_t old_start = flip ? size_t(int64_t(start) - diff) : start;
        size_t new_start = flip ? start : size_t(int64_t(start) + diff);
        size_t old_size = ranges[i + old_index], new_size = ranges[i + new_index];
        visitor(old_start, old_start + old_size, new_start, new_start + new_size);
        diff += int64_t(new_size) - int64_t(old_size);
    }
}

// Positions mapped through step maps as a group, all with one association. While every position
// joins at either end of the ones waiting and every map either leaves them all in place or shifts
// them all alike (a transaction working through the document in order, either way), they wait in a
// plain sorted run with one shift for all; the first insertion or map that needs more moves them
// into the treap.
class SessionSweep {
public:
    explicit SessionSweep(int8_t side) : m_side(side) {}

    void insert(int64_t value, uint32_t id) {
        const bool empty = m_root < 0 && m_run.empty();
        if (m_flat) {
            if (empty || value >= m_max) {
                m_run.emplace_back(value - m_shift, id);
            } else if (value <= m_min) {
                m_run.emplace_front(value - m_shift, id);
            } else {
                to_treap();
            }
        }
        m_min = empty ? value : std::min(m_min, value);
        m_max = empty ? value : std::max(m_max, value);
        if (m_flat) return;
        int32_t n = static_cast<int32_t>(m_nodes.size());
        m_nodes.push_back(Node{value, 0, 0, static_cast<uint32_t>(m_random()), -1, -1, id, false});
        auto [left, right] = split(m_root, value, true);
        m_root = merge(merge(left, n), right);
    }

    // Every position p becomes map.map(p, side) (of the inverted map when `inverted`).
    void map_through(const StepMap& map, bool inverted) {
        if ((m_root < 0 && m_run.empty()) || map.ranges().empty()) return;
        // The common cases of a transaction working through a document in order: every position
        // lies before the map's first range (nothing moves) or after its last (all shift alike).
        size_t first_start = 0, first_end = 0, last_start = 0, last_end = 0;
        int64_t total = 0;
        bool first = true;
        session_each_range(map, inverted, [&](size_t old_start, size_t old_end, size_t, size_t new_end) {
            if (first) {
                first_start = old_start;
                first_end = old_end;
            }
            first = false;
            last_start = old_start;
            last_end = old_end;
            total = int64_t(new_end) - int64_t(old_end);
        });
        // A position right at the first range's start stays, and one right at the last range's end
        // shifts with the rest, unless that range is an insertion and the position keeps to its
        // other side (blocks changed one after another meet at such positions).
        const bool before_all = m_max < int64_t(first_start) ||
                                (m_max == int64_t(first_start) && (first_start < first_end || m_side < 0));
        if (before_all) return;
        const bool after_all = m_min > int64_t(last_end) ||
                               (m_min == int64_t(last_end) && (last_start < last_end || m_side > 0));
        if (after_all) {
            if (m_flat) m_shift += total;
            else add(m_root, total);
            m_min += total;
            m_max += total;
            return;
        }
        if (m_flat) to_treap();
        // A step map is monotone: the smallest and largest positions stay the smallest and largest.
        m_min = map_one(map, inverted, m_min);
        m_max = map_one(map, inverted, m_max);
        int32_t out = -1, rest = m_root;
        int64_t diff = 0;
        session_each_range(map, inverted, [&](size_t old_start, size_t old_end, size_t new_start, size_t new_end) {
            const int64_t os = int64_t(old_start), oe = int64_t(old_end), ns = int64_t(new_start),
                          ne = int64_t(new_end);
            // Before the range: shifted by what the earlier ranges added.
            auto [gap, after_gap] = split(rest, os, false);
            add(gap, diff);
            out = merge(out, gap);
            auto [inside, after] = split(after_gap, oe, true);
            rest = after;
            if (os == oe) {
                assign(inside, m_side < 0 ? ns : ne);
            } else {
                auto [at_start, beyond] = split(inside, os, true);
                auto [between, at_end] = split(beyond, oe, false);
                assign(at_start, ns);
                assign(between, m_side < 0 ? ns : ne);
                assign(at_end, ne);
                inside = merge(merge(at_start, between), at_end);
            }
            out = merge(out, inside);
            diff = ne - oe;
        });
        add(rest, diff);
        m_root = merge(out, rest);
    }

    // (id, value) of every position.
    template <class F>
    void visit(F&& f) {
        for (const auto& [value, id] : m_run) f(id, value + m_shift);
        visit_node(m_root, f);
    }

private:
    struct Node {
        int64_t value;
        int64_t add;
        int64_t assigned;
        uint32_t priority;
        int32_t left;
        int32_t right;
        uint32_t id;
        bool has_assigned;
    };

    // The waiting run into the treap, in order (a treap built from sorted values needs no splits).
    void to_treap() {
        m_flat = false;
        for (const auto& [value, id] : m_run) {
            int32_t n = static_cast<int32_t>(m_nodes.size());
            m_nodes.push_back(Node{value + m_shift, 0, 0, static_cast<uint32_t>(m_random()), -1, -1, id, false});
            m_root = merge(m_root, n);
        }
        m_run.clear();
        m_run.shrink_to_fit();
    }

    // One position through the map, as `StepMap::map` does it.
    int64_t map_one(const StepMap& map, bool inverted, int64_t pos) const {
        std::optional<int64_t> result;
        int64_t diff = 0;
        session_each_range(map, inverted, [&](size_t old_start, size_t old_end, size_t new_start, size_t new_end) {
            const int64_t os = int64_t(old_start), oe = int64_t(old_end);
            if (result || os > pos) return;
            if (pos <= oe) {
                if (os == oe || (pos != os && pos != oe))
                    result = m_side < 0 ? int64_t(new_start) : int64_t(new_end);
                else
                    result = pos == os ? int64_t(new_start) : int64_t(new_end);
                return;
            }
            diff = int64_t(new_end) - oe;
        });
        return result ? *result : pos + diff;
    }

    void add(int32_t n, int64_t d) {
        if (n < 0 || d == 0) return;
        Node& node = m_nodes[size_t(n)];
        node.value += d;
        if (node.has_assigned) {
            node.assigned += d;
        } else {
            node.add += d;
        }
    }
    void assign(int32_t n, int64_t v) {
        if (n < 0) return;
        Node& node = m_nodes[size_t(n)];
        node.value = v;
        node.assigned = v;
        node.has_assigned = true;
        node.add = 0;
    }
    void push(int32_t n) {
        Node& node = m_nodes[size_t(n)];
        if (node.has_assigned) {
            assign(node.left, node.assigned);
            assign(node.right, node.assigned);
            node.has_assigned = false;
        } else if (node.add != 0) {
            add(node.left, node.add);
            add(node.right, node.add);
        }
        node.add = 0;
    }
    // (values below the key — or at most the key when inclusive —, the rest).
    std::pair<int32_t, int32_t> split(int32_t n, int64_t key, bool inclusive) {
        if (n < 0) return {-1, -1};
        push(n);
        Node& node = m_nodes[size_t(n)];
        bool goes_left = inclusive ? node.value <= key : node.value < key;
        if (goes_left) {
            auto [l, r] = split(node.right, key, inclusive);
            m_nodes[size_t(n)].right = l;
            return {n, r};
        }
        auto [l, r] = split(node.left, key, inclusive);
        m_nodes[size_t(n)].left = r;
        return {l, n};
    }
    // Every value of `a` is at most every value of `b`.
    int32_t merge(int32_t a, int32_t b) {
        if (a < 0) return b;
        if (b < 0) return a;
        if (m_nodes[size_t(a)].priority > m_nodes[size_t(b)].priority) {
            push(a);
            int32_t r = merge(m_nodes[size_t(a)].right, b);
            m_nodes[size_t(a)].right = r;
            return a;
        }
        push(b);
        int32_t l = merge(a, m_nodes[size_t(b)].left);
        m_nodes[size_t(b)].left = l;
        return b;
    }
    template <class F>
    void visit_node(int32_t n, F& f) {
        if (n < 0) return;
        push(n);
        visit_node(m_nodes[size_t(n)].left, f);
        f(m_nodes[size_t(n)].id, m_nodes[size_t(n)].value);
        visit_node(m_nodes[size_t(n)].right, f);
    }

    std::vector<Node> m_nodes;
    int32_t m_root = -1;
    // The waiting run (values less the shift), while it lasts.
    bool m_flat = true;
    std::deque<std::pair<int64_t, uint32_t>> m_run;
    int64_t m_shift = 0;
    int64_t m_min = 0;
    int64_t m_max = 0;
    int8_t m_side;
    std::minstd_rand m_random{0x5e55u};
};

struct SessionDeleted {
    size_t step;
    size_t old_start, old_end, new_start, new_end;
    size_t from = 0, to = 0, new_from = 0, new_to = 0;
};

// The replaced ranges of a transaction's steps with their positions in the documents before and
// after the whole transaction.
std::vector<SessionDeleted> session_deleted_ranges(const Transaction& tr) {
    const std::vector<StepMap>& maps = tr.mapping().maps();
    std::vector<SessionDeleted> out;
    // The ranges are listed step by step: those of step j are out[step_start[j]] to out[step_start[j + 1]].
    std::vector<uint32_t> step_start(maps.size() + 1, 0);
    for (size_t j = 0; j < maps.size(); ++j) {
        step_start[j] = uint32_t(out.size());
        session_each_range(maps[j], false, [&](size_t old_start, size_t old_end, size_t new_start, size_t new_end) {
            if (old_end <= old_start) return;
            out.push_back(SessionDeleted{j, old_start, old_end, new_start, new_end});
        });
    }
    step_start[maps.size()] = uint32_t(out.size());
    if (out.empty()) return out;
    if (!tr.mapping().mirror().empty()) {
        // A rebased transaction: positions recovered through mirror pairs depend on the whole chain,
        // so each is mapped on its own through the mirror-aware mapping.
        const Mapping& mapping = tr.mapping();
        for (SessionDeleted& d : out) {
            std::vector<StepMap> inverted;
            for (size_t k = d.step; k-- > 0;) inverted.push_back(mapping.maps()[k].invert());
            std::vector<std::pair<size_t, size_t>> mirrors;
            for (auto [a, b] : mapping.mirror())
                if (a < d.step && b < d.step) mirrors.emplace_back(d.step - 1 - a, d.step - 1 - b);
            size_t count = inverted.size();
            Mapping back(std::move(inverted), std::move(mirrors), 0, count);
            d.from = back.map(d.old_start, 1);
            d.to = back.map(d.old_end, -1);
            Mapping forward = mapping.slice(d.step + 1, maps.size());
            d.new_from = forward.map(d.new_start, -1);
            d.new_to = forward.map(d.new_end, 1);
        }
        return out;
    }
    SessionSweep back_from(1), back_to(-1);
    for (size_t k = maps.size(); k-- > 0;) {
        back_from.map_through(maps[k], true);
        back_to.map_through(maps[k], true);
        // Last range first: working back through a document, each position comes before those
        // already in the sweep.
        for (uint32_t id = step_start[k + 1]; id-- > step_start[k];) {
            back_from.insert(int64_t(out[id].old_start), id);
            back_to.insert(int64_t(out[id].old_end), id);
        }
    }
    back_from.visit([&](uint32_t id, int64_t v) { out[id].from = size_t(v); });
    back_to.visit([&](uint32_t id, int64_t v) { out[id].to = size_t(v); });
    SessionSweep forward_from(-1), forward_to(1);
    for (size_t k = 0; k < maps.size(); ++k) {
        forward_from.map_through(maps[k], false);
        forward_to.map_through(maps[k], false);
        for (uint32_t id = step_start[k]; id < step_start[k + 1]; ++id) {
            forward_from.insert(int64_t(out[id].new_start), id);
            forward_to.insert(int64_t(out[id].new_end), id);
        }
    }
    forward_from.visit([&](uint32_t id, int64_t v) { out[id].new_from = size_t(v); });
    forward_to.visit([&](uint32_t id, int64_t v) { out[id].new_to = size_t(v); });
    return out;
}

Json session_number(size_t n) { return Json(uint64_t(n)); }

}  // namespace

std::vector<SessionEvent> change_events(const EditorState& old_state, const EditorState& new_state,
                                        const std::vector<Transaction>& transactions) {
    std::vector<SessionEvent> events;
    events.reserve(transactions.size() + 2);
    for (const Transaction& tr : transactions) {
        Json payload = Json::object();
        payload["origin"] = tr.origin() ? tr.origin()->text() : std::string("api");
        payload["docChanged"] = !tr.steps().empty();
        Json meta = Json::array();
        tr.visit_meta([&](const std::string& key, const Json*, const state::DeferredMeta*) { meta.push_back(key); });
        payload["meta"] = std::move(meta);
        payload["steps"] = session_number(tr.steps().size());
        events.push_back(SessionEvent{std::move(payload), SessionEventKind::Transaction});
        const std::vector<SessionDeleted> ranges = session_deleted_ranges(tr);
        events.reserve(events.size() + ranges.size() + 2);
        // Each payload is a copy of one made with its members in order (a copy allocates once).
        const Json shape = Json{{"from", 0}, {"to", 0}, {"newFrom", 0}, {"newTo", 0}};
        for (const SessionDeleted& d : ranges) {
            Json deleted = shape;
            deleted["from"] = session_number(d.from);
            deleted["to"] = session_number(d.to);
            deleted["newFrom"] = session_number(d.new_from);
            deleted["newTo"] = session_number(d.new_to);
            events.push_back(SessionEvent{std::move(deleted), SessionEventKind::Delete});
        }
    }
    if (!new_state.doc().eq(old_state.doc())) {
        Json update = Json::object();
        update["revision"] = Json(uint64_t(new_state.id()));
        events.push_back(SessionEvent{std::move(update), SessionEventKind::Update});
    }
    const state::Selection& selection = new_state.selection();
    if (!selection.eq(old_state.selection())) {
        Json moved = Json::object();
        moved["anchor"] = session_number(selection.anchor());
        moved["head"] = session_number(selection.head());
        moved["from"] = session_number(selection.from());
        moved["to"] = session_number(selection.to());
        moved["empty"] = selection.empty();
        events.push_back(SessionEvent{std::move(moved), SessionEventKind::SelectionUpdate});
    }
    return events;
}

}  // namespace kiv_base::rich_editor::view::session
