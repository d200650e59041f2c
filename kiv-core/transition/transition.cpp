#include "kiv-core/transition/transition.h"

#include "kiv-core/effects/effects.h"
#include "kiv-core/element/animated/spring.h"
#include "kiv-core/text/attributed.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::transition {

namespace {

constexpr float LN_1000 = 6.907755f;
constexpr double PI = 3.14159265358979323846;

float non_negative(float v) { return v > 0 ? v : 0; }  // NaN counts as 0

float lerp(float a, float b, float t) { return a + (b - a) * t; }

uint8_t channel(double v) {
    double r = std::round(v * 255.0);  // half away from zero
    return uint8_t(std::clamp(r, 0.0, 255.0));
}

float fitted_spring(float damping_ratio, float p) {
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    float zeta = std::clamp(damping_ratio, 0.05f, 1.0f);
    if (std::isnan(zeta)) zeta = 1;
    if (zeta > 0.999f) return 1 - (1 + 9.233f * p) * std::exp(-9.233f * p);
    float omega = LN_1000 / zeta;
    float omega_d = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * p) *
                   (std::cos(omega_d * p) + (zeta * omega / omega_d) * std::sin(omega_d * p));
}

bool is_scale(transform::TransformKind kind) {
    using K = transform::TransformKind;
    return kind == K::Scale || kind == K::ScaleX || kind == K::ScaleY;
}

const std::vector<effects::BoxShadow>& shadows_of(const ViewStyle& s) {
    static const std::vector<effects::BoxShadow> none;
    return s.effects ? s.effects->box_shadows : none;
}

bool group_differs(const ViewStyle& a, const ViewStyle& b, uint8_t bit) {
    switch (bit) {
    case group::COLORS:
        return a.background_color != b.background_color || a.borders.colors != b.borders.colors ||
               a.outline_color != b.outline_color ||
               (a.tint_color && b.tint_color && *a.tint_color != *b.tint_color);
    case group::OPACITY: return a.opacity != b.opacity;
    case group::TRANSFORM: return !(a.transform == b.transform);
    case group::SHADOW: return shadows_of(a) != shadows_of(b);
    case group::SHAPE:
        return a.border_radius != b.border_radius || a.corner_radii != b.corner_radii ||
               a.borders.widths != b.borders.widths || a.outline_width != b.outline_width;
    default: return false;
    }
}

void lerp_transform(ViewStyle& out, const transform::Transform& from, const transform::Transform& to, float t) {
    if (from.count == 0 && to.count == 0) {
        out.transform = {};
        return;
    }
    const auto& kinds = from.count == 0 ? to : from;
    if (from.count != 0 && to.count != 0) {
        if (from.count != to.count) return;
        for (uint8_t i = 0; i < from.count; ++i)
            if (from.ops[i].kind != to.ops[i].kind) return;
    }
    transform::Transform result;
    for (uint8_t i = 0; i < kinds.count; ++i) {
        auto kind = kinds.ops[i].kind;
        float identity = is_scale(kind) ? 1.0f : 0.0f;
        float a = from.count ? from.ops[i].value : identity;
        float b = to.count ? to.ops[i].value : identity;
        result.push({lerp(a, b, t), kind});
    }
    out.transform = result;
}

void lerp_shadows(ViewStyle& out, const ViewStyle& from, const ViewStyle& to, float t) {
    const auto& a = shadows_of(from);
    const auto& b = shadows_of(to);
    if (a == b) return;
    std::vector<effects::BoxShadow> list;
    size_t n = std::max(a.size(), b.size());
    list.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        effects::BoxShadow x = i < a.size() ? a[i] : effects::BoxShadow{0, 0, 0, 0, Color::transparent(), b[i].inset};
        effects::BoxShadow y = i < b.size() ? b[i] : effects::BoxShadow{0, 0, 0, 0, Color::transparent(), a[i].inset};
        if (x.inset != y.inset) return;  // an inner shadow cannot turn into an outer one smoothly
        list.push_back({lerp(x.x, y.x, t), lerp(x.y, y.y, t), non_negative(lerp(x.blur, y.blur, t)),
                        lerp(x.spread, y.spread, t), lerp_color(x.color, y.color, t), x.inset});
    }
    effects::Effects rest = to.effects ? *to.effects : effects::Effects{};
    rest.box_shadows = std::move(list);
    out.effects = effects::shared(std::move(rest));
}

void lerp_shape(ViewStyle& out, const ViewStyle& from, const ViewStyle& to, float t) {
    out.border_radius = non_negative(lerp(from.border_radius, to.border_radius, t));
    for (size_t i = 0; i < 4; ++i) {
        if (from.corner_radii[i] || to.corner_radii[i]) {
            float a = from.corner_radii[i].value_or(from.border_radius);
            float b = to.corner_radii[i].value_or(to.border_radius);
            out.corner_radii[i] = non_negative(lerp(a, b, t));
        }
        out.borders.widths[i] = non_negative(lerp(from.borders.widths[i], to.borders.widths[i], t));
    }
    out.outline_width = non_negative(lerp(from.outline_width, to.outline_width, t));
}

}  // namespace

// Timing --------------------------------------------------------------------------------------------

Timing Timing::of(const ops::LayoutTransition& transition) {
    using K = ops::LayoutCurve::Kind;
    Timing t;
    t.delay = non_negative(transition.delay_ms);
    t.duration = non_negative(transition.duration_ms);
    switch (transition.curve.kind) {
    case K::Linear: t.curve = curve::Linear{}; break;
    case K::EaseIn: t.curve = curve::Bezier{0.42f, 0, 1, 1}; break;
    case K::EaseOut: t.curve = curve::Bezier{0, 0, 0.58f, 1}; break;
    case K::EaseInEaseOut:
    case K::Keyboard: t.curve = curve::Bezier{0.42f, 0, 0.58f, 1}; break;
    case K::FittedSpring: t.curve = curve::FittedSpring{transition.curve.damping_ratio}; break;
    case K::Spring:
        t.curve = curve::Spring{transition.curve.spring};
        t.duration = ops::spring_settle_ms(transition.curve.spring);
        break;
    }
    return t;
}

Timing Timing::bezier(const std::array<float, 4>& c, float delay, float duration) {
    Timing t;
    t.curve = curve::Bezier{c[0], c[1], c[2], c[3]};
    t.delay = non_negative(delay);
    t.duration = non_negative(duration);
    return t;
}

Progress Timing::at(double now) {
    if (!start) start = now;
    float e = float(now - *start) - delay;
    if (e < 0) return {Progress::Kind::Waiting, 0};
    if (duration <= 0 || e >= duration) return {Progress::Kind::Finished, 1};
    float p = e / duration;
    float shaped = std::visit(
        [&](const auto& c) -> float {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, curve::Linear>) {
                return p;
            } else if constexpr (std::is_same_v<C, curve::Bezier>) {
                return cubic_bezier(c.x1, c.y1, c.x2, c.y2, p);
            } else if constexpr (std::is_same_v<C, curve::FittedSpring>) {
                return fitted_spring(c.damping_ratio, p);
            } else {
                element::animated::Spring s;
                s.stiffness = c.spring.stiffness;
                s.damping = c.spring.damping;
                s.mass = c.spring.mass;
                return s.progress(double(p) * double(duration));
            }
        },
        curve);
    return {Progress::Kind::Running, shaped};
}

// Arithmetic ----------------------------------------------------------------------------------------

float cubic_bezier(float x1, float y1, float x2, float y2, float x) {
    if (!(x > 0)) return 0;
    if (x >= 1) return 1;
    auto sample = [](float a1, float a2, float t) {
        float u = 1 - t;
        return 3 * u * u * t * a1 + 3 * u * t * t * a2 + t * t * t;
    };
    auto slope = [](float a1, float a2, float t) {
        float u = 1 - t;
        return 3 * u * u * a1 + 6 * u * t * (a2 - a1) + 3 * t * t * (1 - a2);
    };
    constexpr float EPS = 1e-6f;
    float t = x;
    bool solved = false;
    for (int i = 0; i < 7; ++i) {
        float err = sample(x1, x2, t) - x;
        if (std::fabs(err) < EPS) {
            solved = true;
            break;
        }
        float d = slope(x1, x2, t);
        if (std::fabs(d) < EPS) break;
        t -= err / d;
        if (!(t >= 0 && t <= 1)) break;
    }
    if (solved && t >= 0 && t <= 1) return sample(y1, y2, t);
    // Newton's method strayed: bisect from scratch.
    t = x;
    float lo = 0, hi = 1;
    for (int i = 0; i < 32; ++i) {
        float v = sample(x1, x2, t);
        if (std::fabs(v - x) < EPS) break;
        if (v < x)
            lo = t;
        else
            hi = t;
        t = (lo + hi) / 2;
    }
    return sample(y1, y2, t);
}

Color lerp_color(Color a, Color b, float t) {
    if (a == b) return a;
    t = std::clamp(t, 0.0f, 1.0f);
    if (std::isnan(t)) t = 0;
    double aa = a.a() / 255.0, ab = b.a() / 255.0;
    double alpha = aa + (ab - aa) * t;
    if (alpha <= 0) return Color::transparent();
    auto mix = [&](uint8_t ca, uint8_t cb) {
        double pa = ca / 255.0 * aa, pb = cb / 255.0 * ab;
        return channel((pa + (pb - pa) * t) / alpha);
    };
    return Color::rgba(mix(a.r(), b.r()), mix(a.g(), b.g()), mix(a.b(), b.b()), channel(alpha));
}

void lerp_style(ViewStyle& out, const ViewStyle& from, const ViewStyle& to, uint8_t mask, float t) {
    if (mask & group::COLORS) {
        out.background_color = lerp_color(from.background_color, to.background_color, t);
        for (size_t i = 0; i < 4; ++i) out.borders.colors[i] = lerp_color(from.borders.colors[i], to.borders.colors[i], t);
        out.outline_color = lerp_color(from.outline_color, to.outline_color, t);
        if (from.tint_color && to.tint_color) out.tint_color = lerp_color(*from.tint_color, *to.tint_color, t);
    }
    if (mask & group::OPACITY) out.opacity = std::clamp(lerp(from.opacity, to.opacity, t), 0.0f, 1.0f);
    if (mask & group::TRANSFORM) lerp_transform(out, from.transform, to.transform, t);
    if (mask & group::SHADOW) lerp_shadows(out, from, to, t);
    if (mask & group::SHAPE) lerp_shape(out, from, to, t);
}

// Decisions -----------------------------------------------------------------------------------------

std::optional<Restyle> restyle(const ViewStyle& old_style, ViewStyle& new_style, bool reduce_motion) {
    Restyle result;
    const auto& oa = old_style.animation;
    const auto& na = new_style.animation;
    if ((!oa && !na) || (oa && na && *oa == *na))
        result.animation = Restyle::Animation::Keep;
    else if (reduce_motion || !na)
        result.animation = Restyle::Animation::Stop;
    else
        result.animation = Restyle::Animation::Start;

    const auto& settings = new_style.transition;
    bool wanted = !reduce_motion && settings && settings->delay + settings->duration > 0;
    if (wanted) {
        uint8_t mask = settings->properties;
        bool differs = false;
        for (uint8_t bit = 1; bit <= group::SHAPE && !differs; bit <<= 1)
            if (mask & bit) differs = group_differs(old_style, new_style, bit);
        // A view's first style shows at once.
        if (differs && !(old_style == ViewStyle{})) {
            StyleTrack track;
            track.to = std::make_shared<ViewStyle>(new_style);
            track.from = std::make_shared<ViewStyle>(old_style);
            track.mask = mask;
            track.timing = Timing::bezier(settings->timing, settings->delay, settings->duration);
            // The view goes on showing the old look until the first step.
            lerp_style(new_style, old_style, *track.to, mask, 0);
            result.track = std::move(track);
        }
    }
    if (!result.track && result.animation == Restyle::Animation::Keep) return std::nullopt;
    return result;
}

std::optional<Color> single_color(const text::AttributedText& text) {
    if (text.spans.empty() || !text.attachments.empty()) return std::nullopt;
    Color first = text.spans.front().style.color;
    for (const auto& span : text.spans) {
        const auto& s = span.style;
        if (s.color != first) return std::nullopt;
        if ((s.underline || s.line_through) && s.decoration_color && *s.decoration_color != s.color) return std::nullopt;
    }
    return first;
}

ColorChange recolor(const text::AttributedText& old_text, const text::AttributedText& new_text,
                    const ViewStyle& style, bool reduce_motion) {
    const auto& settings = style.transition;
    if (!settings || reduce_motion || !(settings->delay + settings->duration > 0) ||
        !(settings->properties & group::COLORS))
        return ColorChange::impossible();
    auto a = single_color(old_text);
    auto b = single_color(new_text);
    if (!a || !b) return ColorChange::impossible();
    ColorChange change;
    change.from = *a;
    change.to = *b;
    if (*a == *b) {
        change.kind = ColorChange::Kind::Same;
        return change;
    }
    change.kind = ColorChange::Kind::Start;
    change.timing = Timing::bezier(settings->timing, settings->delay, settings->duration);
    return change;
}

// Live ----------------------------------------------------------------------------------------------

void Live::reset_outputs() {
    opacity = 1, rotation = 0, scale = 1, shift = 0;
    if (presence) {
        float v = presence->current;
        if (presence->property == ops::LayoutProperty::Opacity)
            opacity = std::clamp(v, 0.0f, 1.0f);
        else
            scale = std::max(v, 0.01f);
    }
}

void Live::restyle(Restyle change, const ViewStyle& new_style) {
    style = std::move(change.track);
    switch (change.animation) {
    case Restyle::Animation::Keep: break;
    case Restyle::Animation::Stop:
        animation.reset();
        reset_outputs();
        break;
    case Restyle::Animation::Start: {
        animation.reset();
        if (const auto& a = new_style.animation) {
            AnimationTrack track;
            track.iterations = a->iterations;
            track.frame_rate = a->frame_rate;
            track.period = a->duration;
            track.delay = a->delay;
            track.curve = a->timing;
            track.kind = a->name;
            animation = track;
        }
        break;
    }
    }
}

void Live::recolor(const ColorChange& change) {
    switch (change.kind) {
    case ColorChange::Kind::Start: {
        Color from = color ? color->current : change.from;
        color = ColorTrack{change.timing, from, change.to, from};
        break;
    }
    case ColorChange::Kind::Same:
        if (color && color->to != change.to) color.reset();
        break;
    case ColorChange::Kind::Impossible: color.reset(); break;
    }
}

void Live::move_frame(Frame from, Frame to, const ops::LayoutTransition& transition) {
    frame = FrameTrack{Timing::of(transition), from, to};
}

void Live::appear(const ops::LayoutTransition& transition) {
    presence = PresenceTrack{Timing::of(transition), 0, 1, 0, transition.property};
    bool scaled = transition.property == ops::LayoutProperty::Scale;
    opacity = scaled ? 1 : 0;
    scale = scaled ? 0.01f : 1;
}

void Live::disappear(const ops::LayoutTransition& transition) {
    removing = true;
    float from = presence ? presence->current : 1;
    presence = PresenceTrack{Timing::of(transition), from, 0, from, transition.property};
}

void Live::revive() {
    removing = false;
    presence.reset();
    opacity = 1, rotation = 0, scale = 1, shift = 0;
}

uint32_t Live::step(double now, Frame& view_frame, ViewStyle& view_style) {
    uint32_t flags = 0;
    using K = Progress::Kind;
    if (frame) {
        auto p = frame->timing.at(now);
        Frame before = view_frame;
        if (p.kind == K::Running) {
            const auto &a = frame->from, &b = frame->to;
            view_frame = {lerp(a.x, b.x, p.value), lerp(a.y, b.y, p.value), non_negative(lerp(a.width, b.width, p.value)),
                          non_negative(lerp(a.height, b.height, p.value))};
        } else if (p.kind == K::Finished) {
            view_frame = frame->to;
            frame.reset();
        }
        if (before.width != view_frame.width || before.height != view_frame.height) flags |= step::RESIZED;
    }
    if (style) {
        auto p = style->timing.at(now);
        if (p.kind == K::Running) {
            lerp_style(view_style, *style->from, *style->to, style->mask, p.value);
            flags |= step::REDRAW;
        } else if (p.kind == K::Finished) {
            view_style = std::move(*style->to);
            style.reset();
            flags |= step::REDRAW;
        }
    }
    if (color) {
        auto p = color->timing.at(now);
        if (p.kind == K::Running) {
            color->current = lerp_color(color->from, color->to, p.value);
            flags |= step::REDRAW;
        } else if (p.kind == K::Finished) {
            color.reset();
            flags |= step::REDRAW;
        }
    }
    bool remove = false;
    if (presence) {
        auto p = presence->timing.at(now);
        if (p.kind == K::Running) {
            presence->current = lerp(presence->from, presence->to, p.value);
        } else if (p.kind == K::Finished) {
            presence->current = presence->to;
            presence.reset();
            remove = removing;
        }
    }
    reset_outputs();
    if (animation) {
        if (!animation->start) animation->start = now;
        float e = float(now - *animation->start) - animation->delay;
        bool ended = animation->period <= 0 ||
                     (animation->iterations && e >= animation->period * float(*animation->iterations));
        if (ended) {
            animation.reset();
        } else if (e >= 0) {
            float phase = std::fmod(e, animation->period) / animation->period;
            const auto& c = animation->curve;
            auto curve = [&](float x) { return cubic_bezier(c[0], c[1], c[2], c[3], x); };
            switch (animation->kind) {
            case effects::BuiltInAnimation::Spin: rotation = float(curve(phase) * 2 * PI); break;
            case effects::BuiltInAnimation::Ping: {
                float q = phase < 0.75f ? curve(phase / 0.75f) : 1.0f;
                scale *= 1 + q;
                opacity *= 1 - q;
                break;
            }
            case effects::BuiltInAnimation::Pulse: {
                float s = phase < 0.5f ? curve(2 * phase) : 1 - curve(2 * phase - 1);
                opacity *= 1 - 0.5f * s;
                break;
            }
            case effects::BuiltInAnimation::Bounce: {
                float s = phase < 0.5f ? 1 - cubic_bezier(0.8f, 0, 1, 1, 2 * phase)
                                       : cubic_bezier(0, 0, 0.2f, 1, 2 * phase - 1);
                shift = -0.25f * s;
                break;
            }
            }
        }
    }
    if (remove) flags |= step::REMOVE;
    if (remove || idle()) {
        flags |= step::IDLE;
        ticking = false;
    }
    return flags;
}

std::optional<double> Live::deadline(double now) const {
    std::optional<double> best;
    auto take = [&](double t) { best = best ? std::min(*best, t) : t; };
    if (frame) take(frame->timing.end(now));
    if (style) take(style->timing.end(now));
    if (color) take(color->timing.end(now));
    if (presence) take(presence->timing.end(now));
    if (animation && animation->iterations)
        take(animation->start.value_or(now) + double(non_negative(animation->delay)) +
             double(*animation->iterations) * double(non_negative(animation->period)));
    if (best) return *best + 1;
    return std::nullopt;
}

std::optional<float> Live::frame_rate() const {
    if (!animation || frame || style || color || presence) return std::nullopt;
    auto rate = animation->frame_rate;
    if (rate && std::isfinite(*rate) && *rate > 0) return rate;
    return std::nullopt;
}

}  // namespace kiv_core::transition
