#pragma once
// Text-related style values shared by the style record and the attributed text: interned font
// families, font-variant feature bits, case transforms and the single text shadow.

#include "kiv-core/style/color.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kiv_core::style {

// A handle to an interned font-family name (a single family or a comma-separated list). Handles
// are 32-bit so that resolved text styles stay small and compare without string compares; two are
// equal exactly when their names are byte-for-byte equal. Names are interned in one process-wide
// table and never removed, so a handle stays valid for the life of the process on every thread.
struct FontFamily {
    uint32_t id = 0;

    // Interns `name` as given (case-sensitive, no trimming).
    static FontFamily intern(std::string_view name);
    // The interned name; a handle that was never issued is a broken invariant.
    std::shared_ptr<const std::string> name() const;

    constexpr bool operator==(const FontFamily&) const = default;
};

// Font-variant feature words, as bits of one byte.
namespace font_variant {
constexpr uint8_t SMALL_CAPS = 0x01;
constexpr uint8_t OLDSTYLE_NUMS = 0x02;
constexpr uint8_t LINING_NUMS = 0x04;
constexpr uint8_t TABULAR_NUMS = 0x08;
constexpr uint8_t PROPORTIONAL_NUMS = 0x10;
}  // namespace font_variant

enum class TextTransform : uint8_t { None = 0, Uppercase = 1, Lowercase = 2, Capitalize = 3 };

// The text with the transform applied: full Unicode case mappings without locale rules (ß becomes
// "SS", a final sigma lower-cases as ς); capitalize upper-cases the first letter or digit of every
// word and leaves the rest alone. `None` returns the text unchanged.
std::string apply_text_transform(TextTransform transform, std::string_view text);

// One shadow for a whole text. `color_given` is false when the text named no colour: the colour then
// follows the element's current colour.
struct TextShadow {
    Color color;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float blur = 0.0f;
    bool color_given = true;
    bool operator==(const TextShadow&) const = default;
};

}  // namespace kiv_core::style
