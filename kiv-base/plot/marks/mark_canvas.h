#pragma once
// The canvas every canvas-drawing mark of a plot shares: absolutely placed over the plot with an
// overhang on every side (none in the terminal idiom), ignoring the pointer, its painter translated
// so that (0, 0) is the plot's top-left corner before the mark paints.

#include "kiv-base/plot/plot.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/host/painter.h"

#include <functional>

namespace kiv_base::plot {

using MarkPaint = std::function<kiv_core::element::host::Painter(kiv_core::element::host::Painter)>;
using MakePainter = std::function<kiv_core::element::host::Painter()>;

// How far a mark canvas overhangs the plot on each side: 8 points, 0 in the terminal idiom.
float mark_overhang();

// The mark's canvas: `make` gives the painter to start from, `paint` draws on it (re-run whenever
// what it reads changes).
ElNode mark_canvas_with(const PlotContext& context, MarkPaint paint, MakePainter make);
// The same canvas for a component standing outside any plot, which has no context to draw with.
ElNode mark_canvas_alone(MarkPaint paint, MakePainter make);
// A canvas whose overhang follows what the mark draws: ceil(overflow) + 8 points (0 in the terminal
// idiom), where `overflow` (read tracked) is how far the drawing reaches beyond the plot, capped at
// `MAX_MARK_OVERFLOW` so that a huge radius never asks for a picture larger than a window; the
// painter is shifted to match. Nothing is drawn while the plot's width or height is not above 0.
inline constexpr float MAX_MARK_OVERFLOW = 1024.0f;
ElNode mark_canvas_with(const PlotContext& context, std::function<float()> overflow, MarkPaint paint,
                        MakePainter make);
// The same canvas as a builder, for a caller that adds classes or an inline style.
kiv_core::element::host::CanvasView mark_canvas_view(const PlotContext& context, std::function<float()> overflow,
                                                     MarkPaint paint, MakePainter make);
// The same canvas, `dress` adding the mark's own classes, style and bindings to it.
using DressCanvas = std::function<void(kiv_core::element::host::CanvasView&)>;
ElNode mark_canvas_reaching(const PlotContext& context, std::function<float()> overflow, MarkPaint paint,
                            MakePainter make = {}, DressCanvas dress = {});
// The same from the framework's default painter.
ElNode mark_canvas(const PlotContext& context, MarkPaint paint);

}  // namespace kiv_base::plot
