#pragma once
// Transform operations read from the "transform", "translate", "rotate" and "scale" texts, the
// fixed-size combined list a view keeps, and 4×4 matrices of single operations for drawing.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_core::transform {

enum class TransformKind : uint8_t {
    TranslateX = 0,
    TranslateY = 1,
    Scale = 2,
    ScaleX = 3,
    ScaleY = 4,
    Rotate = 5,  // about z, degrees, clockwise on screen
    RotateX = 6,
    RotateY = 7,
    SkewX = 8,
    SkewY = 9,
    Perspective = 10,
    TranslateXFraction = 11,  // of the view's own width
    TranslateYFraction = 12,  // of the view's own height
};

// Exact, case-sensitive CSS function names; the fraction kinds have none.
std::optional<TransformKind> parse_kind(std::string_view name);

struct TransformOp {
    float value = 0.0f;
    TransformKind kind = TransformKind::TranslateX;
    bool operator==(const TransformOp&) const = default;
};

// A view's combined operations, first listed outermost; at most 16, kept inline.
struct Transform {
    static constexpr uint8_t MAX_OPS = 16;
    std::array<TransformOp, MAX_OPS> ops{};
    uint8_t count = 0;

    bool push(TransformOp op);
    const TransformOp* begin() const { return ops.data(); }
    const TransformOp* end() const { return ops.data() + count; }
    bool is_identity() const;
    bool has_fractions() const;
    bool operator==(const Transform& o) const;
};

std::optional<std::vector<TransformOp>> parse_css(std::string_view text);
std::optional<std::vector<TransformOp>> parse_translate(std::string_view text);
std::optional<std::vector<TransformOp>> parse_rotate(std::string_view text);
std::optional<std::vector<TransformOp>> parse_scale(std::string_view text);
// One translation on an axis (false x, true y): a length, or a percentage of the view's own size.
std::optional<TransformOp> translation(bool y_axis, std::string_view text);

// Row-major 4×4 for row vectors (p' = p × M): translation in the fourth row, perspective at m34.
struct Matrix {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Matrix identity() { return Matrix{}; }
    static Matrix of(TransformKind kind, double value);
    static Matrix mul(const Matrix& a, const Matrix& b);
    bool operator==(const Matrix&) const = default;
};

}  // namespace kiv_core::transform
