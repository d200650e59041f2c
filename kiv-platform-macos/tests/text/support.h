#pragma once
// Building attributed texts for the text engine's tests. Every test runs over the project's pinned
// fonts (DejaVu and Noto CJK), so sizes are computed from those fonts' own metrics.

#include "kiv-core/text/attributed.h"
#include "kiv-platform-macos/text/engine.h"

#include <memory>
#include <string_view>

namespace kiv_test {

// DejaVu Sans: 2048 units per em, ascender 1901, descender 483, no line gap.
inline double ascent(double size = 14) { return 1901 * size / 2048; }
inline double descent(double size = 14) { return 483 * size / 2048; }
inline double line_height(double size = 14) { return ascent(size) + descent(size); }

inline kiv_core::text::ResolvedTextStyle style(float size = 14, std::string_view family = {}) {
    kiv_core::text::ResolvedTextStyle s;
    s.font_size = size;
    if (!family.empty()) s.family = kiv_core::style::FontFamily::intern(family);
    return s;
}

inline std::shared_ptr<kiv_core::text::AttributedText> text_of(
    std::string_view text, const kiv_core::text::ResolvedTextStyle& s = style()) {
    auto t = std::make_shared<kiv_core::text::AttributedText>();
    t->push_run(text, s);
    return t;
}

// The advance of a text in DejaVu Sans at a size, as the engine shapes it.
double width_of(std::u16string_view text, double size = 14);

}  // namespace kiv_test
