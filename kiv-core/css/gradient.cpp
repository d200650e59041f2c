#include "kiv-core/css/gradient.h"

#include "kiv-core/css/number.h"
#include "kiv-core/css/tokens.h"
#include "kiv-core/text/white_space.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::css {

using effects::Gradient;
using effects::GradientKind;
using effects::GradientStop;
using effects::RadialSize;
using geometry::DefiniteLength;
using style::Color;
using text::trim;

namespace {

constexpr float PI = 3.14159265f;

enum class Family : uint8_t { Linear, Radial, Conic };

// Finds a depth-0 "in" word (ASCII case ignored) that starts the text or follows White_Space and is
// followed by White_Space. Returns its byte offset.
std::optional<size_t> find_in_clause(std::string_view t) {
    int depth = 0;
    for (size_t i = 0; i + 2 < t.size() + 1 && i < t.size(); ++i) {
        char c = t[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (depth != 0 || i + 2 > t.size()) continue;
        if (!equals_ignore_ascii_case(t.substr(i, 2), "in")) continue;
        bool before = i == 0 || text::white_space_before_end(t.substr(0, i)) > 0;
        bool after = i + 2 < t.size() && text::white_space_at(t.substr(i + 2)) > 0;
        if (before && after) return i;
    }
    return std::nullopt;
}

struct Config {
    GradientKind kind;
    bool is_config = false;
};

Config read_direction(Family family, const std::vector<std::string_view>& w) {
    Config out;
    if (family == Family::Linear) {
        out.kind = GradientKind::linear(PI);
        if (w.empty()) {
            out.is_config = true;
            return out;
        }
        if (w[0] == "to") {
            if (w.size() < 2) return out;
            std::optional<bool> right, bottom;
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i] == "left") right = false;
                else if (w[i] == "right") right = true;
                else if (w[i] == "top") bottom = false;
                else if (w[i] == "bottom") bottom = true;
                else return out;
            }
            if (right && bottom) out.kind = GradientKind::corner(*right, *bottom);
            else if (right) out.kind = GradientKind::linear(*right ? PI / 2.0f : 3.0f * PI / 2.0f);
            else out.kind = GradientKind::linear(*bottom ? PI : 0.0f);
            out.is_config = true;
            return out;
        }
        if (auto a = angle(w[0])) {
            out.kind = GradientKind::linear(*a * DEG_TO_RAD);
            out.is_config = true;
        }
        return out;
    }
    if (family == Family::Radial) {
        out.kind = GradientKind::radial(RadialSize::FarthestCorner, false, 0.5f, 0.5f);
        if (w.empty()) {
            out.is_config = true;
            return out;
        }
        for (size_t i = 0; i < w.size(); ++i) {
            std::string_view word = w[i];
            if (word == "circle") out.kind.circle = true;
            else if (word == "ellipse") out.kind.circle = false;
            else if (word == "closest-side") out.kind.size = RadialSize::ClosestSide;
            else if (word == "closest-corner") out.kind.size = RadialSize::ClosestCorner;
            else if (word == "farthest-side") out.kind.size = RadialSize::FarthestSide;
            else if (word == "farthest-corner") out.kind.size = RadialSize::FarthestCorner;
            else if (word == "at") {
                auto p = position(std::vector<std::string_view>(w.begin() + long(i) + 1, w.end()));
                if (!p) return out;
                out.kind.cx = p->first;
                out.kind.cy = p->second;
                break;
            } else {
                if (i == 0) return out;
                break;  // radius lengths and the like are not supported; the rest is ignored
            }
        }
        out.is_config = true;
        return out;
    }
    out.kind = GradientKind::conic(0.0f, 0.5f, 0.5f);
    if (w.empty()) {
        out.is_config = true;
        return out;
    }
    if (w[0] != "from" && w[0] != "at") return out;
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i] == "from") {
            if (i + 1 >= w.size()) return out;
            auto a = angle(w[i + 1]);
            if (!a) return out;
            out.kind.angle = *a * DEG_TO_RAD;
            ++i;
        } else if (w[i] == "at") {
            auto p = position(std::vector<std::string_view>(w.begin() + long(i) + 1, w.end()));
            if (!p) return out;
            out.kind.cx = p->first;
            out.kind.cy = p->second;
            break;
        } else {
            break;
        }
    }
    out.is_config = true;
    return out;
}

std::optional<DefiniteLength> stop_position(std::string_view word, Family family) {
    word = trim(word);
    if (!word.empty() && word.back() == '%') {
        auto n = parse_finite_f32(trim(word.substr(0, word.size() - 1)));
        if (!n) return std::nullopt;
        return DefiniteLength::fraction(*n / 100.0f);
    }
    if (family == Family::Conic) {
        if (auto a = angle(word)) return DefiniteLength::fraction(*a / 360.0f);
    }
    auto len = length(word);
    if (!len) return std::nullopt;
    if (*len == 0.0f) return DefiniteLength::fraction(0.0f);
    return DefiniteLength::points(*len);
}

bool is_fraction(const GradientStop& s) {
    return s.position && s.position->kind == DefiniteLength::Kind::Fraction;
}

float position_value(const GradientStop& s) {
    return is_fraction(s) ? s.position->value : s.position->resolve(0.0f);
}

float premultiplied_error(Color mid, Color left, Color right) {
    auto pm = [](Color c, int channel) {
        float a = c.a() / 255.0f;
        switch (channel) {
        case 0: return c.r() / 255.0f * a;
        case 1: return c.g() / 255.0f * a;
        case 2: return c.b() / 255.0f * a;
        default: return a;
        }
    };
    float error = 0.0f;
    for (int ch = 0; ch < 4; ++ch) {
        float avg = (pm(left, ch) + pm(right, ch)) / 2.0f;
        error = std::max(error, std::abs(pm(mid, ch) - avg));
    }
    return error;
}

struct Segment {
    MixSpace space;
    uint8_t method;
    Color c1, c2;
    float p1, p2;
    bool fraction;
    int min_depth;
};

void subdivide(const Segment& s, Color left, Color right, int depth, float t0, float t1,
               std::vector<GradientStop>& out) {
    while (depth <= 4) {
        float m = (t0 + t1) / 2.0f;
        MixPoint point = mix_coords(s.c1, s.c2, s.space, s.method, 1.0f - m);
        Color mid = from_mix_space(point, s.space, point.alpha);
        if (depth >= s.min_depth && premultiplied_error(mid, left, right) * 255.0f <= 1.0f) return;
        subdivide(s, left, mid, depth + 1, t0, m, out);
        float at = s.p1 + m * (s.p2 - s.p1);
        out.push_back(GradientStop{s.fraction ? DefiniteLength::fraction(at) : DefiniteLength::points(at), mid});
        if (depth >= 4) return;
        t0 = m;
        left = mid;
        ++depth;
    }
}

}  // namespace

std::optional<std::pair<float, float>> position(const std::vector<std::string_view>& words) {
    float x = 0.5f, y = 0.5f;
    std::vector<float> numbers;
    for (std::string_view w : words) {
        if (w == "left") x = 0.0f;
        else if (w == "right") x = 1.0f;
        else if (w == "top") y = 0.0f;
        else if (w == "bottom") y = 1.0f;
        else if (w == "center") {
        } else if (auto a = amount(w)) {
            numbers.push_back(*a);
        } else {
            return std::nullopt;
        }
    }
    if (numbers.size() > 2) return std::nullopt;
    if (numbers.size() >= 1) x = numbers[0];
    if (numbers.size() == 2) y = numbers[1];
    return std::pair{x, y};
}

std::vector<GradientStop> interpolate_stops(std::vector<GradientStop> stops, MixSpace space, uint8_t method) {
    if (space == MixSpace::Srgb && method == NO_HUE_METHOD) return stops;
    if (stops.size() < 2) return stops;
    if (std::all_of(stops.begin(), stops.end(), [&](const GradientStop& s) { return s.color == stops[0].color; })) {
        return stops;
    }
    bool only_fractions =
        std::all_of(stops.begin(), stops.end(), [](const GradientStop& s) { return !s.position || is_fraction(s); });
    if (only_fractions) {
        if (!stops.front().position) stops.front().position = DefiniteLength::fraction(0.0f);
        if (!stops.back().position) stops.back().position = DefiniteLength::fraction(1.0f);
        float running = 0.0f;
        for (auto& s : stops) {
            if (!s.position) continue;
            running = std::max(running, s.position->value);
            s.position->value = running;
        }
        size_t i = 0;
        while (i < stops.size()) {
            if (stops[i].position) {
                ++i;
                continue;
            }
            size_t start = i;
            while (!stops[i].position) ++i;
            float p = stops[start - 1].position->value;
            float q = std::max(stops[i].position->value, p);
            size_t n = i - start;
            for (size_t k = 1; k <= n; ++k) {
                stops[start + k - 1].position = DefiniteLength::fraction(p + (q - p) * float(k) / float(n + 1));
            }
        }
    }
    int min_depth = (method != NO_HUE_METHOD || is_polar(space)) ? 2 : 0;
    std::vector<GradientStop> out;
    out.reserve(stops.size() * 4);
    for (size_t i = 0; i < stops.size(); ++i) {
        out.push_back(stops[i]);
        if (i + 1 == stops.size()) break;
        const GradientStop& a = stops[i];
        const GradientStop& b = stops[i + 1];
        if (!a.position || !b.position || is_fraction(a) != is_fraction(b)) continue;
        float p1 = position_value(a), p2 = position_value(b);
        if (!(p2 > p1) || a.color == b.color) continue;
        Segment seg{space, method, a.color, b.color, p1, p2, is_fraction(a), min_depth};
        subdivide(seg, a.color, b.color, 0, 0.0f, 1.0f, out);
    }
    return out;
}

std::optional<Gradient> gradient(std::string_view input) {
    std::string_view t = trim(input);
    size_t open = t.find('(');
    if (open == std::string_view::npos || t.back() != ')') return std::nullopt;
    std::string_view name = trim(t.substr(0, open));
    Gradient g;
    if (name.size() >= 10 && name.starts_with("repeating-")) {
        g.repeating = true;
        name.remove_prefix(10);
    }
    Family family;
    if (name == "linear-gradient") family = Family::Linear;
    else if (name == "radial-gradient") family = Family::Radial;
    else if (name == "conic-gradient") family = Family::Conic;
    else return std::nullopt;
    auto args = split_top(t.substr(open + 1, t.size() - open - 2), ',');

    std::optional<MixMethod> method;
    Config config = read_direction(family, {});
    size_t first_stop = 0;
    {
        std::string_view first = trim(args[0]);
        std::string rest(first);
        if (auto at = find_in_clause(first)) {
            auto w = words(first.substr(*at));
            size_t take = 2;
            if (w.size() >= 4) {
                std::string third = ascii_lower(w[2]);
                if ((third == "shorter" || third == "longer" || third == "increasing" || third == "decreasing") &&
                    equals_ignore_ascii_case(w[3], "hue")) {
                    take = 4;
                }
            }
            if (w.size() < 2) return std::nullopt;
            take = std::min(take, w.size());
            std::string clause;
            for (size_t i = 0; i < take; ++i) {
                if (i) clause += ' ';
                clause += w[i];
            }
            method = mix_method(clause);
            if (!method) return std::nullopt;
            std::string_view last = w[take - 1];
            size_t clause_end = size_t(last.data() + last.size() - first.data());
            rest = std::string(first.substr(0, *at)) + " " + std::string(first.substr(clause_end));
        }
        Config c = read_direction(family, words(rest));
        if (c.is_config) {
            config = c;
            first_stop = 1;
        } else if (method) {
            return std::nullopt;
        }
    }
    g.kind = config.kind;

    bool any_modern = false;
    for (size_t i = first_stop; i < args.size(); ++i) {
        auto w = words(args[i]);
        if (w.empty() || w.size() > 3) return std::nullopt;
        auto c = color(w[0]);
        if (!c) return std::nullopt;
        if (!is_legacy_color(w[0])) any_modern = true;
        if (w.size() == 1) {
            g.stops.push_back(GradientStop{std::nullopt, *c});
            continue;
        }
        for (size_t k = 1; k < w.size(); ++k) {
            auto p = stop_position(w[k], family);
            if (!p) return std::nullopt;
            g.stops.push_back(GradientStop{*p, *c});
        }
    }
    if (g.stops.empty()) return std::nullopt;
    if (g.stops.size() == 1) g.stops.push_back(g.stops[0]);
    MixMethod m = method ? *method : MixMethod{any_modern ? MixSpace::Oklab : MixSpace::Srgb, NO_HUE_METHOD};
    g.stops = interpolate_stops(std::move(g.stops), m.space, m.hue);
    return g;
}

std::optional<std::vector<Gradient>> gradients(std::string_view input) {
    std::string_view t = trim(input);
    std::vector<Gradient> out;
    if (t.empty() || t == "none") return out;
    for (std::string_view part : split_top(t, ',')) {
        auto g = gradient(part);
        if (!g) return std::nullopt;
        out.push_back(std::move(*g));
    }
    return out;
}

}  // namespace kiv_core::css
