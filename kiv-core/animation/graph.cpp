#include "kiv-core/animation/graph.h"

#include "kiv-core/log/log.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace kiv_core::animation::graph {

using ops::AnimationOp;
using ops::Composite;
using ops::Extrapolate;
using ops::MathOp;
using ops::Operand;
using ops::Output;
using ops::Rgba8;
namespace composite = ops::composite;
namespace easing = ops::easing;
namespace op = ops::op;

namespace {

constexpr std::string_view LOG_TARGET = "kiv_core::animation::graph";
constexpr uint32_t MAX_DEPENDS_DEPTH = 65;
constexpr double SNAP_SECONDS = 0.2;

uint32_t pack(const Rgba8& c) {
    return (uint32_t(c.r) << 24) | (uint32_t(c.g) << 16) | (uint32_t(c.b) << 8) | uint32_t(c.a);
}

size_t output_size(const Output& out) {
    return std::visit([](const auto& list) { return list.size(); }, out);
}

Sample output_at(const Output& out, size_t i) {
    if (const auto* numbers = std::get_if<std::vector<float>>(&out)) return Sample::of((*numbers)[i]);
    return Sample::of_color(pack(std::get<std::vector<Rgba8>>(out)[i]));
}

uint8_t mix_channel(uint8_t a, uint8_t b, float t) {
    const float v = std::round(t * (float(b) - float(a)) + float(a));
    return uint8_t(std::clamp(v, 0.0f, 255.0f));
}

// The value of segment i of an interpolation at progress t (extrapolated beyond [0, 1] for numbers).
Sample segment(const Output& out, size_t i, float t) {
    if (const auto* numbers = std::get_if<std::vector<float>>(&out)) {
        const float a = (*numbers)[i], b = (*numbers)[i + 1];
        return Sample::of(a + t * (b - a));
    }
    const auto& colours = std::get<std::vector<Rgba8>>(out);
    const Rgba8& a = colours[i];
    const Rgba8& b = colours[i + 1];
    const float u = std::clamp(t, 0.0f, 1.0f);
    return Sample::of_color(pack(Rgba8{mix_channel(a.r, b.r, u), mix_channel(a.g, b.g, u),
                                       mix_channel(a.b, b.b, u), mix_channel(a.a, b.a, u)}));
}

bool never_decreases(const std::vector<float>& range) {
    for (size_t i = 1; i < range.size(); ++i)
        if (!(range[i] >= range[i - 1])) return false;
    return true;
}

node::Operand operand(const Operand& o) {
    node::Operand out;
    out.is_node = o.kind == Operand::Kind::Node;
    out.node.id = o.node;
    out.constant = o.constant;
    return out;
}

// Warns once per start about parameters that will be replaced.
void warn_composite(const Composite& composite) {
    struct Walk {
        void operator()(const composite::Animate& a) const { driver::warn_out_of_range(a.driver); }
        void operator()(const composite::Sequence& s) const {
            for (const auto& c : s.children) std::visit(*this, c.kind());
        }
        void operator()(const composite::Parallel& p) const {
            for (const auto& c : p.children) std::visit(*this, c.kind());
        }
        void operator()(const composite::Delay& d) const {
            if (std::isnan(d.ms)) log::warn(LOG_TARGET, "animation delay out of range (NaN): no delay");
        }
        void operator()(const composite::Loop& l) const { std::visit(*this, l.child->kind()); }
    };
    std::visit(Walk{}, composite.kind());
}

// Calls `f` with the id of every node `n` reads directly.
template <typename F>
void each_input(const Node& n, F&& f) {
    if (const auto* m = std::get_if<node::Math>(&n)) {
        if (m->a.is_node) f(m->a.node.id);
        if (m->b.is_node && !(m->a.is_node && m->a.node.id == m->b.node.id)) f(m->b.node.id);
    } else if (const auto* d = std::get_if<node::DiffClamp>(&n)) {
        f(d->input.id);
    } else if (const auto* ip = std::get_if<node::Interpolate>(&n)) {
        f(ip->input.id);
    }
}

bool reads(const Node& n, uint32_t input) {
    bool found = false;
    each_input(n, [&](uint32_t id) { found = found || id == input; });
    return found;
}

size_t input_count(const Node& n) {
    size_t count = 0;
    each_input(n, [&](uint32_t) { ++count; });
    return count;
}

}  // namespace

// --- changes ---

void Graph::touch(uint32_t id, uint32_t slot) {
    if (touched_all) return;
    // Changes nobody collects stop being listed one by one.
    if (touched.size() >= 2 * slots.size() + 1024) {
        touched.clear();
        touched.shrink_to_fit();
        m_touched_slots.clear();
        m_touched_slots.shrink_to_fit();
        touched_all = true;
        return;
    }
    touched.push_back(id);
    m_touched_slots.push_back(slot);
}

std::pair<uint32_t*, bool> IdSlots::try_emplace(uint32_t id, uint32_t slot) {
    if (2 * (m_size + 1) > m_entries.size()) grow();
    for (size_t at = home(id);; at = next(at)) {
        Entry& e = m_entries[at];
        if (e.slot == FREE) {
            e = Entry{id, slot};
            ++m_size;
            return {&e.slot, true};
        }
        if (e.id == id) return {&e.slot, false};
    }
}

void IdSlots::erase(uint32_t id) {
    if (m_entries.empty()) return;
    size_t hole = home(id);
    while (true) {
        if (m_entries[hole].slot == FREE) return;
        if (m_entries[hole].id == id) break;
        hole = next(hole);
    }
    // Entries after the hole that may not be found past it move into it, until a free entry.
    for (size_t at = next(hole); m_entries[at].slot != FREE; at = next(at)) {
        const size_t want = home(m_entries[at].id);
        // Whether `want` lies cyclically in (hole, at]: then the entry stays where it is.
        const bool stays = hole <= at ? (want > hole && want <= at) : (want > hole || want <= at);
        if (stays) continue;
        m_entries[hole] = m_entries[at];
        hole = at;
    }
    m_entries[hole] = Entry{};
    --m_size;
}

void IdSlots::clear() {
    if (m_size == 0) return;
    std::fill(m_entries.begin(), m_entries.end(), Entry{});
    m_size = 0;
}

void IdSlots::grow() {
    std::vector<Entry> old = std::exchange(m_entries, std::vector<Entry>(std::max<size_t>(64, 2 * m_entries.size())));
    for (const Entry& e : old) {
        if (e.slot == FREE) continue;
        size_t at = home(e.id);
        while (m_entries[at].slot != FREE) at = next(at);
        m_entries[at] = e;
    }
}

void ReaderIndex::add(uint32_t input, Handle reader) {
    if (2 * (m_used + 1) > m_heads.size()) grow();
    const uint32_t link = uint32_t(m_links.size());
    m_links.push_back(Link{reader, NONE});
    chain(input, link, link);
}

void ReaderIndex::add(uint32_t input, const std::vector<Handle>& list) {
    if (list.empty()) return;
    if (2 * (m_used + 1) > m_heads.size()) grow();
    // Grown at least twofold, as pushing one at a time would: bulk adds following each other
    // (tables over inputs of their own) copy the links a logarithmic number of times.
    if (m_links.capacity() - m_links.size() < list.size())
        m_links.reserve(std::max(m_links.size() + list.size(), 2 * m_links.capacity()));
    const uint32_t first = uint32_t(m_links.size());
    // Each link leads to the next of the list, the last to none.
    for (size_t i = 0; i < list.size(); ++i)
        m_links.push_back(Link{list[i], i + 1 < list.size() ? first + uint32_t(i) + 1 : NONE});
    chain(input, first, uint32_t(m_links.size()) - 1);
}

void ReaderIndex::chain(uint32_t input, uint32_t first, uint32_t last) {
    const size_t mask = m_heads.size() - 1;
    for (size_t at = home(input);; at = (at + 1) & mask) {
        Head& h = m_heads[at];
        if (h.first == NONE) {
            h = Head{input, first, last};
            ++m_used;
            return;
        }
        if (h.input == input) {
            m_links[h.last].next = first;
            h.last = last;
            return;
        }
    }
}

void ReaderIndex::grow() {
    std::vector<Head> old = std::exchange(m_heads, std::vector<Head>(std::max<size_t>(64, 2 * m_heads.size())));
    const size_t mask = m_heads.size() - 1;
    for (const Head& h : old) {
        if (h.first == NONE) continue;
        size_t at = home(h.input);
        while (m_heads[at].first != NONE) at = (at + 1) & mask;
        m_heads[at] = h;
    }
}

void ReaderIndex::clear() {
    m_links.clear();
    std::fill(m_heads.begin(), m_heads.end(), Head{});
    m_used = 0;
}

void Graph::add_readers(uint32_t id, uint32_t slot, const Node& n) {
    each_input(n, [&](uint32_t input) { readers.add(input, Handle{id, slot}); });
}

void Graph::rebuild_readers() {
    readers.clear();
    for (uint32_t i = 0; i < slots.size(); ++i)
        if (slots[i].node) add_readers(slots[i].id, i, *slots[i].node);
    stale_readers = 0;
}

bool Graph::take_changed_again(uint64_t walk) {
    if (walk == 0 || walk != m_walked || touched_all || m_shape != m_walked_shape || touched != m_walked_from)
        return false;
    touched.clear();
    m_touched_slots.clear();
    m_answered = walk;
    return true;
}

std::vector<uint32_t> Graph::take_changed() {
    std::vector<uint32_t> out;
    m_answered = 0;
    if (std::exchange(touched_all, false)) {
        touched.clear();
        m_touched_slots.clear();
        out.reserve(ids.size());
        ids.each([&](uint32_t id, uint32_t) { out.push_back(id); });
        return out;
    }
    if (touched.empty()) return out;
    // A running animation changes the same nodes frame after frame: while no node was made or
    // dropped, the walk from them reaches what it reached the last time.
    if (take_changed_again(m_walked)) return m_walk_answer;
    m_walked_from = touched;
    m_walked_shape = m_shape;
    // Nodes are marked seen in their slots; ids without a node (dropped) in a set of their own.
    const uint64_t walk = ++walks;
    // Clearing wipes the whole table: one that a large drop grew, and that holds far fewer ids now,
    // is let go instead, so that a small walk after a large one costs what its own ids cost.
    if (m_gone.size() * 16 < m_gone.capacity())
        m_gone = IdSlots{};
    else
        m_gone.clear();
    // The slot a change was made in serves when it holds the id still.
    const bool hinted = m_touched_slots.size() == touched.size();
    const auto first_visit = [&](uint32_t id, uint32_t hint) {
        if (hint < slots.size() && slots[hint].id == id && slots[hint].node)
            return std::exchange(slots[hint].walk, walk) != walk;
        if (auto s = slot(id)) return std::exchange(slots[*s].walk, walk) != walk;
        return m_gone.try_emplace(id, 0).second;
    };
    // A breadth-first walk from the changed ids through their readers, the answer its queue: a
    // reader is marked as it is queued, its slot at hand. The lists of changes keep their room for
    // the next frame's.
    out.reserve(touched.size());
    for (size_t k = 0; k < touched.size(); ++k)
        if (first_visit(touched[k], hinted ? m_touched_slots[k] : Handle::UNKNOWN)) out.push_back(touched[k]);
    touched.clear();
    m_touched_slots.clear();
    for (size_t at = 0; at < out.size(); ++at) {
        const uint32_t id = out[at];
        readers.each(id, [&](Handle& reader) {
            auto s = find(reader);
            if (!s || slots[*s].walk == walk) return;
            if (reads(*slots[*s].node, id)) {
                slots[*s].walk = walk;
                out.push_back(reader.id);
            }
        });
    }
    m_walked = walk;
    m_walk_answer = out;
    m_answered = walk;
    return out;
}

// --- lookups ---

std::optional<uint32_t> Graph::slot(uint32_t id) const {
    const uint32_t* found = ids.find(id);
    if (!found) return std::nullopt;
    return *found;
}

std::optional<uint32_t> Graph::find_again(Handle& handle) const {
    auto found = slot(handle.id);
    handle.hint = found ? *found : Handle::UNKNOWN;
    return found;
}

Node* Graph::node_mut(uint32_t id) {
    auto s = slot(id);
    return s ? &*slots[*s].node : nullptr;
}

const Node* Graph::node(uint32_t id) const {
    auto s = slot(id);
    return s ? &*slots[*s].node : nullptr;
}

node::Value* Graph::value_node(uint32_t id) {
    Node* n = node_mut(id);
    return n ? std::get_if<node::Value>(n) : nullptr;
}

void Graph::insert(uint32_t id, Node&& n) {
    touch(id);
    ++m_shape;
    // One look-up finds the id's slot or makes its entry.
    auto [entry, fresh] = ids.try_emplace(id, 0);
    if (!fresh) {
        const uint32_t s = *entry;
        add_readers(id, s, n);
        stale_readers += input_count(*slots[s].node);
        if (stale_readers > 2 * ids.size() + 1024) {
            slots[s].node = std::move(n);
            slots[s].tick = std::numeric_limits<uint64_t>::max();
            rebuild_readers();
            return;
        }
        slots[s].node = std::move(n);
        slots[s].tick = std::numeric_limits<uint64_t>::max();
        return;
    }
    const uint32_t index = take_slot();
    add_readers(id, index, n);
    slots[index].node = std::move(n);
    slots[index].id = id;
    slots[index].tick = std::numeric_limits<uint64_t>::max();
    *entry = index;
}

uint32_t Graph::take_slot() {
    if (free.empty()) {
        slots.emplace_back();
        return uint32_t(slots.size() - 1);
    }
    const uint32_t index = free.back();
    free.pop_back();
    return index;
}

void Graph::compact() {
    // The live slots move to the front in order, in the room the table has: the nodes of a change
    // are mostly dropped together and made again by the next change, which finds the room there.
    // Only room far beyond what the live nodes need is let go.
    size_t kept = 0;
    for (Slot& s : slots) {
        if (!s.node) continue;
        if (&slots[kept] != &s) slots[kept] = std::move(s);
        ++kept;
    }
    slots.erase(slots.begin() + std::ptrdiff_t(kept), slots.end());
    if (slots.capacity() > 64 * std::max<size_t>(kept, 1024)) {
        std::vector<Slot> smaller;
        smaller.reserve(kept * 2);
        for (Slot& s : slots) smaller.push_back(std::move(s));
        slots = std::move(smaller);
    }
    free.clear();
    free.shrink_to_fit();
    ids.clear();
    for (uint32_t i = 0; i < slots.size(); ++i) *ids.try_emplace(slots[i].id, i).first = i;
    // The slots the reader index holds are found again (and kept) at the next walk.
}

uint32_t Graph::take_internal_id() {
    const uint32_t id = next_internal_id;
    next_internal_id = id == std::numeric_limits<uint32_t>::max() ? INTERNAL_IDS : id + 1;
    return id;
}

void Graph::move_internal(std::vector<Finished>& reports) {
    size_t kept = 0;
    for (size_t i = 0; i < reports.size(); ++i) {
        if (reports[i].id >= INTERNAL_IDS) {
            finished_steps.push_back({reports[i].id, reports[i].finished, 0});
            continue;
        }
        if (kept != i) reports[kept] = reports[i];
        ++kept;
    }
    reports.resize(kept);
}

// --- values ---

namespace {
// The line of a shared block's segment from `at[0]` to `at[1]`, `t` of the way: both ways a table
// of a block answers (at once, or finding its segment) say it alike.
float shared_line(const float* at, float t) { return at[0] + t * (at[1] - at[0]); }
}  // namespace

Sample Graph::too_deep() {
    uncacheable = true;
    return Sample::of(0);
}

Sample Graph::compute(uint32_t index, uint32_t depth) {
    if (slots[index].tick == ticks) return slots[index].cached;
    // The many tables made together over one range and one input, that input read already in this
    // tick and its segment found: each answers its own line of that segment at once.
    if (auto* ip = std::get_if<node::Interpolate>(&*slots[index].node);
        ip && ip->block && ip->sorted && depth < MAX_READ_DEPTH && m_found.range == ip->input_range) {
        const Handle& input = ip->input;
        if (input.hint < slots.size() && slots[input.hint].tick == ticks && slots[input.hint].id == input.id &&
            slots[input.hint].node) {
            const float v = slots[input.hint].cached.as_number();
            const size_t count = std::min(ip->input_range->size(), size_t(ip->count));
            if (count >= 2 && m_found.count == count && std::bit_cast<uint32_t>(m_found.at) == std::bit_cast<uint32_t>(v) &&
                std::holds_alternative<easing::Linear>(ip->easing)) {
                const Sample out =
                    Sample::of(shared_line(ip->block->data() + ip->first + m_found.segment, m_found.along));
                slots[index].tick = ticks;
                slots[index].cached = out;
                return out;
            }
        }
    }
    const bool outer = std::exchange(uncacheable, false);
    const uint32_t inner = depth + 1;
    Sample out = Sample::of(0);
    // Inputs are read through the slot index: reading may not add or remove slots, but a node is
    // only touched through `slots[index]` after its inputs were read.
    Node& n = *slots[index].node;
    if (auto* v = std::get_if<node::Value>(&n)) {
        out = Sample::of(v->value + v->offset);
    } else if (auto* m = std::get_if<node::Math>(&n)) {
        const float a = m->a.is_node ? read_number(m->a.node, inner) : m->a.constant;
        const float b = m->b.is_node ? read_number(m->b.node, inner) : m->b.constant;
        float r = 0;
        switch (m->op) {
        case MathOp::Add: r = a + b; break;
        case MathOp::Subtract: r = a - b; break;
        case MathOp::Multiply: r = a * b; break;
        case MathOp::Divide: r = b == 0 ? 0 : a / b; break;
        case MathOp::Modulo: r = b == 0 ? 0 : std::fmod(b + std::fmod(a, b), b); break;
        }
        out = Sample::of(r);
    } else if (auto* d = std::get_if<node::DiffClamp>(&n)) {
        const float x = read_number(d->input, inner);
        if (d->snap_state) {
            Handle watched{d->snap_state->watched};
            const float now_watched = read_number(watched, inner);
            if (now_watched == d->snap_state->watched_value) {
                if (d->has_last) d->last = x;
                if (d->snap_state->done) d->snap_state.reset();
            } else {
                // The scroll moved on: the snap is cancelled and the header follows it again.
                d->snap_state.reset();
            }
        }
        float a = d->has_last ? d->value + (x - d->last) : x;
        if (std::isnan(a)) a = d->value;
        if (a > d->max) a = d->max;
        if (a < d->min) a = d->min;
        d->value = a;
        d->has_last = true;
        d->last = x;
        out = Sample::of(a);
    } else if (auto* ip = std::get_if<node::Interpolate>(&n)) {
        const float v = read_number(ip->input, inner);
        const auto& in = *ip->input_range;
        const float* const shared = ip->block ? ip->block->data() + ip->first : nullptr;
        const size_t count = std::min(in.size(), shared ? size_t(ip->count) : output_size(ip->output));
        const auto output_at = [&](const Output& out, size_t i) {
            return shared ? Sample::of(shared[i]) : graph::output_at(out, i);
        };
        const auto segment = [&](const Output& out, size_t i, float t) {
            if (!shared) return graph::segment(out, i, t);
            return Sample::of(shared_line(shared + i, t));
        };
        // The segment whose line answers, when one does, and the part of it `v` lies at (before any
        // easing; 0 on a segment of no length).
        constexpr size_t NO_SEGMENT = std::numeric_limits<size_t>::max();
        size_t at = NO_SEGMENT;
        float along = 0;
        const auto part = [&](size_t i) {
            const float span = in[i + 1] - in[i];
            return span == 0 ? 0.0f : (v - in[i]) / span;
        };
        if (count == 0) {
            out = Sample::of(v);
        } else if (count == 1) {
            out = output_at(ip->output, 0);
        } else if (ip->sorted && std::bit_cast<uint32_t>(m_found.at) == std::bit_cast<uint32_t>(v) &&
                   m_found.range == ip->input_range && m_found.count == count) {
            // The tables made together find their segment for the input once for all (found only
            // within the range, so no extrapolation applies; the same bits, so the part is the same).
            at = m_found.segment;
            along = m_found.along;
        } else if (v < in[0]) {
            switch (ip->extrapolate_left) {
            case Extrapolate::Identity: out = Sample::of(v); break;
            case Extrapolate::Clamp: out = output_at(ip->output, 0); break;
            case Extrapolate::Extend: at = 0, along = part(0); break;
            }
        } else if (v > in[count - 1]) {
            switch (ip->extrapolate_right) {
            case Extrapolate::Identity: out = Sample::of(v); break;
            case Extrapolate::Clamp: out = output_at(ip->output, count - 1); break;
            case Extrapolate::Extend: at = count - 2, along = part(count - 2); break;
            }
        } else {
            size_t i = count - 2;
            if (ip->sorted) {
                // The first segment whose upper input is at least v.
                auto upper = std::lower_bound(in.begin() + 1, in.begin() + count, v);
                if (upper != in.begin() + count) i = size_t(upper - in.begin()) - 1;
            } else {
                for (size_t j = 0; j + 1 < count; ++j)
                    if (v <= in[j + 1]) {
                        i = j;
                        break;
                    }
            }
            at = std::min(i, count - 2);
            along = part(at);
            if (ip->sorted) m_found = {ip->input_range, count, v, at, along};
        }
        if (at != NO_SEGMENT) {
            float t = along;
            if (!std::holds_alternative<easing::Linear>(ip->easing)) {
                if (in[at + 1] - in[at] == 0)
                    t = driver::ease(ip->easing, 0);
                else if (t >= 0 && t <= 1)
                    t = driver::ease(ip->easing, t);
            }
            out = segment(ip->output, at, t);
        }
    }
    if (!uncacheable) {
        slots[index].tick = ticks;
        slots[index].cached = out;
    }
    uncacheable = outer || uncacheable;
    return out;
}

Sample Graph::eval(uint32_t id) {
    Handle h{id};
    return eval(h);
}

bool Graph::depends(uint32_t a, uint32_t b, uint32_t depth) {
    if (a == b) return true;
    if (depth >= MAX_DEPENDS_DEPTH) return false;
    const Node* n = node(a);
    if (!n) return false;
    if (const auto* m = std::get_if<node::Math>(n))
        return (m->a.is_node && depends(m->a.node.id, b, depth + 1)) ||
               (m->b.is_node && depends(m->b.node.id, b, depth + 1));
    if (const auto* d = std::get_if<node::DiffClamp>(n)) return depends(d->input.id, b, depth + 1);
    if (const auto* ip = std::get_if<node::Interpolate>(n)) return depends(ip->input.id, b, depth + 1);
    return false;
}

// --- drivers ---

void Graph::list(uint32_t id, node::Value& v) {
    if (v.listed != node::Value::NOT_LISTED) return;
    v.listed = static_cast<uint32_t>(running.size());
    running.push_back(id);
}

void Graph::unlist(uint32_t id, node::Value* v) {
    if (!v || v->listed == node::Value::NOT_LISTED) return;
    const uint32_t at = v->listed;
    v->listed = node::Value::NOT_LISTED;
    if (at >= running.size() || running[at] != id) {
        std::erase(running, id);
        return;
    }
    const uint32_t last = running.back();
    running[at] = last;
    running.pop_back();
    if (last != id)
        if (node::Value* moved = value_node(last)) moved->listed = at;
}

bool Graph::stop_node(uint32_t id, std::vector<Finished>& reports) {
    node::Value* v = value_node(id);
    if (!v || !v->running) {
        unlist(id, v);
        return false;
    }
    if (v->running->id != UNREPORTED) reports.push_back({std::nullopt, v->running->id, false});
    v->running.reset();
    v->velocity = 0;
    unlist(id, v);
    return true;
}

void Graph::set(uint32_t id, std::vector<Finished>& reports, float value) {
    ++ticks;
    node::Value* v = value_node(id);
    if (!v) return;
    stop_node(id, reports);
    move_internal(reports);
    v = value_node(id);
    v->value = value;
    v->velocity = 0;
    touch(id);
}

bool Graph::start(uint32_t id, uint32_t animation, ops::Driver d, bool from_program,
                  std::vector<Finished>& reports, double time) {
    node::Value* v = value_node(id);
    if (!v) return false;
    std::optional<double> begin;
    if (from_program) {
        begin = time;
    } else if (v->running && v->running->last) {
        // A retarget goes on from the last frame the replaced driver showed, without a gap.
        begin = v->running->last;
    }
    if (v->running && v->running->id != UNREPORTED) reports.push_back({std::nullopt, v->running->id, false});
    v->running.emplace(animation, std::move(d), v->value, v->velocity);
    v->running->start = begin;
    list(id, *v);
    return true;
}

node::Value* Graph::running_value(size_t at) {
    const uint32_t id = running[at];
    if (at >= m_running_slots.size()) m_running_slots.resize(running.size(), Handle::UNKNOWN);
    uint32_t& hint = m_running_slots[at];
    if (hint >= slots.size() || slots[hint].id != id || !slots[hint].node) {
        const uint32_t* found = ids.find(id);
        if (!found) {
            hint = Handle::UNKNOWN;
            return nullptr;
        }
        hint = *found;
    }
    return std::get_if<node::Value>(&*slots[hint].node);
}

std::pair<bool, bool> Graph::step_value(uint32_t id, node::Value* v, std::vector<Finished>& reports, double now,
                                        uint32_t slot) {
    if (!v || !v->running) return {false, true};
    const driver::Step s = v->running->step(now, &m_eased);
    const bool changed = s.value != v->value;
    v->value = s.value;
    v->velocity = s.velocity;
    if (changed) touch(id, slot);
    if (s.done) {
        const driver::Running& r = *v->running;
        if (r.id == UNREPORTED) {
        } else if (r.id < INTERNAL_IDS) {
            reports.push_back({std::nullopt, r.id, true});
        } else {
            double finish = now;
            if (const auto* t = std::get_if<ops::driver::Timing>(&r.driver); t && r.start)
                finish = std::min(now, *r.start + (std::max(double(t->duration_ms), 0.0) +
                                                   std::max(double(t->delay_ms), 0.0)) /
                                                      1000.0);
            finished_steps.push_back({r.id, true, finish});
        }
        v->running.reset();
    }
    return {changed, s.done};
}

// --- operations ---

void Graph::drop(uint32_t id, std::vector<Finished>& reports) {
    auto s = slot(id);
    if (!s) return;
    stop_node(id, reports);
    touch(id);
    ++m_shape;
    stale_readers += input_count(*slots[*s].node);
    slots[*s].node.reset();
    slots[*s].tick = std::numeric_limits<uint64_t>::max();
    ids.erase(id);
    free.push_back(*s);
    std::erase(snaps, id);
    if (4 * std::max<size_t>(ids.size(), 16) < slots.size()) compact();
    if (stale_readers > 2 * ids.size() + 1024) rebuild_readers();
}

void Graph::reserve(size_t count) {
    if (count <= free.size()) return;
    const size_t need = slots.size() + count - free.size();
    if (need > slots.capacity()) slots.reserve(std::max(need, 2 * slots.capacity()));
}

void Graph::apply(const AnimationOp& operation, const std::shared_ptr<const kiv_core::animation::AnimationOp>* owner,
                  std::vector<Finished>& reports) {
    ++ticks;
    // A node made again under an id in use ends the animation running on it, so no waiter is lost.
    auto replace = [&](uint32_t id, Node&& n) {
        if (ids.contains(id)) stop_node(id, reports);
        insert(id, std::move(n));
    };
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, op::CreateValue>) {
                replace(o.node, node::Value{std::nullopt, o.value, 0, 0});
            } else if constexpr (std::is_same_v<T, op::CreateValues>) {
                uint32_t id = o.first;
                for (const float value : o.values) {
                    replace(id, node::Value{std::nullopt, value, 0, 0});
                    id += 2;
                }
            } else if constexpr (std::is_same_v<T, op::CreateInterpolate>) {
                node::Interpolate n;
                n.output = o.output;
                n.input_range = std::make_shared<const std::vector<float>>(o.input_range);
                n.input.id = o.input;
                n.easing = o.easing;
                n.extrapolate_left = o.left;
                n.extrapolate_right = o.right;
                n.sorted = never_decreases(o.input_range);
                replace(o.node, std::move(n));
            } else if constexpr (std::is_same_v<T, op::CreateTables>) {
                const size_t n = o.input_range.size();
                const bool sorted = never_decreases(o.input_range);
                // The operations of one change mostly share one range: the same numbers, bit for bit,
                // are kept once.
                if (!m_last_range || m_last_range->size() != n ||
                    (n != 0 && std::memcmp(m_last_range->data(), o.input_range.data(), n * sizeof(float)) != 0))
                    m_last_range = std::make_shared<const std::vector<float>>(o.input_range);
                const std::shared_ptr<const std::vector<float>> range = m_last_range;
                // One list of the outputs, which every table of the operation reads its own part of:
                // the operation's own when it is held shared, a copy otherwise.
                const std::shared_ptr<const std::vector<float>> block =
                    owner ? std::shared_ptr<const std::vector<float>>(*owner, &o.outputs)
                          : std::make_shared<const std::vector<float>>(o.outputs);
                // The thousands of tables a change makes at once grow the slots once.
                reserve(o.tables.size() + o.math.size());
                Handle input{o.input};
                if (const uint32_t* at = ids.find(o.input)) input.hint = *at;
                const auto fill = [&](node::Interpolate& t, size_t k) {
                    const size_t first = std::min(k * n, o.outputs.size());
                    const size_t last = std::min((k + 1) * n, o.outputs.size());
                    t.block = block;
                    t.first = uint32_t(first);
                    t.count = uint32_t(last - first);
                    t.input_range = range;
                    t.input = input;
                    t.easing = easing::Linear{};
                    t.sorted = sorted;
                };
                // Every table reads the one input: the tables under new ids are made in their slots
                // and join its readers together, in their order, before any table made again does.
                std::vector<Handle>& joining = m_joining;
                joining.clear();
                const auto join = [&] {
                    readers.add(o.input, joining);
                    joining.clear();
                };
                for (size_t k = 0; k < o.tables.size(); ++k) {
                    const uint32_t id = o.tables[k];
                    auto [entry, fresh] = ids.try_emplace(id, 0);
                    if (!fresh) {
                        join();
                        Node made{std::in_place_type<node::Interpolate>};
                        fill(std::get<node::Interpolate>(made), k);
                        replace(id, std::move(made));
                        continue;
                    }
                    touch(id);
                    ++m_shape;
                    const uint32_t index = take_slot();
                    Slot& slot = slots[index];
                    Node& made = slot.node.emplace(std::in_place_type<node::Interpolate>);
                    fill(std::get<node::Interpolate>(made), k);
                    slot.id = id;
                    slot.tick = std::numeric_limits<uint64_t>::max();
                    *entry = index;
                    joining.push_back(Handle{id, index});
                }
                join();
                // The arithmetic over the tables finds their slots as it is made (the slots a
                // handle names are checked before they are read).
                const auto found = [&](node::Operand out) {
                    if (const uint32_t* at = out.is_node ? ids.find(out.node.id) : nullptr) out.node.hint = *at;
                    return out;
                };
                for (const op::CreateMath& m : o.math)
                    replace(m.node, node::Math{found(operand(m.a)), found(operand(m.b)), m.op});
            } else if constexpr (std::is_same_v<T, op::CreateDiffClamp>) {
                node::DiffClamp n;
                n.input.id = o.input;
                // A NaN lower bound bounds nothing below; a NaN upper bound takes the lower one when
                // that is a number and bounds nothing above otherwise, so the node always yields
                // numbers.
                constexpr float INF = std::numeric_limits<float>::infinity();
                n.min = std::isnan(o.min) ? -INF : o.min;
                if (std::isnan(o.max))
                    n.max = std::isnan(o.min) ? INF : o.min;
                else
                    n.max = std::max(n.min, o.max);
                n.snap = o.snap;
                replace(o.node, std::move(n));
            } else if constexpr (std::is_same_v<T, op::CreateMath>) {
                replace(o.node, node::Math{operand(o.a), operand(o.b), o.op});
            } else if constexpr (std::is_same_v<T, op::UpdateOutput>) {
                if (Node* n = node_mut(o.node))
                    if (auto* ip = std::get_if<node::Interpolate>(n);
                        ip && output_size(o.output) == ip->input_range->size()) {
                        ip->output = o.output;
                        ip->block.reset();
                        touch(o.node);
                    }
            } else if constexpr (std::is_same_v<T, op::SetValue>) {
                set(o.node, reports, o.value);
            } else if constexpr (std::is_same_v<T, op::StartAnimation>) {
                if (!value_node(o.node)) return;
                driver::warn_out_of_range(o.driver);
                start(o.node, o.animation, o.driver, false, reports, 0);
            } else if constexpr (std::is_same_v<T, op::StartTimings>) {
                ops::driver::Timing each = o.timing;
                bool warned = false;
                for (const auto& [id, to] : o.targets) {
                    if (!value_node(id)) continue;
                    each.to = to;
                    // One warning for the batch, of its first driver out of range: the timing is the
                    // same for every value, but any value's end may be what is out of range.
                    if (!warned && driver::out_of_range(each)) {
                        driver::warn_out_of_range(each);
                        warned = true;
                    }
                    start(id, UNREPORTED, each, false, reports, 0);
                }
            } else if constexpr (std::is_same_v<T, op::StartComposite>) {
                warn_composite(o.composite);
                std::vector<uint32_t> driven;
                o.composite.nodes(driven);
                std::vector<std::pair<uint32_t, float>> snapshot;
                for (uint32_t id : driven)
                    if (const node::Value* v = value_node(id)) snapshot.emplace_back(id, v->value);
                snapshots[o.key] = std::move(snapshot);
                programs.push_back(Program{std::nullopt, Step::make(o.composite), o.composite.frame_rate(),
                                           o.animation, o.key});
            } else if constexpr (std::is_same_v<T, op::ResetComposite>) {
                for (size_t i = 0; i < programs.size();) {
                    if (programs[i].key != o.key) {
                        ++i;
                        continue;
                    }
                    Program p = std::move(programs[i]);
                    programs.erase(programs.begin() + ptrdiff_t(i));
                    p.step.stop(*this, reports);
                    reports.push_back({std::nullopt, p.id, false});
                }
                if (auto it = snapshots.find(o.key); it != snapshots.end()) {
                    const auto saved = it->second;
                    for (const auto& [id, value] : saved) set(id, reports, value);
                }
            } else if constexpr (std::is_same_v<T, op::ReleaseComposite>) {
                snapshots.erase(o.key);
            } else if constexpr (std::is_same_v<T, op::StopNode>) {
                stop_node(o.node, reports);
            } else if constexpr (std::is_same_v<T, op::StopComposite>) {
                auto it = std::find_if(programs.begin(), programs.end(),
                                       [&](const Program& p) { return p.id == o.animation; });
                if (it == programs.end()) return;
                Program p = std::move(*it);
                programs.erase(it);
                p.step.stop(*this, reports);
                reports.push_back({std::nullopt, p.id, false});
            } else if constexpr (std::is_same_v<T, op::DropNode>) {
                drop(o.node, reports);
            } else if constexpr (std::is_same_v<T, op::DropNodes>) {
                for (const uint32_t id : o.nodes) drop(id, reports);
            } else if constexpr (std::is_same_v<T, op::SetOffset>) {
                if (node::Value* v = value_node(o.node)) {
                    v->offset = o.offset;
                    touch(o.node);
                }
            } else if constexpr (std::is_same_v<T, op::FlattenOffset>) {
                if (node::Value* v = value_node(o.node)) {
                    v->value += v->offset;
                    v->offset = 0;
                    touch(o.node);
                }
            } else if constexpr (std::is_same_v<T, op::ExtractOffset>) {
                if (node::Value* v = value_node(o.node)) {
                    v->offset += v->value;
                    v->value = 0;
                    touch(o.node);
                }
            } else if constexpr (std::is_same_v<T, op::ReadValue>) {
                reports.push_back({eval(o.node).as_number(), o.callback, true});
            }
        },
        operation);
    move_internal(reports);
}

// --- ticks ---

bool Graph::tick(std::vector<Finished>& reports, double now) {
    ++ticks;
    bool changed = false;
    m_running_slots.resize(running.size(), Handle::UNKNOWN);
    for (size_t i = 0; i < running.size();) {
        const uint32_t id = running[i];
        node::Value* v = running_value(i);
        auto [moved, done] = step_value(id, v, reports, now, v ? m_running_slots[i] : Handle::UNKNOWN);
        changed = changed || moved;
        if (!done) {
            ++i;
        } else if (v && v->listed == i) {
            unlist(id, v);
        } else {
            running[i] = running.back();
            running.pop_back();
            if (i < running.size())
                if (node::Value* moved_in = value_node(running[i])) moved_in->listed = static_cast<uint32_t>(i);
        }
    }
    if (!programs.empty()) run_programs(reports, now, changed);
    if (step_snaps(now)) changed = true;
    ++ticks;
    move_internal(reports);
    return changed;
}

void Graph::run_programs(std::vector<Finished>& reports, double now, bool& changed) {
    for (int pass = 0; pass < 16; ++pass) {
        move_internal(reports);
        std::vector<Program> current = std::move(programs);
        programs.clear();
        std::vector<Program> kept;
        kept.reserve(current.size());
        for (Program& p : current) {
            if (!p.start) p.start = now;
            const Advance a = p.step.advance(*this, reports, now, *p.start);
            if (a.outcome == Outcome::Running) {
                kept.push_back(std::move(p));
                continue;
            }
            reports.push_back({std::nullopt, p.id, a.outcome == Outcome::Finished});
        }
        // Programs started while these advanced follow the ones that go on.
        for (Program& added : programs) kept.push_back(std::move(added));
        programs = std::move(kept);

        std::vector<uint32_t> stepped = std::exchange(started, {});
        if (stepped.empty()) break;
        for (uint32_t id : stepped) {
            auto [moved, done] = step_node(id, reports, now);
            changed = changed || moved;
            if (done) unlist(id, value_node(id));
        }
    }
    move_internal(reports);
    if (programs.empty()) finished_steps.clear();
}

bool Graph::step_snaps(double now) {
    bool changed = false;
    for (size_t i = 0; i < snaps.size();) {
        Node* n = node_mut(snaps[i]);
        auto* d = n ? std::get_if<node::DiffClamp>(n) : nullptr;
        if (!d || !d->snap_state || d->snap_state->done) {
            snaps.erase(snaps.begin() + ptrdiff_t(i));
            continue;
        }
        node::Snap& s = *d->snap_state;
        if (!s.started) {
            s.started = true;
            s.start = now;
        }
        const float p = float(std::clamp((now - s.start) / SNAP_SECONDS, 0.0, 1.0));
        const float value = s.from + (s.to - s.from) * driver::ease(easing::EaseOut{}, p);
        if (value != d->value) {
            changed = true;
            touch(snaps[i]);
        }
        d->value = value;
        d->has_last = true;
        d->last = s.last_input;
        if (p >= 1.0f) {
            s.done = true;
            snaps.erase(snaps.begin() + ptrdiff_t(i));
            continue;
        }
        ++i;
    }
    return changed;
}

bool Graph::settle(uint32_t a) {
    ++ticks;
    const float watched = eval(a).as_number();
    std::vector<uint32_t> clamps;
    ids.each([&](uint32_t id, uint32_t index) {
        if (const auto* d = std::get_if<node::DiffClamp>(&*slots[index].node); d && d->snap) clamps.push_back(id);
    });
    std::sort(clamps.begin(), clamps.end());

    bool any = false;
    for (uint32_t id : clamps) {
        const float value = eval(id).as_number();
        auto& d = std::get<node::DiffClamp>(*node_mut(id));
        if (!(value > d.min && value < d.max) || !depends(d.input.id, a)) continue;
        Handle input = d.input;
        const float in = eval(input.id).as_number();
        auto& clamp = std::get<node::DiffClamp>(*node_mut(id));
        const float target =
            (in >= clamp.max && value - clamp.min >= (clamp.max - clamp.min) * 0.5f) ? clamp.max : clamp.min;
        // An open end is nowhere to snap to: the header stays where scrolling left it.
        if (!std::isfinite(target)) continue;
        clamp.snap_state = node::Snap{false, 0, value, target, a, watched, in, false};
        touch(id);
        if (std::find(snaps.begin(), snaps.end(), id) == snaps.end()) snaps.push_back(id);
        any = true;
    }
    if (!any) return false;
    const std::vector<uint32_t> moving = snaps;
    for (uint32_t id : clamps) {
        const float value = eval(id).as_number();
        auto& d = std::get<node::DiffClamp>(*node_mut(id));
        if (!(value <= d.min || value >= d.max) || !depends(d.input.id, a)) continue;
        const uint32_t input = d.input.id;
        const bool follows = std::any_of(moving.begin(), moving.end(), [&](uint32_t other) {
            return other != id && depends(input, other);
        });
        if (!follows) continue;
        const float in = eval(input).as_number();
        auto& held = std::get<node::DiffClamp>(*node_mut(id));
        held.snap_state = node::Snap{false, 0, value, value, a, watched, in, false};
        touch(id);
        if (std::find(snaps.begin(), snaps.end(), id) == snaps.end()) snaps.push_back(id);
    }
    return true;
}

// --- pacing ---

std::optional<float> Graph::frame_rate() const {
    if (!snaps.empty()) return std::nullopt;
    bool any = false;
    float best = 0;
    auto contribute = [&](std::optional<float> rate) {
        any = true;
        if (!rate || !std::isfinite(*rate) || *rate <= 0) return false;
        best = std::max(best, *rate);
        return true;
    };
    for (uint32_t id : running) {
        const Node* n = node(id);
        const auto* v = n ? std::get_if<node::Value>(n) : nullptr;
        if (!v || !v->running) continue;
        if (!contribute(ops::frame_rate_of(v->running->driver))) return std::nullopt;
    }
    for (const Program& p : programs)
        if (!contribute(p.frame_rate)) return std::nullopt;
    if (!any) return std::nullopt;
    return best;
}

std::optional<double> Graph::deadline(double now) const {
    std::optional<double> out;
    auto consider = [&](std::optional<double> t) {
        if (t && (!out || *t < *out)) out = t;
    };
    for (const Program& p : programs) {
        if (p.step.endless()) continue;
        consider(p.start ? p.step.deadline(*this, now) : std::optional<double>(now));
    }
    for (uint32_t id : running) {
        const Node* n = node(id);
        const auto* v = n ? std::get_if<node::Value>(n) : nullptr;
        if (v && v->running && v->running->id < INTERNAL_IDS) consider(v->running->deadline(now));
    }
    for (uint32_t id : snaps) {
        const Node* n = node(id);
        const auto* d = n ? std::get_if<node::DiffClamp>(n) : nullptr;
        if (d && d->snap_state && d->snap_state->started) consider(d->snap_state->start + SNAP_SECONDS);
    }
    return out;
}

}  // namespace kiv_core::animation::graph
