#include "kiv-core/animation/ops.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kiv_core::animation::ops {

std::optional<float> frame_rate_of(const Driver& driver) {
    return std::visit([](const auto& d) { return d.frame_rate; }, driver);
}

namespace composite {

bool Sequence::operator==(const Sequence& o) const { return children == o.children; }
bool Parallel::operator==(const Parallel& o) const {
    return children == o.children && stop_together == o.stop_together;
}

Loop::Loop(Composite child_, std::optional<uint32_t> iterations_, bool reset_)
    : child(std::make_unique<Composite>(std::move(child_))), iterations(iterations_), reset(reset_) {}
Loop::Loop(const Loop& other)
    : child(std::make_unique<Composite>(*other.child)), iterations(other.iterations), reset(other.reset) {}
Loop& Loop::operator=(const Loop& other) {
    if (this != &other) {
        child = std::make_unique<Composite>(*other.child);
        iterations = other.iterations;
        reset = other.reset;
    }
    return *this;
}
Loop::~Loop() = default;
bool Loop::operator==(const Loop& o) const {
    return *child == *o.child && iterations == o.iterations && reset == o.reset;
}

}  // namespace composite

// Out of line: comparing the kinds instantiates every alternative's comparison.
bool Composite::operator==(const Composite& o) const { return m_kind == o.m_kind; }

void Composite::nodes(std::vector<uint32_t>& out) const {
    // The ids listed so far, kept beside the list so that each leaf costs one look-up however many
    // nodes the composite drives.
    struct Walk {
        std::vector<uint32_t>& out;
        std::unordered_set<uint32_t> seen;
        void add(uint32_t node) {
            if (seen.insert(node).second) out.push_back(node);
        }
        void walk(const Composite& c) {
            std::visit(
                [this](const auto& k) {
                    using K = std::decay_t<decltype(k)>;
                    if constexpr (std::is_same_v<K, composite::Animate>) {
                        add(k.node);
                    } else if constexpr (std::is_same_v<K, composite::Sequence> ||
                                         std::is_same_v<K, composite::Parallel>) {
                        for (const Composite& child : k.children) walk(child);
                    } else if constexpr (std::is_same_v<K, composite::Loop>) {
                        walk(*k.child);
                    }
                },
                c.kind());
        }
    };
    Walk w{out, std::unordered_set<uint32_t>(out.begin(), out.end())};
    w.walk(*this);
}

namespace {

// What the leaves below a composite ask for: no leaf yet, a rate so far, or "none" (sticky).
struct Rates {
    bool any_leaf = false;
    bool none = false;
    float best = 0;

    void leaf(std::optional<float> rate) {
        any_leaf = true;
        if (!rate || !std::isfinite(*rate) || *rate <= 0) {
            none = true;
            return;
        }
        best = std::max(best, *rate);
    }
    void walk(const Composite& c) {
        if (const auto* a = c.as<composite::Animate>()) return leaf(frame_rate_of(a->driver));
        if (const auto* s = c.as<composite::Sequence>())
            for (const Composite& child : s->children) walk(child);
        if (const auto* p = c.as<composite::Parallel>())
            for (const Composite& child : p->children) walk(child);
        if (const auto* l = c.as<composite::Loop>()) walk(*l->child);
    }
};

}  // namespace

std::optional<float> Composite::frame_rate() const {
    Rates rates;
    rates.walk(*this);
    if (!rates.any_leaf || rates.none) return std::nullopt;
    return rates.best;
}

}  // namespace kiv_core::animation::ops
