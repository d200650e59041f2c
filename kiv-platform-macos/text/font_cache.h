#pragma once
// Fonts for resolved text styles: `make_font` turns a style's family list, size, weight, slant and
// font-variant bits into a font with its cascade of fallbacks, and `FontCache` keeps the fonts one
// engine has made (up to 64, then it starts over).

#include "kiv-core/style/font_families.h"
#include "kiv-core/text/attributed.h"
#include "kiv-host/text/font.h"
#include "kiv-host/text/line.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kiv_platform_macos::text {

// The weight classes a numeric weight falls into, lightest first.
enum class WeightClass : uint8_t { UltraLight, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };

WeightClass weight_class(uint16_t weight);
// The weight a face is looked up with for a class (100 for ultra-light up to 900 for black).
uint16_t class_weight(WeightClass weight);

// The OpenType features the variant bits turn on, in bit order: smcp, onum, lnum, tnum, pnum.
std::vector<kiv_host::text::Feature> variant_features(uint8_t variant);

// One family name of a list at a size and weight: a generic class always gives a font; a named family
// gives one only when a family of exactly that name (ASCII case folded) exists.
std::optional<kiv_host::text::FontRef> listed_font(const kiv_core::style::FamilyName& name, double size,
                                                   uint16_t weight);

// The style's font size; one that is not finite counts as not given, and the default size stands.
float font_size(const kiv_core::text::ResolvedTextStyle& style);

kiv_host::text::FontRef make_font(const kiv_core::text::ResolvedTextStyle& style);

// The font of a line's first glyph run, for its cap height and x-height.
std::optional<kiv_host::text::FontRef> line_font(const kiv_host::text::Line& line);

class FontCache {
public:
    static constexpr size_t CAPACITY = 64;

    kiv_host::text::FontRef get(const kiv_core::text::ResolvedTextStyle& style);
    void clear() { m_fonts.clear(); }
    size_t size() const { return m_fonts.size(); }

private:
    struct Key {
        uint32_t size_bits;
        uint16_t weight;
        std::optional<kiv_core::style::FontFamily> family;
        bool italic;
        uint8_t variant;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    std::unordered_map<Key, kiv_host::text::FontRef, KeyHash> m_fonts;
    bool m_busy = false;
};

}  // namespace kiv_platform_macos::text
