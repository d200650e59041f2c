#include "kiv-core/transform/transform.h"

#include "kiv-core/css/number.h"
#include "kiv-core/css/tokens.h"
#include "kiv-core/text/white_space.h"

#include <cmath>

namespace kiv_core::transform {

using text::trim;
using Ops = std::vector<TransformOp>;

std::optional<TransformKind> parse_kind(std::string_view name) {
    struct Entry {
        std::string_view name;
        TransformKind kind;
    };
    static constexpr Entry NAMES[] = {
        {"translateX", TransformKind::TranslateX}, {"translateY", TransformKind::TranslateY},
        {"scale", TransformKind::Scale},           {"scaleX", TransformKind::ScaleX},
        {"scaleY", TransformKind::ScaleY},         {"rotate", TransformKind::Rotate},
        {"rotateZ", TransformKind::Rotate},        {"rotateX", TransformKind::RotateX},
        {"rotateY", TransformKind::RotateY},       {"skewX", TransformKind::SkewX},
        {"skewY", TransformKind::SkewY},           {"perspective", TransformKind::Perspective},
    };
    for (const auto& e : NAMES) {
        if (e.name == name) return e.kind;
    }
    return std::nullopt;
}

bool Transform::push(TransformOp op) {
    if (count >= MAX_OPS) return false;
    ops[count++] = op;
    return true;
}

bool Transform::is_identity() const {
    for (const TransformOp& op : *this) {
        bool scale = op.kind == TransformKind::Scale || op.kind == TransformKind::ScaleX ||
                     op.kind == TransformKind::ScaleY;
        if (op.value != (scale ? 1.0f : 0.0f)) return false;
    }
    return true;
}

bool Transform::has_fractions() const {
    for (const TransformOp& op : *this) {
        if (op.kind == TransformKind::TranslateXFraction || op.kind == TransformKind::TranslateYFraction) return true;
    }
    return false;
}

bool Transform::operator==(const Transform& o) const {
    if (count != o.count) return false;
    for (uint8_t i = 0; i < count; ++i) {
        if (!(ops[i] == o.ops[i])) return false;
    }
    return true;
}

std::optional<TransformOp> translation(bool y_axis, std::string_view input) {
    std::string_view t = trim(input);
    if (!t.empty() && t.back() == '%') {
        auto n = css::parse_finite_f32(trim(t.substr(0, t.size() - 1)));
        if (!n) return std::nullopt;
        return TransformOp{*n / 100.0f, y_axis ? TransformKind::TranslateYFraction : TransformKind::TranslateXFraction};
    }
    auto len = css::length(t);
    if (!len) return std::nullopt;
    return TransformOp{*len, y_axis ? TransformKind::TranslateY : TransformKind::TranslateX};
}

namespace {

bool read_function(std::string_view name, const std::vector<std::string_view>& args, Ops& out) {
    size_t n = args.size();
    auto add_angle = [&](std::string_view a, TransformKind kind) {
        auto v = css::angle(a);
        if (!v) return false;
        out.push_back({*v, kind});
        return true;
    };
    auto add_amount = [&](std::string_view a, TransformKind kind) {
        auto v = css::amount(a);
        if (!v) return false;
        out.push_back({*v, kind});
        return true;
    };
    auto add_translation = [&](std::string_view a, bool y) {
        auto op = translation(y, a);
        if (!op) return false;
        out.push_back(*op);
        return true;
    };
    if (name == "translate" && (n == 1 || n == 2)) {
        return add_translation(args[0], false) && (n == 1 || add_translation(args[1], true));
    }
    if (name == "translateX" && n == 1) return add_translation(args[0], false);
    if (name == "translateY" && n == 1) return add_translation(args[0], true);
    if (name == "scale" && n == 1) return add_amount(args[0], TransformKind::Scale);
    if (name == "scale" && n == 2) {
        return add_amount(args[0], TransformKind::ScaleX) && add_amount(args[1], TransformKind::ScaleY);
    }
    if (name == "scaleX" && n == 1) return add_amount(args[0], TransformKind::ScaleX);
    if (name == "scaleY" && n == 1) return add_amount(args[0], TransformKind::ScaleY);
    if ((name == "rotate" || name == "rotateZ") && n == 1) return add_angle(args[0], TransformKind::Rotate);
    if (name == "rotateX" && n == 1) return add_angle(args[0], TransformKind::RotateX);
    if (name == "rotateY" && n == 1) return add_angle(args[0], TransformKind::RotateY);
    if (name == "skew" && (n == 1 || n == 2)) {
        return add_angle(args[0], TransformKind::SkewX) && (n == 1 || add_angle(args[1], TransformKind::SkewY));
    }
    if (name == "skewX" && n == 1) return add_angle(args[0], TransformKind::SkewX);
    if (name == "skewY" && n == 1) return add_angle(args[0], TransformKind::SkewY);
    if (name == "perspective" && n == 1) {
        auto len = css::length(args[0]);
        if (!len) return false;
        out.push_back({*len, TransformKind::Perspective});
        return true;
    }
    return false;
}

}  // namespace

std::optional<Ops> parse_css(std::string_view input) {
    std::string_view t = trim(input);
    Ops out;
    if (t.empty() || t == "none") return out;
    while (!t.empty()) {
        size_t open = t.find('(');
        if (open == std::string_view::npos) return std::nullopt;
        size_t close = t.find(')', open);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view name = trim(t.substr(0, open));
        std::vector<std::string_view> args;
        std::string_view inside = t.substr(open + 1, close - open - 1);
        size_t start = 0;
        while (true) {
            size_t comma = inside.find(',', start);
            args.push_back(trim(inside.substr(start, comma == std::string_view::npos ? inside.npos : comma - start)));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        if (!read_function(name, args, out)) return std::nullopt;
        t = t.substr(close + 1);
        while (size_t n = text::white_space_at(t)) t.remove_prefix(n);
    }
    return out;
}

std::optional<Ops> parse_translate(std::string_view input) {
    std::string_view t = trim(input);
    Ops out;
    if (t == "none") return out;
    auto w = text::split_white_space(t);
    if (w.empty() || w.size() > 2) return std::nullopt;
    for (size_t i = 0; i < w.size(); ++i) {
        auto op = translation(i == 1, w[i]);
        if (!op) return std::nullopt;
        out.push_back(*op);
    }
    return out;
}

std::optional<Ops> parse_rotate(std::string_view input) {
    std::string_view t = trim(input);
    Ops out;
    if (t == "none") return out;
    auto w = text::split_white_space(t);
    TransformKind kind = TransformKind::Rotate;
    std::string_view value;
    if (w.size() == 1) {
        value = w[0];
    } else if (w.size() == 2) {
        if (w[0] == "x") kind = TransformKind::RotateX;
        else if (w[0] == "y") kind = TransformKind::RotateY;
        else if (w[0] == "z") kind = TransformKind::Rotate;
        else return std::nullopt;
        value = w[1];
    } else {
        return std::nullopt;
    }
    auto a = css::angle(value);
    if (!a) return std::nullopt;
    out.push_back({*a, kind});
    return out;
}

std::optional<Ops> parse_scale(std::string_view input) {
    std::string_view t = trim(input);
    Ops out;
    if (t == "none") return out;
    auto w = text::split_white_space(t);
    if (w.size() == 1) {
        auto v = css::amount(w[0]);
        if (!v) return std::nullopt;
        out.push_back({*v, TransformKind::Scale});
        return out;
    }
    if (w.size() == 2) {
        auto x = css::amount(w[0]), y = css::amount(w[1]);
        if (!x || !y) return std::nullopt;
        out.push_back({*x, TransformKind::ScaleX});
        out.push_back({*y, TransformKind::ScaleY});
        return out;
    }
    return std::nullopt;
}

Matrix Matrix::of(TransformKind kind, double v) {
    Matrix r;
    auto& m = r.m;
    double a = v * 0.017453292519943295;
    switch (kind) {
    case TransformKind::TranslateX: m[12] = v; break;
    case TransformKind::TranslateY: m[13] = v; break;
    case TransformKind::Scale: m[0] = m[5] = v; break;
    case TransformKind::ScaleX: m[0] = v; break;
    case TransformKind::ScaleY: m[5] = v; break;
    case TransformKind::Rotate:
        m[0] = std::cos(a), m[1] = std::sin(a), m[4] = -std::sin(a), m[5] = std::cos(a);
        break;
    case TransformKind::RotateX:
        m[5] = std::cos(a), m[6] = std::sin(a), m[9] = -std::sin(a), m[10] = std::cos(a);
        break;
    case TransformKind::RotateY:
        m[0] = std::cos(a), m[2] = -std::sin(a), m[8] = std::sin(a), m[10] = std::cos(a);
        break;
    case TransformKind::SkewX: m[4] = std::tan(a); break;
    case TransformKind::SkewY: m[1] = std::tan(a); break;
    case TransformKind::Perspective:
        if (v != 0.0) m[11] = -1.0 / v;
        break;
    case TransformKind::TranslateXFraction:
    case TransformKind::TranslateYFraction: break;
    }
    return r;
}

Matrix Matrix::mul(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a.m[size_t(i * 4 + k)] * b.m[size_t(k * 4 + j)];
            r.m[size_t(i * 4 + j)] = sum;
        }
    }
    return r;
}

}  // namespace kiv_core::transform
