#pragma once
// Text-related style values shared by the style record and the attributed text: interned font
// families, font-variant feature bits, case transforms and the single text shadow.

#include "kiv-core/style/color.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kiv_core::style {

// A handle to a font-family name (a single family or a comma-separated list); two are equal
// exactly when their names are byte-for-byte equal. The names a program uses are interned in one
// process-wide table and never removed, so such a handle is a 32-bit number that stays valid for
// the life of the process on every thread and compares without string compares. Names come from
// scripts and JSON styles too, so the table is bounded: once it holds `MAX_INTERNED` names, and for
// any name longer than `MAX_INTERNED_BYTES`, the handle keeps the name itself and its `id` is a
// hash of it (at or above `KEPT_BY_VALUE`), freed with the last handle.
struct FontFamily {
    static constexpr size_t MAX_INTERNED = 4096;
    static constexpr size_t MAX_INTERNED_BYTES = 256;
    static constexpr uint32_t KEPT_BY_VALUE = 0x80000000u;

    // The table index of an interned name; for a name kept by value, a hash of it with the top bit set.
    uint32_t id = 0;
    // The name of a handle that is not interned; null for interned names.
    std::shared_ptr<const std::string> kept;

    // Interns `name` as given (case-sensitive, no trimming), or keeps it by value past the bounds.
    static FontFamily intern(std::string_view name);
    // The name; a handle that was never issued is a broken invariant.
    std::shared_ptr<const std::string> name() const;

    bool operator==(const FontFamily& o) const {
        if (id != o.id) return false;
        if (!kept || !o.kept) return !kept && !o.kept;
        return kept == o.kept || *kept == *o.kept;
    }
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
