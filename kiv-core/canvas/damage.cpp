#include "kiv-core/canvas/damage.h"

#include <algorithm>

namespace kiv_core::canvas {

namespace damage {

Bounds rect(const Affine2& t, float x, float y, float w, float h) {
    Bounds b;
    b.add_box(t, x, y, x + w, y + h);
    return b;
}

Bounds text_bounds(const State& s, std::string_view text, float x, float y, std::optional<float> max_width) {
    const float em = s.font_size;
    // No glyph is taken wider than 1.5 em; characters are counted as Unicode scalar values.
    const auto chars = std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; });
    float width = float(chars) * em * 1.5f;
    if (max_width && *max_width >= 0) width = std::min(width, *max_width);
    // Start and end reach both ways: the text's direction is not consulted.
    float left = x - width, right = x + width;
    if (s.text_align == 2) left = x;
    if (s.text_align == 3) right = x;
    if (s.text_align == 4) left = x - width / 2, right = x + width / 2;
    Bounds b;
    b.add_box(s.transform, left - em / 2, y - 1.5f * em, right + em / 2, y + 1.5f * em);
    return b;
}

}  // namespace damage

Damage Damage::unite(const Damage& a, const Damage& b) {
    if (a.kind == Kind::Everything || b.kind == Kind::Everything) return everything();
    if (a.kind == Kind::None) return b;
    if (b.kind == Kind::None) return a;
    const float x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return rect(x, y, std::max(a.x + a.width, b.x + b.width) - x, std::max(a.y + a.height, b.y + b.height) - y);
}

}  // namespace kiv_core::canvas
