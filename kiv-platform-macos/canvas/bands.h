#pragma once
// A large drawing of colour shapes replayed in bands of whole pixel columns side by side, one band
// on the calling thread and the others on worker threads. A drawing of ten thousand dots is almost
// all cairo's scan conversion, which no cheaper path reproduces pixel for pixel; spread over the
// columns it takes a fraction of the time. Each shape goes to the bands whose columns it may
// paint, found once for the drawing; each band draws its shapes whole, in the drawing's order, on
// an image of its own that spans them, and gives back its own columns. A fill or stroke in a
// colour laid "source-over" (at any opacity, of the colour or the global alpha) makes each pixel
// of what that pixel held and the shape's cover of it alone: every shape that covers a band's
// pixel is drawn over it in order there, so the bands give the picture drawing it whole gives,
// translucent shapes darkening one another where they overlap as they do drawn whole. Columns,
// not rows: the fills of shapes on rows of their own go down together (see `Replay`), and a band
// of columns keeps every row a drawing's shapes lie on.

#include "kiv-host/canvas/canvas.h"
#include "kiv-platform-macos/canvas/replay.h"

#include <memory>
#include <vector>

namespace kiv_platform_macos::canvas {

// The fewest painting operations worth splitting.
inline constexpr size_t BANDS_MIN_PAINTS = 2000;

// Whether operations [0, end) may be replayed in bands now: enough of them paint, and they hold
// nothing whose pixels depend on more than the pixels it covers, nor anything drawn through another
// thread's state: only transforms, paths, fills and strokes in colours (literal or animated), at
// any global alpha and in the plain source-over mode, without gradients, shadows, clips, text or
// pictures.
bool bands_suit(const std::vector<CanvasOp>& ops, size_t end);

// The shapes of a drawing by the columns they paint, as a split found them (see bands.cpp).
struct BandBins;

// How a view's drawing was last split: the device column each band began at, with the end (the
// band edges, in `rows` whichever way the bands run), and the shapes each drew. The next split of
// the same columns moves the bands' edges so that each has as many as the others by that count; a
// drawing whose shapes move little between frames is so spread evenly.
//
// It also keeps which bands each shape of the drawing goes to, which the next split of the same
// operations takes again while they stand where they stood: at the same matrix and columns, with
// the same values in the slots their places and sizes read (a drawing that only fades, through
// its global alpha or its colours, is binned once). A split is for one drawing at a time: whoever
// hands it a drawing in place of another calls `forget`.
struct BandBinsDrop {
    void operator()(BandBins* bins) const;
};
struct BandSplit {
    std::vector<int> rows;
    std::vector<size_t> drawn;
    // One split's own: a copy would share what it changes.
    std::unique_ptr<BandBins, BandBinsDrop> bins;

    void forget() { bins.reset(); }
};

// Replays operations [0, end) onto `context` in bands, as a `Replay` of them would draw them, when
// `bands_suit` them and the context draws straight onto an image in device pixels through a clip
// of whole pixels (of at least a few rows); false, having drawn nothing, otherwise, or when its
// shapes are so wide beside the bands that even two would each draw most of them. `split` is the
// view's last split, which this one follows and replaces.
bool replay_in_bands(kiv_host::canvas::Canvas2D& context, const std::vector<CanvasOp>& ops, size_t end,
                     const Slots& slots, const Images& images, const kiv_host::geometry::Affine& base,
                     BandSplit& split);

// The pixels [y0, y1) along one side in n bands of at least `least` each (n × least ≤ y1 - y0),
// their edges where `last` (a split of the same pixels in as many bands) puts equal counts of
// shapes in each, taking each of its bands' shapes as spread evenly over it; even bands without one.
std::vector<int> band_edges(int y0, int y1, unsigned n, int least, const BandSplit& last);

}  // namespace kiv_platform_macos::canvas
