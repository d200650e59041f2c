// Composite animations as programs: a tree of steps the graph advances every tick. Steps start
// drivers under ids of their own, learn from the graph when those end and at what exact time, and
// chain the next step from that time, so a sequence does not drift by a frame at each boundary.

#include "kiv-core/animation/graph.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::animation::graph {

using ops::Composite;
namespace composite = ops::composite;

namespace {

constexpr uint32_t MAX_REPETITIONS = 64;

// The recorded value (without offset) of every value node a composite drives.
std::vector<std::pair<uint32_t, float>> record(Graph& graph, const Composite& composite) {
    std::vector<uint32_t> driven;
    composite.nodes(driven);
    std::vector<std::pair<uint32_t, float>> out;
    for (uint32_t id : driven)
        if (const node::Value* v = graph.value_node(id)) out.emplace_back(id, v->value);
    return out;
}

}  // namespace

Step Step::make(const Composite& composite) {
    struct Make {
        Step operator()(const composite::Animate& a) const {
            return Step{step::Animate{false, 0, a.driver, a.node}};
        }
        Step operator()(const composite::Sequence& s) const {
            step::Sequence out;
            out.children.reserve(s.children.size());
            for (const Composite& c : s.children) out.children.push_back(Step::make(c));
            return Step{std::move(out)};
        }
        Step operator()(const composite::Parallel& p) const {
            step::Parallel out;
            out.children.reserve(p.children.size());
            for (const Composite& c : p.children) out.children.push_back(Step::make(c));
            out.status.resize(out.children.size());
            out.stop_together = p.stop_together;
            return Step{std::move(out)};
        }
        Step operator()(const composite::Delay& d) const {
            return Step{step::Delay{std::isnan(d.ms) ? 0.0f : d.ms, std::nullopt}};
        }
        Step operator()(const composite::Loop& l) const {
            step::Loop out;
            out.iterations = l.iterations;
            out.child = *l.child;
            out.current = std::make_unique<Step>(Step::make(*l.child));
            out.reset = l.reset;
            return Step{std::move(out)};
        }
    };
    return std::visit(Make{}, composite.kind());
}

Advance Step::advance(Graph& graph, std::vector<Finished>& reports, double now, double start) {
    if (auto* a = std::get_if<step::Animate>(&kind)) {
        if (!a->started) {
            a->started = true;
            a->internal = graph.take_internal_id();
            if (!graph.start(a->node, a->internal, a->driver, true, reports, start))
                return {Outcome::Stopped, 0};
            graph.started.push_back(a->node);
            return {Outcome::Running, 0};
        }
        auto& records = graph.finished_steps;
        auto found = std::find_if(records.begin(), records.end(),
                                  [&](const StepRecord& r) { return r.id == a->internal; });
        if (found == records.end()) return {Outcome::Running, 0};
        const StepRecord r = *found;
        *found = records.back();
        records.pop_back();
        return {r.finished ? Outcome::Finished : Outcome::Stopped, r.time};
    }
    if (auto* d = std::get_if<step::Delay>(&kind)) {
        if (!d->deadline) d->deadline = start + double(d->ms) / 1000.0;
        if (now < *d->deadline) return {Outcome::Running, 0};
        return {Outcome::Finished, *d->deadline};
    }
    if (auto* s = std::get_if<step::Sequence>(&kind)) {
        if (!s->child_start) s->child_start = start;
        while (s->current < s->children.size()) {
            const Advance a = s->children[s->current].advance(graph, reports, now, *s->child_start);
            if (a.outcome != Outcome::Finished) return a;
            ++s->current;
            s->child_start = a.time;
        }
        return {Outcome::Finished, *s->child_start};
    }
    if (auto* p = std::get_if<step::Parallel>(&kind)) {
        if (!p->start) p->start = start;
        bool stopped = false;
        for (size_t i = 0; i < p->children.size(); ++i) {
            if (p->status[i].status != Outcome::Running) continue;
            const Advance a = p->children[i].advance(graph, reports, now, *p->start);
            p->status[i] = {a.outcome, a.time};
            if (a.outcome == Outcome::Stopped) stopped = true;
        }
        if (stopped && p->stop_together)
            for (size_t i = 0; i < p->children.size(); ++i)
                if (p->status[i].status == Outcome::Running) {
                    p->children[i].stop(graph, reports);
                    p->status[i].status = Outcome::Stopped;
                }
        bool all_finished = true;
        double latest = *p->start;
        for (const step::Child& c : p->status) {
            if (c.status == Outcome::Running) return {Outcome::Running, 0};
            if (c.status == Outcome::Stopped) all_finished = false;
            latest = std::max(latest, c.time);
        }
        if (!all_finished) return {Outcome::Stopped, 0};
        return {Outcome::Finished, latest};
    }
    auto& l = std::get<step::Loop>(kind);
    if (!l.start) l.start = start;
    if (l.reset && !l.snapshot) l.snapshot = record(graph, l.child);
    for (uint32_t round = 0; round < MAX_REPETITIONS; ++round) {
        const Advance a = l.current->advance(graph, reports, now, *l.start);
        if (a.outcome != Outcome::Finished) return a;
        ++l.count;
        if (l.iterations && l.count >= *l.iterations) return {Outcome::Finished, a.time};
        if (l.reset && l.snapshot)
            for (const auto& [id, value] : *l.snapshot) graph.set(id, reports, value);
        *l.current = Step::make(l.child);
        l.start = a.time;
    }
    return {Outcome::Running, 0};
}

void Step::stop(Graph& graph, std::vector<Finished>& reports) {
    if (auto* a = std::get_if<step::Animate>(&kind)) {
        if (!a->started) return;
        node::Value* v = graph.value_node(a->node);
        if (!v || !v->running || v->running->id != a->internal) return;
        graph.stop_node(a->node, reports);
        return;
    }
    if (auto* s = std::get_if<step::Sequence>(&kind)) {
        if (s->current < s->children.size()) s->children[s->current].stop(graph, reports);
        return;
    }
    if (auto* p = std::get_if<step::Parallel>(&kind)) {
        for (size_t i = 0; i < p->children.size(); ++i)
            if (p->status[i].status == Outcome::Running) p->children[i].stop(graph, reports);
        return;
    }
    if (auto* l = std::get_if<step::Loop>(&kind)) l->current->stop(graph, reports);
}

bool Step::endless() const {
    if (const auto* l = std::get_if<step::Loop>(&kind)) return !l->iterations || l->current->endless();
    if (const auto* s = std::get_if<step::Sequence>(&kind))
        return s->current < s->children.size() && s->children[s->current].endless();
    if (const auto* p = std::get_if<step::Parallel>(&kind)) {
        bool any = false;
        for (size_t i = 0; i < p->children.size(); ++i) {
            if (p->status[i].status != Outcome::Running) continue;
            if (!p->children[i].endless()) return false;
            any = true;
        }
        return any;
    }
    return false;
}

std::optional<double> Step::deadline(const Graph& graph, double now) const {
    if (const auto* a = std::get_if<step::Animate>(&kind)) {
        if (!a->started) return now;
        const Node* n = graph.node(a->node);
        const auto* v = n ? std::get_if<node::Value>(n) : nullptr;
        if (!v || !v->running || v->running->id != a->internal) return std::nullopt;
        return v->running->deadline(now);
    }
    if (const auto* d = std::get_if<step::Delay>(&kind)) return d->deadline ? *d->deadline : now;
    if (const auto* s = std::get_if<step::Sequence>(&kind)) {
        if (s->current >= s->children.size()) return now;
        return s->children[s->current].deadline(graph, now);
    }
    if (const auto* l = std::get_if<step::Loop>(&kind)) return l->current->deadline(graph, now);
    const auto& p = std::get<step::Parallel>(kind);
    std::optional<double> out;
    for (size_t i = 0; i < p.children.size(); ++i) {
        if (p.status[i].status != Outcome::Running) continue;
        auto t = p.children[i].deadline(graph, now);
        if (t && (!out || *t < *out)) out = t;
    }
    return out;
}

}  // namespace kiv_core::animation::graph
