#pragma once
// Drawing a node's laid-out text: span backgrounds, the selection or area highlight, the glyphs of every
// laid line coloured per span, underlines in their own colours and the decoration lines (custom
// underlines, line-throughs), under the text's shadow and the view's tint. The lines drawn are the
// lines the engine's layout measured.

#include "kiv-core/mount/item.h"
#include "kiv-core/text/attributed.h"
#include "kiv-host/canvas/canvas.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_platform_macos::view {
class KivView;
struct ViewState;
struct DrawnText;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::text {

class CoreTextLayout;

// Replaces the view's drawn text, carrying over the area highlight (same text bytes only) and the
// selection state, then restyles the view. Does not redraw.
void set(view::KivView& view, std::shared_ptr<const kiv_core::text::AttributedText> text,
         kiv_core::text::TextLayout layout, kiv_core::mount::FrameRect frame,
         kiv_core::mount::ResourceLoader loader = nullptr);

// Whether the view already draws exactly this: the same text and layout objects, the same frame but
// for its width, and no highlight showing.
bool draws_the_same(const view::KivView& view, const std::shared_ptr<const kiv_core::text::AttributedText>& text,
                    const kiv_core::text::TextLayout& layout, kiv_core::mount::FrameRect frame);

// Paints the view's drawn text with the canvas origin at the view's top-left; records `overflows`.
void draw(kiv_host::canvas::Canvas2D& canvas, view::ViewState& state, float layer_width, float layer_height);

// The layout drawing uses: the engine's when it is ours, else one made here on first use.
const CoreTextLayout* drawn_layout(const view::DrawnText& drawn);
// The handle of that layout (null when there is none).
const kiv_core::text::TextLayout* drawn_handle(const view::DrawnText& drawn);

// Strokes one decoration line of `width` from (x, y) (y downwards) in a decoration style (0 solid,
// 1 double, 2 dotted, 3 dashed, 4 wavy).
void stroke_decoration(kiv_host::canvas::Canvas2D& canvas, kiv_core::style::Color color, int style, double x, double y,
                       double width, double thickness);

// One glyph run's share of a line's background.
struct LinePiece {
    std::optional<kiv_core::text::SpanBackground> background;
    float x = 0;
    float width = 0;
    float ascent = 0;
    float descent = 0;
};

// A rounded background box: adjacent pieces with the same background joined.
struct BackgroundBox {
    kiv_core::text::SpanBackground background;
    float left = 0;
    float right = 0;
    float ascent = 0;
    float descent = 0;
};

// Joins pieces sorted by x: a piece with the open box's background extends it, another background opens
// a new box, a piece without background closes the open one.
std::vector<BackgroundBox> join(const std::vector<LinePiece>& pieces);

// The highlight colour: the selection colour (or the system blue) with its alpha scaled by 0.3.
kiv_core::style::Color highlight_color(const kiv_core::text::AttributedText& text);

// Waviness of a wavy decoration: the period and the number of segments of a line `width` long.
std::pair<double, int> wave_shape(double width, double thickness);

}  // namespace kiv_platform_macos::text
