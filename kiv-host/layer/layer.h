#pragma once
// The layer tree a window shows: each layer a box in its superlayer with a transform, opacity, corners,
// border, shadow, masks, contents, blend mode and backdrop blur, and sublayers drawn over it in
// z-order. Nothing animates by itself: a change shows at the next composite, and only animations added
// explicitly run. Main thread only.
//
// Coordinates: a layer's frame is its box in the superlayer's coordinates (before its transform, which
// turns about the anchor point); inside, (0, 0) is the box's top-left and y grows downwards. The bounds
// origin scrolls the sublayers: they are drawn shifted by minus that origin.

#include "kiv-core/core/store/gap_list.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/geometry/geometry.h"
#include "kiv-host/layer/animation.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_host::layer {

// Where a contents image sits in the layer's box.
enum class Gravity : uint8_t {
    Resize,
    ResizeAspect,
    ResizeAspectFill,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

struct ShadowStyle {
    canvas::Color color{0, 0, 0, 1};
    double opacity = 0;  // 0: no shadow
    geometry::Point offset{0, 3};
    double radius = 3;  // blur radius in points
    // The shape that casts the shadow; without one the layer's composited alpha casts it.
    std::optional<canvas::Path> path;
};

// Draws a layer's own content into its backing store; `dirty` is the part to redraw, in the layer's
// coordinates (the canvas is already clipped to it and cleared there).
using DrawDelegate = std::function<void(canvas::Canvas2D& canvas, const geometry::Rect& dirty)>;

class Layer : public std::enable_shared_from_this<Layer> {
public:
    enum class Kind : uint8_t { Plain, Shape, Gradient };

    // A layer and its reference count are made in one allocation (a large view tree holds a layer
    // per view).
    static std::shared_ptr<Layer> create();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    Kind kind() const { return m_kind; }
    const std::string& name() const { return m_own ? m_own->name : none().name; }
    void set_name(std::string name);

    // Tree.
    using Sublayers = kiv_core::core::GapList<std::shared_ptr<Layer>>;
    const Sublayers& sublayers() const { return m_sublayers; }
    // The place of `sublayer` among the sublayers, or none when it is not one.
    std::optional<size_t> sublayer_place(const Layer* sublayer) const;
    Layer* superlayer() const { return m_superlayer; }
    void add_sublayer(std::shared_ptr<Layer> layer);
    void insert_sublayer(std::shared_ptr<Layer> layer, size_t index);
    void remove_from_superlayer();
    void remove_all_sublayers();

    // Geometry.
    geometry::Rect frame() const { return m_frame; }
    void set_frame(geometry::Rect frame);
    geometry::Size size() const { return {m_frame.width, m_frame.height}; }
    geometry::Point bounds_origin() const { return m_rare ? m_rare->bounds_origin : geometry::Point{}; }
    void set_bounds_origin(geometry::Point origin);
    geometry::Point anchor_point() const { return m_anchor; }
    void set_anchor_point(geometry::Point unit);
    const geometry::Transform3D& transform() const { return m_rare ? m_rare->transform : identity(); }
    void set_transform(const geometry::Transform3D& t);
    const geometry::Transform3D& sublayer_transform() const { return m_rare ? m_rare->sublayer_transform : identity(); }
    void set_sublayer_transform(const geometry::Transform3D& t);
    double z_position() const { return m_rare ? m_rare->z : 0; }
    void set_z_position(double z);

    // Look.
    double opacity() const { return m_opacity; }
    void set_opacity(double opacity);
    bool hidden() const { return m_hidden; }
    void set_hidden(bool hidden);
    bool masks_to_bounds() const { return m_masks_to_bounds; }
    void set_masks_to_bounds(bool masks);
    canvas::Color background_color() const { return m_background; }
    void set_background_color(canvas::Color color);
    double corner_radius() const { return m_corner_radius; }
    void set_corner_radius(double radius);
    bool continuous_corners() const { return m_continuous; }
    void set_continuous_corners(bool continuous);
    double border_width() const { return m_rare ? m_rare->border_width : 0; }
    void set_border_width(double width);
    canvas::Color border_color() const { return m_rare ? m_rare->border_color : canvas::Color{0, 0, 0, 1}; }
    void set_border_color(canvas::Color color);
    const ShadowStyle& shadow() const { return m_rare ? m_rare->shadow : plain().shadow; }
    void set_shadow(ShadowStyle shadow);
    canvas::BlendMode blend_mode() const { return m_rare ? m_rare->blend : canvas::BlendMode::Normal; }
    void set_blend_mode(canvas::BlendMode mode);
    // Blurs what lies behind the layer (inside its rounded box) by this radius in points; 0 for none.
    double backdrop_blur() const { return m_rare ? m_rare->backdrop_blur : 0; }
    void set_backdrop_blur(double radius);

    // Masking: the clip path (layer coordinates) and the mask layer (whose alpha, drawn in this
    // layer's coordinates, scales this layer's) apply together.
    const std::optional<canvas::Path>& clip_path() const { return m_rare ? m_rare->clip_path : plain().clip_path; }
    canvas::FillRule clip_rule() const { return m_rare ? m_rare->clip_rule : canvas::FillRule::NonZero; }
    void set_clip_path(std::optional<canvas::Path> path, canvas::FillRule rule = canvas::FillRule::NonZero);
    const std::shared_ptr<Layer>& mask() const { return m_rare ? m_rare->mask : plain().mask; }
    void set_mask(std::shared_ptr<Layer> mask);

    // Contents.
    const canvas::ImageRef& contents() const { return m_rare ? m_rare->contents : plain().contents; }
    void set_contents(canvas::ImageRef image);
    Gravity contents_gravity() const { return m_rare ? m_rare->gravity : Gravity::Resize; }
    void set_contents_gravity(Gravity gravity);
    const DrawDelegate& draw_delegate() const { return m_own ? m_own->delegate : none().delegate; }
    void set_draw_delegate(DrawDelegate delegate);
    // Asks the delegate to redraw everything, or one part, at the next composite.
    void set_needs_display();
    void set_needs_display_in_rect(geometry::Rect rect);
    // The parts waiting for the delegate (empty when nothing waits); taken by the compositor.
    const std::vector<geometry::Rect>& dirty_rects() const { return m_own ? m_own->dirty : none().dirty; }
    std::vector<geometry::Rect> take_dirty_rects();
    // The parts waiting as one (none when nothing waits), taken: the list keeps its room for the
    // next frame's, so that a layer redrawn every frame asks for no memory to note what it redraws.
    std::optional<geometry::Rect> take_dirty_bounds();
    // The part of the box the delegate can paint (layer coordinates, empty when it paints nothing);
    // none: anywhere in the box. A delegate that marks only a small shape of a large box keeps the
    // compositor's pixels, and what it redraws around the layer, to that part.
    const std::optional<geometry::Rect>& drawn_area() const { return m_own ? m_own->drawn : none().drawn; }
    void set_drawn_area(std::optional<geometry::Rect> area);
    // Whether the delegate may draw now on another thread, beside the delegates of other such layers
    // and while the compositor's thread composites the frame (which runs no other delegate
    // meanwhile): reading only what no other thread changes meanwhile and drawing only into the
    // canvas it is given. Asked on the compositor's thread before each frame; such layers are then
    // redrawn side by side. None: never.
    using ConcurrentDraw = std::function<bool()>;
    bool draws_concurrently() const { return m_own && m_own->concurrent && m_own->concurrent(); }
    void set_draws_concurrently(ConcurrentDraw when);
    // How many layers now living have a `ConcurrentDraw` set (on any thread): while none has, a
    // compositor looks for none.
    static size_t drawing_concurrently();

    // Explicit animations, by key; adding under a key in use replaces that animation.
    void add_animation(const std::string& key, Animation animation);
    void remove_animation(const std::string& key);
    void remove_all_animations();
    const std::map<std::string, Animation>& animations() const { return m_rare ? m_rare->animations : plain().animations; }
    // Cross-fades from the current contents image and background to whatever they are set to next,
    // over `duration` seconds from media time `begin`.
    void add_fade(double begin, double duration);
    const std::optional<Fade>& fade() const { return m_rare ? m_rare->fade : plain().fade; }
    // Drops animations and fades that ended by `time`; answers whether any still runs or waits.
    bool prune_animations(double time);

    // Grows with every change of this layer's own properties (not of its list of sublayers: the
    // compositor sees those through the sublayers themselves).
    uint64_t version() const { return m_version; }

    // Where the compositor that measured this layer last keeps its record of it, so that each walk
    // of a frame reaches the record without a search of tens of thousands; none once the record is
    // gone. The compositors' alone.
    void*& composited() const { return m_composited; }

protected:
    explicit Layer(Kind kind) : m_kind(kind) {}
    void changed() { ++m_version; }

private:
    // What most layers never set: kept apart, made on the first change away from its defaults, so
    // that the many plain layers of a large view tree stay small.
    struct Rare {
        // Only containers (of scroll views, of clipped content) move their bounds.
        geometry::Point bounds_origin;
        // Most sublayers stay in list order.
        double z = 0;
        geometry::Transform3D transform;
        geometry::Transform3D sublayer_transform;
        double border_width = 0;
        canvas::Color border_color{0, 0, 0, 1};
        ShadowStyle shadow;
        double backdrop_blur = 0;
        std::optional<canvas::Path> clip_path;
        std::shared_ptr<Layer> mask;
        canvas::ImageRef contents;
        std::map<std::string, Animation> animations;
        std::optional<Fade> fade;
        canvas::BlendMode blend = canvas::BlendMode::Normal;
        canvas::FillRule clip_rule = canvas::FillRule::NonZero;
        Gravity gravity = Gravity::Resize;
    };
    // What only layers that draw content of their own (or carry a name) keep: most layers of a view
    // tree draw nothing themselves and never make it.
    struct Own {
        std::string name;
        DrawDelegate delegate;
        std::vector<geometry::Rect> dirty;
        std::optional<geometry::Rect> drawn;
        ConcurrentDraw concurrent;
    };
    static const Rare& plain();
    static const Own& none();
    static const geometry::Transform3D& identity();
    Rare& rare();
    Own& own();
    void detach_child(Layer* child);

    // Moves the sublayers into `into`, each without a superlayer.
    void take_sublayers(std::vector<std::shared_ptr<Layer>>& into);

    Kind m_kind;
    bool m_hidden = false;
    bool m_masks_to_bounds = false;
    // Rounded corners are common (every rounded mark of a list row has them): kept inline, so that
    // a layer that rounds its corners and sets nothing rarer makes no `Rare` record.
    bool m_continuous = false;
    // Where the last search of the sublayers found one: layers are added and taken next to the
    // last one, or at an end.
    mutable uint32_t m_sublayer_hint = 0;
    Layer* m_superlayer = nullptr;
    Sublayers m_sublayers;
    geometry::Rect m_frame;
    geometry::Point m_anchor{0.5, 0.5};
    double m_opacity = 1;
    double m_corner_radius = 0;
    canvas::Color m_background{0, 0, 0, 0};
    std::unique_ptr<Own> m_own;
    std::unique_ptr<Rare> m_rare;
    uint64_t m_version = 1;
    mutable void* m_composited = nullptr;
};

// A layer that fills and strokes one path (layer coordinates).
class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> create();

    const canvas::Path& path() const { return m_path; }
    void set_path(canvas::Path path);
    std::optional<canvas::Color> fill_color() const { return m_fill; }
    void set_fill_color(std::optional<canvas::Color> color);  // none: no fill
    canvas::FillRule fill_rule() const { return m_rule; }
    void set_fill_rule(canvas::FillRule rule);
    std::optional<canvas::Color> stroke_color() const { return m_stroke; }
    void set_stroke_color(std::optional<canvas::Color> color);  // none: no stroke
    double line_width() const { return m_line_width; }
    void set_line_width(double width);
    canvas::LineCap line_cap() const { return m_cap; }
    void set_line_cap(canvas::LineCap cap);
    canvas::LineJoin line_join() const { return m_join; }
    void set_line_join(canvas::LineJoin join);
    const std::vector<double>& dash_pattern() const { return m_dashes; }
    double dash_phase() const { return m_dash_phase; }
    void set_dash(std::vector<double> pattern, double phase = 0);

protected:
    ShapeLayer() : Layer(Kind::Shape) {}

private:
    canvas::Path m_path;
    std::optional<canvas::Color> m_fill = canvas::Color{0, 0, 0, 1};
    canvas::FillRule m_rule = canvas::FillRule::NonZero;
    std::optional<canvas::Color> m_stroke;
    double m_line_width = 1;
    canvas::LineCap m_cap = canvas::LineCap::Butt;
    canvas::LineJoin m_join = canvas::LineJoin::Miter;
    std::vector<double> m_dashes;
    double m_dash_phase = 0;
};

enum class GradientType : uint8_t { Axial, Radial, Conic };

// A layer filled with a gradient. Points are in the unit square of the layer's box: axial runs from
// start to end; radial is an ellipse centred on start whose radii are end's distances from start
// along each axis (with one of them zero, the circle through end in the box's proportions); conic sweeps clockwise around start, beginning in the direction of end.
class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> create();

    GradientType type() const { return m_type; }
    void set_type(GradientType type);
    const std::vector<canvas::Color>& colors() const { return m_colors; }
    // Locations (0..1, one per colour); empty spreads the colours evenly.
    const std::vector<double>& locations() const { return m_locations; }
    void set_colors(std::vector<canvas::Color> colors, std::vector<double> locations = {});
    geometry::Point start_point() const { return m_start; }
    geometry::Point end_point() const { return m_end; }
    void set_points(geometry::Point start, geometry::Point end);
    // The stops the colours and locations give (mismatched locations are ignored).
    std::vector<canvas::GradientStop> stops() const;

protected:
    GradientLayer() : Layer(Kind::Gradient) {}

private:
    GradientType m_type = GradientType::Axial;
    std::vector<canvas::Color> m_colors;
    std::vector<double> m_locations;
    geometry::Point m_start{0.5, 0};
    geometry::Point m_end{0.5, 1};
};

}  // namespace kiv_host::layer
