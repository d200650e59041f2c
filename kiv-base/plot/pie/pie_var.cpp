#include "kiv-base/plot/pie/pie_var.h"

#include "kiv-core/log/log.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace kiv_base::plot::pie {

namespace aops = kiv_core::animation::ops;
using kiv_core::canvas::Num;

Var Var::sub(const Var& other) const {
    if (!m_node && !other.m_node) return Var(m_value - other.m_value);
    const float settled = m_value - other.m_value;
    if (m_node && !other.m_node) return of(m_node->math(aops::MathOp::Subtract, other.m_value), settled);
    if (m_node) return of(m_node->math(aops::MathOp::Subtract, *other.m_node), settled);
    const AnimatedNode negated = other.m_node->math(aops::MathOp::Multiply, -1.0f);
    return of(negated.math(aops::MathOp::Add, m_value), settled);
}

namespace {

Var var_combine(const Var& a, const Var& b, aops::MathOp op, float settled) {
    const Var& node = a.animated() ? a : b;
    const Var& other = a.animated() ? b : a;
    if (other.animated()) return Var::of(node.node()->math(op, *other.node()), settled);
    return Var::of(node.node()->math(op, other.value()), settled);
}

std::atomic<bool> var_slots_said{false};

}  // namespace

Var operator+(const Var& a, const Var& b) {
    const float settled = a.value() + b.value();
    if (!a.animated() && !b.animated()) return Var(settled);
    return var_combine(a, b, aops::MathOp::Add, settled);
}

Var operator*(const Var& a, const Var& b) {
    const float settled = a.value() * b.value();
    if (!a.animated() && !b.animated()) return Var(settled);
    return var_combine(a, b, aops::MathOp::Multiply, settled);
}

namespace {

// The drawing number of `v`; none when it is animated and the drawing has no slot left for it.
std::optional<Num> var_num(Painter& painter, const Var& v) {
    if (!v.animated()) return Num::of(v.value());
    // A node the drawing already reads was live when it was first read, and the painter keeps it
    // since: it is read from its slot again without taking another handle on it. A node not in the
    // list takes the next slot, so the list is looked through once.
    std::vector<uint32_t>& slots = painter.drawing.slots;
    if (const auto known = std::find(slots.begin(), slots.end(), v.node()->id()); known != slots.end())
        return Num::slot(static_cast<uint16_t>(known - slots.begin()));
    // A node of a run the painter already keeps (the tables of one shape, made together) takes its
    // slot without a handle of its own: the handle kept holds the whole run.
    const kiv_core::element::reactive::Handle row = v.node()->handle();
    auto& kept = painter.kept_rows;
    const bool held = row.row != kiv_core::reactive::NO_ROW && std::find(kept.begin(), kept.end(), row) != kept.end() &&
                      row.live();
    std::optional<kiv_core::element::animated::LiveNode> live;
    if (!held && !(live = v.node()->live())) return Num::of(0.0f);
    if (slots.size() >= kiv_core::canvas::Drawing::MAX_SLOTS) return std::nullopt;
    if (live) {
        painter.live.push_back(std::move(*live));
        kept[painter.next_kept] = row;
        painter.next_kept = uint8_t((painter.next_kept + 1) % kept.size());
    }
    slots.push_back(v.node()->id());
    return Num::slot(static_cast<uint16_t>(slots.size() - 1));
}

void var_slots_warn() {
    kiv_core::log::warn("kiv_base::plot", "a chart drawing animates at most {} values; the rest show where they end",
                        kiv_core::canvas::Drawing::MAX_SLOTS);
}

}  // namespace

Num num(Painter& painter, const Var& v) {
    if (const auto n = var_num(painter, v)) return *n;
    if (!var_slots_said.exchange(true)) var_slots_warn();
    return Num::of(v.value());
}

Num num(Painter& painter, const Var& v, bool& said) {
    if (const auto n = var_num(painter, v)) return *n;
    if (!std::exchange(said, true)) var_slots_warn();
    return Num::of(v.value());
}

Painter arc_in(Painter painter, const Var& x, const Var& y, const Var& r, const Var& start, const Var& end,
               bool anticlockwise) {
    arc_into(painter, x, y, r, start, end, anticlockwise);
    return painter;
}

void arc_into(Painter& painter, const Var& x, const Var& y, const Var& r, const Var& start, const Var& end,
              bool anticlockwise) {
    namespace path = kiv_core::canvas::path;
    path::Arc arc{num(painter, x), num(painter, y), num(painter, r), num(painter, start), num(painter, end),
                  anticlockwise};
    painter.record(kiv_core::canvas::op::Path{arc});
}

Painter move_to(Painter painter, const Var& x, const Var& y) {
    kiv_core::canvas::path::MoveTo op{num(painter, x), num(painter, y)};
    return std::move(painter).path(op);
}

Painter line_to(Painter painter, const Var& x, const Var& y) {
    kiv_core::canvas::path::LineTo op{num(painter, x), num(painter, y)};
    return std::move(painter).path(op);
}

}  // namespace kiv_base::plot::pie
