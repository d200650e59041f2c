#pragma once
// The engine's length value. One record serves every length property; each style field says which
// kinds it admits (padding and border never hold `Auto`; only sizes, their minimums and maximums and
// the flex basis hold the intrinsic keywords). Percentages are stored as fractions: 50% is 0.5.

#include <cstdint>
#include <optional>

namespace kiv_layout {

enum class LengthKind : uint8_t {
    Points = 0,
    Percent = 1,
    Auto = 2,
    MinContent = 3,
    MaxContent = 4,
    FitContent = 5,
};

struct Length {
    LengthKind kind = LengthKind::Points;
    float value = 0.0f;  // points, or the fraction for `Percent`; unused otherwise

    static constexpr Length points(float v) { return {LengthKind::Points, v}; }
    static constexpr Length percent(float fraction) { return {LengthKind::Percent, fraction}; }
    static constexpr Length automatic() { return {LengthKind::Auto, 0.0f}; }
    static constexpr Length min_content() { return {LengthKind::MinContent, 0.0f}; }
    static constexpr Length max_content() { return {LengthKind::MaxContent, 0.0f}; }
    static constexpr Length fit_content() { return {LengthKind::FitContent, 0.0f}; }
    static constexpr Length zero() { return points(0.0f); }

    constexpr bool is_auto() const { return kind == LengthKind::Auto; }
    // A length that resolves without content: points, or a percentage of a known basis.
    constexpr bool is_length_or_percent() const {
        return kind == LengthKind::Points || kind == LengthKind::Percent;
    }
    constexpr bool is_intrinsic() const {
        return kind == LengthKind::MinContent || kind == LengthKind::MaxContent ||
               kind == LengthKind::FitContent;
    }

    // Points as they are; a percentage against `basis` when that is known; none for everything else.
    std::optional<float> resolve(std::optional<float> basis) const {
        if (kind == LengthKind::Points) return value;
        if (kind == LengthKind::Percent && basis) return value * *basis;
        return std::nullopt;
    }
    // As `resolve`, with zero for whatever cannot be resolved (paddings, borders, gaps).
    float resolve_or_zero(std::optional<float> basis) const { return resolve(basis).value_or(0.0f); }

    // Values compare as numbers (so 0 equals -0), except that NaN equals NaN: a style must always equal
    // a copy of itself, or every comparison of unchanged styles would report a change.
    friend bool operator==(const Length& a, const Length& b) {
        return a.kind == b.kind && (a.value == b.value || (a.value != a.value && b.value != b.value));
    }
};

}  // namespace kiv_layout
