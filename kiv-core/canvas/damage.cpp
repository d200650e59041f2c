#include "kiv-core/canvas/damage.h"

#include "kiv-core/text/unicode.h"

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
    float width = float(kiv_core::text::utf16_length(text)) * em * 1.2f;
    if (max_width && *max_width >= 0) width = std::min(width, *max_width);
    // Runs are drawn without regard to direction: start is left, end is right.
    float left = x;
    if (s.text_align == 1 || s.text_align == 3) left = x - width;
    if (s.text_align == 4) left = x - width / 2;
    Bounds b;
    b.add_box(s.transform, left, y - 1.5f * em, left + width, y + 1.5f * em);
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
