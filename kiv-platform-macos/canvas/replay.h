#pragma once
// Replays a canvas element's recorded operations into a 2D drawing context, keeping the drawing state
// of the web canvas model (paints, line settings, transform, shadow, font, the save stack and the
// current path). One replay serves one drawing pass and is dropped at its end. Main thread only.

#include "kiv-core/canvas/damage.h"
#include "kiv-core/canvas/drawing.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-platform-macos/canvas/rect_fill.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_platform_macos::canvas {

using kiv_core::canvas::AnimatedPropValue;
using kiv_core::canvas::CanvasOp;
using kiv_core::canvas::Num;
using kiv_core::canvas::Paint;
using kiv_core::canvas::PathOp;

// The current value of each animated slot, by slot number; empty until a value is written.
using Slots = std::vector<std::optional<AnimatedPropValue>>;
// The pictures a drawing's images show, by source; null while the picture loads.
using Images = std::unordered_map<std::string, kiv_host::canvas::ImageRef>;

// A number argument's value: a literal, or the slot's number (0 for a slot past the end, an empty
// slot or one holding a colour).
float resolve(const Num& n, const Slots& slots);

class Replay {
public:
    // `base` is the transform the pass applied to the context before the replay, relative to the
    // context's own space; shadows, which the canvas transform does not scale, follow it.
    Replay(kiv_host::canvas::Canvas2D& context, const Slots& slots, const Images& images,
           const kiv_host::geometry::Affine& base = {});
    // Returns the context to the state it was handed over in, undoing saves the drawing left open.
    ~Replay();
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    void op(const CanvasOp& op);
    // The shapes painted so far.
    size_t drawn() const { return m_painted; }

private:
    struct State {
        Paint fill;
        Paint stroke;
        std::shared_ptr<const std::string> family;
        float font_size = 10;
        uint16_t font_weight = 400;
        uint8_t font_variant = 0;
        uint8_t font_style = 0;
        std::shared_ptr<const std::vector<float>> line_dash;
        double line_width = 1;
        double miter_limit = 10;
        double line_dash_offset = 0;
        double global_alpha = 1;
        double shadow_blur = 0;
        double shadow_x = 0, shadow_y = 0;
        uint32_t shadow_color = 0;
        kiv_host::geometry::Affine transform;
        kiv_core::canvas::LineCap line_cap = kiv_core::canvas::LineCap::Butt;
        kiv_core::canvas::LineJoin line_join = kiv_core::canvas::LineJoin::Miter;
        kiv_core::canvas::CanvasTextAlign text_align = kiv_core::canvas::CanvasTextAlign::Start;
        kiv_core::canvas::CanvasTextBaseline text_baseline = kiv_core::canvas::CanvasTextBaseline::Alphabetic;
        kiv_core::canvas::Composite composite = kiv_core::canvas::Composite::SourceOver;
        uint8_t font_variant_numeric = 0;
    };
    // A saved state, and whether the context was saved with it: only a clip needs the context's own
    // save, so a drawing that saves around each of its shapes without clipping makes none.
    struct Level {
        State state;
        bool saved = false;
    };
    enum class Mode : uint8_t { Fill = 0, EvenOdd = 1, Stroke = 2 };

    float num(const Num& n) const { return resolve(n, m_slots); }
    void add_path_op(kiv_host::canvas::Path& path, const PathOp& op, const kiv_host::geometry::Affine& t) const;
    kiv_host::canvas::Path own_path(const std::vector<PathOp>& ops) const;
    // The rectangle's path, in storage the next rectangle reuses.
    const kiv_host::canvas::Path& rect_path(const Num& x, const Num& y, const Num& w, const Num& h);
    void paint(const kiv_host::canvas::Path& path, Mode mode);
    // Whether a paint in this mode leaves every pixel as it was: a transparent colour in a mode that keeps
    // what is there wherever the source is transparent, casting no shadow.
    bool unseen(Mode mode) const;
    // Takes a fill of the upright rectangle between two corners (in the context's coordinates) in
    // the fill style straight into the pixels, when it is an opaque colour laid plainly over them.
    bool take_box(double x0, double y0, double x1, double y1);
    void gradient(const Paint& paint);
    void text(std::string_view string, std::optional<float> max_width, bool stroke, float x, float y);
    void draw_image(const kiv_core::canvas::op::DrawImage& op);
    void compositing();
    bool shadow_visible() const;
    // Whether a paint drawn through a clip of its shape is drawn into a layer of its own first.
    bool needs_layer() const;
    // A colour paint's colour (an animated one from its slot), none for a gradient.
    std::optional<kiv_host::canvas::Color> color_of(const Paint& paint) const;

    // The context, once the rectangles taken straight into its pixels are written: every use of it
    // goes through here, so that what it draws lands over them in order.
    kiv_host::canvas::Canvas2D& context() {
        m_rects.flush();
        flush_fills();
        return m_context;
    }
    // Takes a colour fill of a curved path into the batch of fills put down as one (see `paint`);
    // false when it cannot join one.
    bool batch_fill(const kiv_host::canvas::Path& path, const kiv_host::canvas::Color& color,
                    kiv_host::canvas::FillRule rule);
    void flush_fills();

    // Colour fills of curved shapes each on rows of pixels no other of them touches, in one colour,
    // rule and opacity: filled as one path they leave every pixel as filling them one by one does.
    struct FillBatch {
        kiv_host::canvas::Path path;
        // The rows of device pixels each shape reaches, [top, bottom), a row of margin about them.
        std::vector<std::pair<double, double>> rows;
        kiv_host::canvas::Color color;
        kiv_host::canvas::FillRule rule = kiv_host::canvas::FillRule::NonZero;
        double alpha = 1;
    };

    kiv_host::canvas::Canvas2D& m_context;
    RectFills m_rects;
    FillBatch m_fills;
    const Slots& m_slots;
    const Images& m_images;
    kiv_host::geometry::Affine m_base;
    size_t m_painted = 0;
    State m_state;
    std::vector<Level> m_stack;
    kiv_host::canvas::Path m_path;
    kiv_host::canvas::Path m_rect;
    // Scratch space for the arcs paths are built of.
    mutable kiv_host::canvas::Path m_arc;
};

}  // namespace kiv_platform_macos::canvas
