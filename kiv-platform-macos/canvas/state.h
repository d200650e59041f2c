#pragma once
// A canvas view's state: the drawing it shows, the current values of its animated slots, the pictures
// its images show, and what it has learnt about redrawing cheaply: a cached picture of a long static
// head (the prefix), a split that lets a short animated tail draw in a small overlay layer, and how
// often the view is drawn. Each view's state is touched by one thread at a time: the host thread,
// or, for a view that draws concurrently, one compositor worker redrawing it while the host thread
// composites the rest of the frame in `Compositor::render` (which waits for the redraw before it
// lays the view's picture).

#include "kiv-core/canvas/damage.h"
#include "kiv-core/canvas/drawing.h"
#include "kiv-core/cell/borrow_cell.h"
#include "kiv-core/time/time.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-platform-macos/canvas/bands.h"
#include "kiv-platform-macos/canvas/replay.h"
#include "kiv-platform-macos/image/fetch.h"
#include "kiv-platform-macos/image/picture.h"

#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv_platform_macos::view {
class KivView;
class SurfaceLink;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::canvas {

using kiv_core::canvas::Damage;
using kiv_core::canvas::Drawing;

// A region of a view's state one user has at a time (`BorrowFlag::Write`); a second is a
// programming error and stops with the message its borrow names.
using BorrowFlag = kiv_core::cell::Borrows;

// The cached picture of a drawing's static head and what it was made for.
struct Prefix {
    std::shared_ptr<const Drawing> drawing;
    std::shared_ptr<kiv_host::canvas::Image> layer;
    uint32_t width = 0, height = 0;  // pixels
    size_t images = 0;               // pictures loaded when it was made
};

// How a pass draws: the main layer alone (synchronous 0, asynchronous 1), the main layer of a view
// with an overlay (2), or the overlay (3).
enum class Pass : uint8_t { Main = 0, MainAsync = 1, Head = 2, Overlay = 3 };

struct CanvasState {
    // Operations before the split draw in the main layer, the rest in the overlay; none: no overlay.
    std::optional<size_t> split;
    Slots slots;
    std::vector<kiv_core::canvas::damage::State> scan_stack;
    std::vector<uint16_t> changed;
    // The slots the last change wrote and the area they covered after it, for the next change of
    // the same slots; none once the drawing changes.
    std::vector<uint16_t> last_changed;
    std::optional<Damage> last_after;
    // Whether only `globalAlpha` reads the slots the last change wrote.
    bool last_alpha_only = false;
    // What the whole drawing paints with the slots as they are, once a scan found it; none once
    // the drawing or the slots change.
    std::optional<Damage> painted;
    Images images;
    // The loads still running, by source: dropped with the source or the view, which cancels them.
    std::unordered_map<std::string, image::Load> loads;
    std::shared_ptr<const Drawing> drawing;
    // How long a head may be kept as a picture; 0 keeps none.
    size_t first_animated = 0;
    std::optional<Prefix> prefix;
    BorrowFlag prefix_borrow;
    std::optional<kiv_core::time::Instant> window_start;
    uint32_t frames = 0;
    bool busy = false;
    std::vector<kiv_core::canvas::damage::State> bounds_stack;
    BorrowFlag bounds_borrow;
    uint32_t draws_since_set = 0;
    // Set while the whole view is still to be drawn for a drawing the mounter just set, whose slots
    // hold the last drawing's values: a change of slots before that draw repaints only the area the
    // shapes go to (the scan after the change), as the whole view is drawn anyway.
    bool whole_redraw_held = false;
    // The path the cached head builds is still used after it, so its path operations are replayed.
    bool prefix_path_needed = false;
    // Whether the main layer draws asynchronously, as the last pass chose.
    bool draws_asynchronously = false;
    // How the last pass drawn in bands split the drawing.
    BandSplit band_split;
    // Where the first operation that must be drawn in a transparency layer of its own lies (a
    // `clearRect`, another composite mode): the size of the drawing when there is none.
    size_t first_layered = 0;
    // The view's cell: `set`, `set_args` and `draw` each hold it for their span.
    BorrowFlag borrow;
    // Whether the drawing draws nothing through state shared with other threads (no text, no
    // pictures), so that its view may be drawn beside others (`Layer::draws_concurrently`).
    bool concurrent = true;
    // Whether the drawing draws text, found once a drawing.
    bool text = false;

    // The overlay's rectangle in view points for a view of that size, or none for no overlay.
    std::optional<kiv_host::geometry::Rect> layer_bounds(double width, double height);
};

// Asks for a picture by source at its natural size; `done` runs later on the main thread, never
// after the returned load (when there is one) was dropped.
using ImageDone = std::function<void(tl::expected<image::Picture, std::string>)>;
using ImageLoad = std::function<std::optional<image::Load>(const std::string& source, ImageDone done)>;

// Loads through the surface's image fetching. The surface is used only while the loader is called:
// hand it to `set` and keep it no longer.
ImageLoad fetching(view::SurfaceLink& surface);

// Gives the view a fresh canvas state, dropping an earlier one.
void create(view::KivView& view);
// Shows a new drawing: drops pictures it no longer uses, starts loading those it newly names, and
// works out the prefix and overlay rules for it. Nothing happens on a view without canvas state.
void set(view::KivView& view, std::shared_ptr<const Drawing> drawing, const ImageLoad& load);
// Stores animated slot values and answers the area to redraw.
Damage set_args(view::KivView& view, const std::vector<std::pair<uint16_t, AnimatedPropValue>>& values);
// Draws the part of the canvas a pass shows. The context is set up in view points, y down; `clip`
// is its clip box; `base` is the transform the caller applied; width, height and scale are the
// layer's size in points and its pixels per point.
void draw(kiv_host::canvas::Canvas2D& context, view::KivView& view, const kiv_host::geometry::Rect& clip,
          const kiv_host::geometry::Affine& base, Pass pass, double width, double height, double scale);

// Whether the operation paints, builds a path, or (neither) only changes the drawing state.
bool is_painting(const CanvasOp& op);
bool is_path_building(const CanvasOp& op);

// The overlay split of a list of operations whose first animated one is at `fa`; none when the tail
// does not suit an overlay.
std::optional<size_t> overlay_split(const std::vector<CanvasOp>& ops, size_t fa);

}  // namespace kiv_platform_macos::canvas
