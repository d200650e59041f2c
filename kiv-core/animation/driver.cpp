#include "kiv-core/animation/driver.h"

#include "kiv-core/log/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace kiv_core::animation::driver {

using ops::Curve;
using ops::Driver;
using ops::EaseMode;
using ops::Easing;
using ops::StepPosition;
namespace curve = ops::curve;
namespace easing = ops::easing;

namespace {

constexpr std::string_view LOG_TARGET = "kiv_core::animation::driver";
constexpr float PI = 3.1415927f;
// Below this many units per millisecond a decay has come to rest.
constexpr double REST_PER_MS = 0.0005;
constexpr int MAX_WALLS = 16;

bool finite(float v) { return std::isfinite(v); }

float or_zero(float v) { return finite(v) ? v : 0.0f; }

// Whether an easing carries a parameter that cannot be run (it is then run linearly).
bool unrunnable(const Easing& easing) {
    if (const auto* b = std::get_if<easing::Bezier>(&easing))
        return !finite(b->x1) || !finite(b->y1) || !finite(b->x2) || !finite(b->y2);
    if (const auto* c = std::get_if<easing::Curve>(&easing)) {
        if (const auto* p = std::get_if<curve::Poly>(&c->curve)) return !finite(p->n);
        if (const auto* e = std::get_if<curve::Elastic>(&c->curve)) return !finite(e->bounciness);
        if (const auto* b = std::get_if<curve::Back>(&c->curve)) return !finite(b->s);
    }
    return false;
}

bool spring_moves(const ops::driver::Spring& s) {
    return finite(s.stiffness) && s.stiffness > 0 && finite(s.mass) && s.mass > 0 && finite(s.damping);
}

// The clamp bounds with NaN bounds ignored; absent when the clamp bounds nothing runnable.
std::optional<std::pair<float, float>> bounds_of(const std::pair<float, float>& clamp) {
    if (std::isnan(clamp.first) && std::isnan(clamp.second)) return std::nullopt;
    const float lo = std::fmin(clamp.first, clamp.second);
    const float hi = std::fmax(clamp.first, clamp.second);
    if (std::isinf(lo) && lo == hi) return std::nullopt;
    return std::make_pair(lo, hi);
}

double retention_rate(float deceleration) { return 1.0 - std::clamp(double(deceleration), 0.0, 0.999999); }

// Rust-like printing of a float, as the warnings show parameters: "1.0", "0.25", "NaN", "inf".
std::string number(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    std::string s = fmt::format("{}", v);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string optional_number(const std::optional<float>& v) {
    return v ? fmt::format("Some({})", number(*v)) : std::string("None");
}

std::string describe_curve(const Curve& c) {
    struct Name {
        std::string operator()(const curve::Quad&) const { return "Quad"; }
        std::string operator()(const curve::Cubic&) const { return "Cubic"; }
        std::string operator()(const curve::Poly& p) const { return fmt::format("Poly({})", number(p.n)); }
        std::string operator()(const curve::Sin&) const { return "Sin"; }
        std::string operator()(const curve::Circle&) const { return "Circle"; }
        std::string operator()(const curve::Exp&) const { return "Exp"; }
        std::string operator()(const curve::Elastic& e) const {
            return fmt::format("Elastic({})", number(e.bounciness));
        }
        std::string operator()(const curve::Back& b) const { return fmt::format("Back({})", number(b.s)); }
        std::string operator()(const curve::Bounce&) const { return "Bounce"; }
    };
    return std::visit(Name{}, c);
}

constexpr std::string_view MODES[] = {"In", "Out", "InOut"};
constexpr std::string_view POSITIONS[] = {"JumpStart", "JumpEnd", "JumpNone", "JumpBoth"};

// The repaired timing of a spring that cannot move: it jumps to its target on its first step.
ops::driver::Timing jump(float to, std::optional<float> frame_rate) {
    return ops::driver::Timing{to, 0, easing::Linear{}, 0, frame_rate};
}

}  // namespace

// --- easing ---

float cubic_bezier(float x1, float y1, float x2, float y2, float x) {
    x1 = std::clamp(x1, 0.0f, 1.0f);
    x2 = std::clamp(x2, 0.0f, 1.0f);
    auto bx = [&](float u) {
        const float v = 1 - u;
        return 3 * v * v * u * x1 + 3 * v * u * u * x2 + u * u * u;
    };
    auto by = [&](float u) {
        const float v = 1 - u;
        return 3 * v * v * u * y1 + 3 * v * u * u * y2 + u * u * u;
    };
    constexpr float EPS = 0.000001f;
    // Newton's method first; bisection when it meets a flat slope or runs out of evaluations.
    float u = x;
    for (int i = 0; i < 8; ++i) {
        const float error = bx(u) - x;
        if (std::fabs(error) < EPS) return by(u);
        const float v = 1 - u;
        const float slope = 3 * v * v * x1 + 6 * v * u * (x2 - x1) + 3 * u * u * (1 - x2);
        if (std::fabs(slope) < EPS) break;
        u = std::clamp(u - error / slope, 0.0f, 1.0f);
    }
    float lo = 0, hi = 1;
    u = x;
    for (int i = 0; i < 32; ++i) {
        const float at = bx(u);
        if (std::fabs(at - x) < EPS) return by(u);
        if (at < x)
            lo = u;
        else
            hi = u;
        u = (lo + hi) / 2;
    }
    return by(u);
}

float curve_in(const Curve& c, float t) {
    struct In {
        float t;
        float operator()(const curve::Quad&) const { return t * t; }
        float operator()(const curve::Cubic&) const { return t * t * t; }
        float operator()(const curve::Poly& p) const { return std::pow(t, p.n); }
        float operator()(const curve::Sin&) const { return 1 - std::cos(t * PI / 2); }
        float operator()(const curve::Circle&) const { return 1 - std::sqrt(std::max(1 - t * t, 0.0f)); }
        float operator()(const curve::Exp&) const { return std::pow(2.0f, 10 * (t - 1)); }
        float operator()(const curve::Elastic& e) const {
            const float c = std::cos(t * PI / 2);
            return 1 - std::cos(t * e.bounciness * PI) * c * c * c;
        }
        float operator()(const curve::Back& b) const { return t * t * ((b.s + 1) * t - b.s); }
        float operator()(const curve::Bounce&) const {
            constexpr float K = 7.5625f;
            if (t < 0.36363637f) return K * t * t;
            if (t < 0.72727275f) {
                const float u = t - 0.54545456f;
                return K * u * u + 0.75f;
            }
            if (t < 0.90909094f) {
                const float u = t - 0.8181818f;
                return K * u * u + 0.9375f;
            }
            const float u = t - 0.95454544f;
            return K * u * u + 0.984375f;
        }
    };
    return std::visit(In{t}, c);
}

float ease(const Easing& e, float t) {
    struct Eased {
        float t;
        float operator()(const easing::Linear&) const { return t; }
        float operator()(const easing::EaseIn&) const { return cubic_bezier(0.42f, 0, 1, 1, t); }
        float operator()(const easing::EaseOut&) const { return cubic_bezier(0, 0, 0.58f, 1, t); }
        float operator()(const easing::EaseInOut&) const { return cubic_bezier(0.42f, 0, 0.58f, 1, t); }
        float operator()(const easing::Bezier& b) const { return cubic_bezier(b.x1, b.y1, b.x2, b.y2, t); }
        float operator()(const easing::Curve& c) const {
            switch (c.mode) {
            case EaseMode::In: return curve_in(c.curve, t);
            case EaseMode::Out: return 1 - curve_in(c.curve, 1 - t);
            case EaseMode::InOut:
                if (t < 0.5f) return 0.5f * curve_in(c.curve, 2 * t);
                return 1 - 0.5f * curve_in(c.curve, 2 * (1 - t));
            }
            return t;
        }
        float operator()(const easing::Steps& s) const {
            const bool none = s.position == StepPosition::JumpNone;
            const double intervals = std::max<double>(s.count, none ? 2 : 1);
            double jumps = intervals;
            if (s.position == StepPosition::JumpBoth) jumps = intervals + 1;
            if (none) jumps = intervals - 1;
            double step = std::floor(double(t) * intervals);
            if (s.position == StepPosition::JumpStart || s.position == StepPosition::JumpBoth) step += 1;
            if (step < 0 && t >= 0) step = 0;
            if (step > jumps && t <= 1) step = jumps;
            return float(step / jumps);
        }
    };
    return std::visit(Eased{t}, e);
}

namespace {

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Whether two easings are one curve, their numbers the same bits (so that each eases alike).
bool same_curve(const Easing& a, const Easing& b) {
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<easing::Bezier>(&a)) {
        const auto& y = std::get<easing::Bezier>(b);
        return same_bits(x->x1, y.x1) && same_bits(x->y1, y.y1) && same_bits(x->x2, y.x2) && same_bits(x->y2, y.y2);
    }
    if (const auto* x = std::get_if<easing::Curve>(&a)) {
        const auto& y = std::get<easing::Curve>(b);
        if (x->mode != y.mode || x->curve.index() != y.curve.index()) return false;
        if (const auto* p = std::get_if<curve::Poly>(&x->curve)) return same_bits(p->n, std::get<curve::Poly>(y.curve).n);
        if (const auto* e = std::get_if<curve::Elastic>(&x->curve))
            return same_bits(e->bounciness, std::get<curve::Elastic>(y.curve).bounciness);
        if (const auto* k = std::get_if<curve::Back>(&x->curve)) return same_bits(k->s, std::get<curve::Back>(y.curve).s);
        return true;
    }
    if (const auto* x = std::get_if<easing::Steps>(&a)) return *x == std::get<easing::Steps>(b);
    return true;
}

}  // namespace

float EaseMemo::ease(const Easing& easing, float t) {
    const uint32_t bits = std::bit_cast<uint32_t>(t);
    if (m_kept && m_t == bits && same_curve(m_easing, easing)) return m_eased;
    m_eased = driver::ease(easing, t);
    m_easing = easing;
    m_t = bits;
    m_kept = true;
    return m_eased;
}

// --- running drivers ---

Running::Running(uint32_t id_, Driver driver_, float from_, float velocity_)
    : driver(std::move(driver_)), id(id_), from(from_), velocity(or_zero(velocity_)) {
    if (auto* t = std::get_if<ops::driver::Timing>(&driver)) {
        if (!finite(t->to)) t->to = from;
        if (std::isnan(t->duration_ms) || t->duration_ms == std::numeric_limits<float>::infinity())
            t->duration_ms = 0;
        if (std::isnan(t->delay_ms)) t->delay_ms = 0;
        if (unrunnable(t->easing)) t->easing = easing::Linear{};
    } else if (auto* s = std::get_if<ops::driver::Spring>(&driver)) {
        if (!finite(s->to)) s->to = from;
        if (!spring_moves(*s)) {
            driver = jump(s->to, s->frame_rate);
            return;
        }
        s->damping = std::max(s->damping, 0.0f);
        if (s->velocity) velocity = or_zero(*s->velocity);
    } else if (auto* d = std::get_if<ops::driver::Decay>(&driver)) {
        if (d->velocity) velocity = or_zero(*d->velocity);
        if (std::isnan(d->deceleration)) d->deceleration = 0;
        if (std::isnan(d->bounce)) d->bounce = 0;
        if (d->clamp && !bounds_of(*d->clamp)) d->clamp.reset();
    }
}

Step Running::step(double now, EaseMemo* memo) {
    if (!start) start = now;
    last = now;
    const double elapsed = std::max(now - *start, 0.0);

    if (const auto* t = std::get_if<ops::driver::Timing>(&driver)) {
        const double ms = elapsed * 1000.0 - double(t->delay_ms);
        if (ms < 0 || (ms == 0 && t->duration_ms > 0)) return {from, 0, false};
        if (ms >= double(t->duration_ms)) return {t->to, 0, true};
        const float p = float(ms / double(t->duration_ms));
        float e = memo ? memo->ease(t->easing, p) : ease(t->easing, p);
        if (!finite(e)) e = p;
        const float value = from + (t->to - from) * e;
        if (!finite(value)) return {t->to, 0, true};
        return {value, 0, false};
    }

    if (const auto* s = std::get_if<ops::driver::Spring>(&driver)) {
        const double x0 = double(from) - double(s->to);
        const double v0 = velocity;
        const double k = s->stiffness, c = s->damping, m = std::max(double(s->mass), 0.000001);
        const double w0 = std::sqrt(k / m);
        const double zeta = c / (2 * std::sqrt(k * m));
        double x, v;
        if (zeta < 1 && std::fabs(zeta - 1) >= 1e-9) {
            const double wd = w0 * std::sqrt(1 - zeta * zeta);
            const double b = (v0 + zeta * w0 * x0) / wd;
            const double e = std::exp(-zeta * w0 * elapsed);
            const double cs = std::cos(wd * elapsed), sn = std::sin(wd * elapsed);
            x = e * (x0 * cs + b * sn);
            v = e * ((wd * b - zeta * w0 * x0) * cs - (wd * x0 + zeta * w0 * b) * sn);
        } else if (std::fabs(zeta - 1) < 1e-9) {
            const double e = std::exp(-w0 * elapsed);
            const double cc = v0 + w0 * x0;
            x = e * (x0 + cc * elapsed);
            v = e * (cc - w0 * (x0 + cc * elapsed));
        } else {
            const double root = std::sqrt(zeta * zeta - 1);
            const double r1 = -w0 / (zeta + root), r2 = -w0 * (zeta + root);
            const double c1 = (v0 - r2 * x0) / (r1 - r2), c2 = x0 - c1;
            const double e1 = std::exp(r1 * elapsed), e2 = std::exp(r2 * elapsed);
            x = c1 * e1 + c2 * e2;
            v = r1 * c1 * e1 + r2 * c2 * e2;
        }
        const float xf = float(x), vf = float(v);
        const float value = s->to + xf;
        if (!finite(xf) || !finite(vf) || !finite(value)) return {s->to, 0, true};
        if (std::fabs(xf) < 0.001f && std::fabs(vf) < 0.001f) return {s->to, 0, true};
        return {value, vf, false};
    }

    auto& d = std::get<ops::driver::Decay>(driver);
    const double k = retention_rate(d.deceleration);
    // The motion of an unbounded decay from the current start, value and velocity.
    auto glide = [&](double elapsed_s) {
        const double vms = double(velocity) / 1000.0;
        const double e = std::exp(-k * elapsed_s * 1000.0);
        const double value = double(from) + vms / k * (1 - e);
        return std::make_tuple(value, vms * e * 1000.0, std::fabs(vms * e) < REST_PER_MS);
    };
    auto settle = [&](double value, double v, bool done, float lo, float hi, bool clamped) -> Step {
        float out = float(value);
        if (clamped) out = std::clamp(out, lo, hi);
        const float vf = float(v);
        if (!finite(out) || !finite(vf)) return {from, 0, true};
        return {out, vf, done};
    };
    if (!d.clamp) {
        auto [value, v, done] = glide(elapsed);
        return settle(value, v, done, 0, 0, false);
    }
    auto bounds = bounds_of(*d.clamp);
    if (!bounds) {
        auto [value, v, done] = glide(elapsed);
        return settle(value, v, done, 0, 0, false);
    }
    const auto [lo, hi] = *bounds;
    const double bounce = std::clamp(double(d.bounce), 0.0, 1.0);
    for (int wall_count = 0; wall_count < MAX_WALLS; ++wall_count) {
        if (from < lo || from > hi) {
            from = from < lo ? lo : hi;
            velocity = 0;
            return {from, 0, true};
        }
        const double elapsed_ms = std::max(now - *start, 0.0) * 1000.0;
        const double vms = double(velocity) / 1000.0;
        bool reached = false;
        double wall = 0, w = 0;
        if (vms != 0) {
            wall = vms > 0 ? hi : lo;
            const double q = k * (wall - double(from)) / vms;
            if (q < 1) {
                w = -std::log(1 - std::max(q, 0.0)) / k;
                reached = !(w > elapsed_ms) && !std::isnan(w);
            }
        }
        if (!reached) {
            auto [value, v, done] = glide(std::max(now - *start, 0.0));
            return settle(value, v, done, lo, hi, true);
        }
        const double at_wall = vms * std::exp(-k * w);
        const double next = -at_wall * bounce;
        from = float(wall);
        if (std::fabs(next) < REST_PER_MS) {
            velocity = 0;
            return {from, 0, true};
        }
        velocity = float(next * 1000.0);
        *start += w / 1000.0;
    }
    velocity = 0;
    return {from, 0, true};
}

double Running::deadline(double now) const {
    if (!start) return now;
    if (const auto* t = std::get_if<ops::driver::Timing>(&driver))
        return *start + (std::max(double(t->duration_ms), 0.0) + std::max(double(t->delay_ms), 0.0)) / 1000.0;
    if (std::holds_alternative<ops::driver::Spring>(driver)) return now + 0.1;
    const auto& d = std::get<ops::driver::Decay>(driver);
    if (d.clamp) return now + 0.1;
    const double vms = std::fabs(double(velocity) / 1000.0);
    if (vms < REST_PER_MS) return *start;
    return *start + std::log(vms / REST_PER_MS) / retention_rate(d.deceleration) / 1000.0;
}

// --- sampling ---

std::vector<float> sample_easing(const Easing& easing, uint32_t count) {
    std::vector<float> out;
    if (count == 0) return out;
    out.reserve(count);
    if (count == 1) {
        out.push_back(ease(easing, 0));
        return out;
    }
    for (uint32_t i = 0; i < count; ++i) out.push_back(ease(easing, float(i) / float(count - 1)));
    return out;
}

std::vector<float> sample_driver(const Driver& d, uint32_t count, float from, double interval) {
    warn_out_of_range(d);
    interval = std::max(interval, 0.0001);
    Running running(0, d, from, 0);
    running.start = 0.0;
    std::vector<float> out;
    for (uint32_t i = 0; i < count; ++i) {
        const Step s = running.step(double(i) * interval);
        out.push_back(s.value);
        if (s.done) break;
    }
    return out;
}

// --- warnings ---

bool out_of_range(const Driver& d) {
    if (const auto* t = std::get_if<ops::driver::Timing>(&d))
        return !finite(t->to) || std::isnan(t->duration_ms) ||
               t->duration_ms == std::numeric_limits<float>::infinity() || std::isnan(t->delay_ms) ||
               unrunnable(t->easing);
    if (const auto* s = std::get_if<ops::driver::Spring>(&d))
        return !finite(s->to) || !spring_moves(*s) || s->damping < 0 ||
               (s->velocity && !finite(*s->velocity));
    const auto& decay = std::get<ops::driver::Decay>(d);
    return (decay.velocity && !finite(*decay.velocity)) || std::isnan(decay.deceleration) ||
           std::isnan(decay.bounce) || (decay.clamp && !bounds_of(*decay.clamp));
}

void warn_out_of_range(const Driver& d) {
    if (!log::enabled(log::Level::Warn) || !out_of_range(d)) return;
    log::warn(
        LOG_TARGET,
        "animation parameters out of range ({}): replaced by ones it can run (a spring that cannot move "
        "jumps to its target)",
        describe(d));
}

std::string describe(const Easing& e) {
    struct Name {
        std::string operator()(const easing::Linear&) const { return "Linear"; }
        std::string operator()(const easing::EaseIn&) const { return "EaseIn"; }
        std::string operator()(const easing::EaseOut&) const { return "EaseOut"; }
        std::string operator()(const easing::EaseInOut&) const { return "EaseInOut"; }
        std::string operator()(const easing::Bezier& b) const {
            return fmt::format("Bezier({}, {}, {}, {})", number(b.x1), number(b.y1), number(b.x2),
                               number(b.y2));
        }
        std::string operator()(const easing::Curve& c) const {
            return fmt::format("Curve({}, {})", describe_curve(c.curve), MODES[size_t(c.mode) % 3]);
        }
        std::string operator()(const easing::Steps& s) const {
            return fmt::format("Steps({}, {})", s.count, POSITIONS[size_t(s.position) % 4]);
        }
    };
    return std::visit(Name{}, e);
}

std::string describe(const Driver& d) {
    if (const auto* t = std::get_if<ops::driver::Timing>(&d))
        return fmt::format("Timing {{ to: {}, duration_ms: {}, easing: {}, delay_ms: {}, frame_rate: {} }}",
                           number(t->to), number(t->duration_ms), describe(t->easing), number(t->delay_ms),
                           optional_number(t->frame_rate));
    if (const auto* s = std::get_if<ops::driver::Spring>(&d))
        return fmt::format(
            "Spring {{ to: {}, stiffness: {}, damping: {}, mass: {}, velocity: {}, frame_rate: {} }}",
            number(s->to), number(s->stiffness), number(s->damping), number(s->mass),
            optional_number(s->velocity), optional_number(s->frame_rate));
    const auto& decay = std::get<ops::driver::Decay>(d);
    const std::string clamp =
        decay.clamp ? fmt::format("Some(({}, {}))", number(decay.clamp->first), number(decay.clamp->second))
                    : std::string("None");
    return fmt::format("Decay {{ velocity: {}, deceleration: {}, clamp: {}, bounce: {}, frame_rate: {} }}",
                       optional_number(decay.velocity), number(decay.deceleration), clamp,
                       number(decay.bounce), optional_number(decay.frame_rate));
}

}  // namespace kiv_core::animation::driver
