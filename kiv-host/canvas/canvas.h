#pragma once
// Immediate drawing into an image: the 2D drawing context the platform code's canvas replay, text
// drawing and layer draw delegates use. Coordinates are points, y down; an image of scale s maps one
// point to s pixels. Paths are given in the canvas's current coordinates.

#include "kiv-core/canvas/composite.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/canvas/path.h"

#include <functional>
#include <memory>
#include <vector>

typedef struct _cairo cairo_t;
struct _cairo_pattern;

namespace kiv_host::text {
class Line;
struct Run;
}

namespace kiv_host::canvas {

// A straight (not premultiplied) colour, each part 0..1.
struct Color {
    double r = 0, g = 0, b = 0, a = 1;
    static Color rgba(uint32_t packed) {
        return {((packed >> 24) & 255) / 255.0, ((packed >> 16) & 255) / 255.0, ((packed >> 8) & 255) / 255.0,
                (packed & 255) / 255.0};
    }
    bool operator==(const Color&) const = default;
};

// How drawing combines with what is there, in the canvas codes' order (0..25).
using kiv_core::canvas::Composite;
using kiv_core::canvas::COMPOSITE_COUNT;

// Blend modes of layers and views (0..17). Plus-darker has no cairo operator and is done by our own code.
enum class BlendMode : uint8_t {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    HardLight,
    SoftLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
    PlusDarker,
    PlusLighter,
};
constexpr int BLEND_MODE_COUNT = 18;

// The canvas composite code drawing with a blend mode amounts to.
Composite composite_of(BlendMode mode);

enum class LineCap : uint8_t { Butt, Round, Square };
enum class LineJoin : uint8_t { Miter, Round, Bevel };

struct GradientStop {
    double offset = 0;  // 0..1
    Color color;
    bool operator==(const GradientStop&) const = default;
};

struct Shadow {
    geometry::Point offset;
    double blur = 0;
    Color color{0, 0, 0, 0};
    bool visible() const { return color.a > 0 && (blur > 0 || offset.x != 0 || offset.y != 0); }
};

class Canvas2D {
public:
    // Draws into `target`, which must stay alive and unshared while the canvas lives.
    explicit Canvas2D(Image& target);
    // Draws into `target` as a piece of a larger image whose pixel `origin` is the target's first:
    // the transform reads and sets as it would on the whole image.
    Canvas2D(Image& target, geometry::Point origin);
    ~Canvas2D();
    Canvas2D(const Canvas2D&) = delete;
    Canvas2D& operator=(const Canvas2D&) = delete;

    Image& target() { return m_target; }

    void save();
    void restore();
    void translate(double x, double y);
    void scale(double sx, double sy);
    void rotate(double radians);
    void concat(const geometry::Affine& t);
    void set_transform(const geometry::Affine& t);  // relative to the image's own scale
    geometry::Affine transform() const;

    void set_fill_color(Color c);
    void set_stroke_color(Color c);
    void set_line_width(double w);
    void set_line_cap(LineCap cap);
    void set_line_join(LineJoin join);
    void set_miter_limit(double limit);
    // Dash lengths (an odd count repeats once, as canvases do); empty for solid lines.
    void set_dash(std::vector<double> lengths, double phase = 0);
    void set_alpha(double alpha);
    void set_composite(Composite op);
    void set_blend_mode(BlendMode mode);
    void set_shadow(const Shadow& shadow);
    void set_antialias(bool on);

    void fill_path(const Path& path, FillRule rule = FillRule::NonZero);
    void stroke_path(const Path& path);
    void fill_rect(const geometry::Rect& r);
    void stroke_rect(const geometry::Rect& r);
    // Makes pixels transparent inside the rectangle, ignoring alpha, composite and shadow.
    void clear_rect(const geometry::Rect& r);
    // Fills the whole clip.
    void paint();

    void clip(const Path& path, FillRule rule = FillRule::NonZero);
    void clip_rect(const geometry::Rect& r);
    // The clip's bounding box in current coordinates.
    geometry::Rect clip_bounds() const;

    // Gradients fill the current clip.
    void fill_linear_gradient(geometry::Point start, geometry::Point end,
                              const std::vector<GradientStop>& stops);
    void fill_radial_gradient(geometry::Point c0, double r0, geometry::Point c1, double r1,
                              const std::vector<GradientStop>& stops);
    // Colours sweep clockwise around `center` starting at `start_angle` (radians, 0 pointing right).
    void fill_conic_gradient(geometry::Point center, double start_angle,
                             const std::vector<GradientStop>& stops);

    // Draws an image into a rectangle (the whole image, or `source` of it in image pixels).
    void draw_image(const Image& image, const geometry::Rect& dest, bool smooth = true);
    void draw_image(const Image& image, const geometry::Rect& source, const geometry::Rect& dest,
                    bool smooth = true);

    // Draws a laid-out line with its baseline's left end at `origin`, in one colour.
    void draw_line(const text::Line& line, geometry::Point origin, Color color);
    // Draws `count` glyphs of a line's run from `first`, the line's baseline origin at `origin`, in the
    // fill colour, with alpha, composite and shadow; never an underline.
    void draw_glyphs(const text::Run& run, size_t first, size_t count, geometry::Point origin);

    // A transparency layer: drawing until `end_group` goes into a fresh transparent layer, which is then
    // put down as one image with the alpha, composite and shadow in effect at `begin_group`. Groups nest;
    // the graphics state is saved with the group and restored by `end_group`.
    void begin_group();
    void end_group();

    // Paints what `draw` draws (plainly, in a fresh layer) only where stroking `path` with the current
    // line settings would paint, as one shape with the alpha, composite and shadow in effect: a stroke
    // in any paint the drawing code can produce. `draw` must leave the transform as it found it.
    void stroke_through(const Path& path, const std::function<void()>& draw);

    // The cairo context, for the compositor's own use. A `restore` puts back only what this class
    // changed since its `save`: a caller changing cairo's state straight through it saves and
    // restores it with cairo itself.
    cairo_t* context() const { return m_cr; }
    // Whether a shadow was cast since the canvas was made. A shadow reaches past its shape, so a part
    // of a picture redrawn through a clip lacks the shadows of shapes outside the clip: a drawing
    // that casts one is drawn whole again.
    bool cast_shadow() const { return m_cast_shadow; }

private:
    struct State {
        Color fill{0, 0, 0, 1};
        Color stroke{0, 0, 0, 1};
        double alpha = 1;
        Composite composite = Composite::SourceOver;
        Shadow shadow;
        bool plus_darker = false;
        // The line settings, which cairo holds too: set there as they change, and set back there by
        // a restore that returns to other ones (see `Level`).
        double line_width = 2;
        double miter_limit = 10;
        LineCap line_cap = LineCap::Butt;
        LineJoin line_join = LineJoin::Miter;
    };
    // How a saved state stands with cairo. A save is made in cairo only once the clip, transform,
    // dashes or antialiasing change under it (`own`): each cairo save copies the clip through a pool
    // all threads share, and takes the target thrice. What else cairo holds is the paint, fill rule
    // and font every drawing operation sets afresh, and the line settings a restore sets back. A
    // transparency layer is a save of its own: cairo's group ends with the state it began with.
    enum class Saved : uint8_t { Not, Cairo, Group, Stroke };
    struct Level {
        State state;
        Saved saved = Saved::Not;
    };
    // Makes the cairo save the innermost saved state still owes, before cairo's own state changes.
    void own();
    // Pops the innermost saved state, with cairo's when it made one, and sets the line settings back.
    void pop_level();
    // Runs `draw` (which paints with the current cairo source) with alpha, composite and shadow.
    // `ink`, when given, is the device rectangle `draw` can reach: a group put down over it alone
    // needs no picture the size of the whole clip.
    template <class Draw>
    void composited(Draw&& draw, const double* ink = nullptr);
    // The device pixels a fill (or, with `stroke`, a stroke) of `path` can touch, rounded out.
    bool ink_of(const Path& path, bool stroke, double out[4]) const;
    void set_source(const Color& c);
    void paint_shadow(_cairo_pattern* group);
    void paint_plus_darker(_cairo_pattern* group);

    Image& m_target;
    cairo_t* m_cr = nullptr;
    // The whole image's pixel where the target begins.
    geometry::Point m_origin;
    State m_state;
    bool m_cast_shadow = false;
    std::vector<Level> m_stack;
    std::vector<State> m_groups;  // the state each open transparency layer is put down with
};

// Blends `source` (premultiplied ARGB32, `w`×`h` pixels) onto `dest` with plus-darker: the darkness of
// both adds up, so two 50% greys give black.
void plus_darker(const uint32_t* source, int source_stride, uint32_t* dest, int dest_stride, int w, int h);

// Puts a group (from cairo_pop_group) down on the context's target with a blend mode and an alpha,
// plus-darker included.
void paint_group(cairo_t* cr, _cairo_pattern* group, BlendMode mode, double alpha);
// The cairo operator of a composite code.
int cairo_operator_of(Composite op);

// The outlines of a laid-out line's glyphs, its baseline's left end at `origin`, as a path in points.
Path glyph_path(const text::Line& line, geometry::Point origin);

// Loads a path into a cairo context (replacing its current path).
void load_path(cairo_t* cr, const Path& path);

}  // namespace kiv_host::canvas
