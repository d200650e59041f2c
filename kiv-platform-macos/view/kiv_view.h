#pragma once
// A node view: the native view behind one mounted node. It carries everything the platform knows
// about the node (the applied state, the geometry the engine computed, the container holding its
// children, its content layers, its place in the surface tree) and derives its frame, bounds
// origin, layer transform, opacity and visibility from them.

#include "kiv-core/mount/item.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/style/style.h"
#include "kiv-platform-macos/view/native_view.h"
#include "kiv-platform-macos/view/surface_link.h"
#include "kiv-platform-macos/view/view_kind.h"

#include <array>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv_platform_macos::scroll {
struct ScrollState;
}

namespace kiv_platform_macos::decor {
class Decor;
}

namespace kiv_platform_macos::canvas {
struct CanvasState;
}

namespace kiv_platform_macos::access {
struct ViewAccess;
}

namespace kiv_platform_macos::text_input {
class InputState;
}

namespace kiv_core::transition {
class Live;
}
namespace kiv_platform_macos::image {
struct ImageState;
}
namespace kiv_platform_macos::shader {
struct ShaderState;
}

namespace kiv_platform_macos::view {

// A 4×4 matrix for row vectors (p' = p × M), translation in the fourth row.
using Matrix = std::array<double, 16>;

// A native view hosted inside a node view, with its place there.
struct Native {
    std::shared_ptr<NativeView> view;
    float x = 0, y = 0, width = 0, height = 0;
};

// What a canvas's content layer paints, when found ahead of drawing it again (`known`); the area
// is none where it cannot be bounded.
struct DrawnArea {
    bool known = false;
    std::optional<geometry::Rect> area;
};

// What the transitions running on the view show now (copied from `ViewState::live` whenever it
// changes; absent when nothing runs).
struct LiveTransition {
    float alpha = 1;
    float rotation = 0;  // radians
    float scale = 1;
    float slide = 0;  // vertical, as a fraction of the height
    bool removing = false;
    // The text colour of a running colour transition, drawn in place of the text's own.
    std::optional<kiv_core::style::Color> text_color;
};

// Values written by running animations in place of the style's: the opacity, the argument of each
// function of the transform list, and the background, border (all four sides) and text colours.
struct AnimatedOverrides {
    std::optional<float> opacity;
    std::array<std::optional<float>, 16> components{};
    std::optional<kiv_core::style::Color> background;
    std::optional<kiv_core::style::Color> border;
    std::optional<kiv_core::style::Color> text;
    bool any_component() const;
    bool operator==(const AnimatedOverrides&) const = default;
};

// The geometry the engine computed: origin, size and the offset the engine adds to the origin.
struct Placement {
    float x = 0, y = 0, width = 0, height = 0, dx = 0, dy = 0;
};

// The selection inside one selectable text view, in UTF-16 offsets.
struct TextSelection {
    std::pair<uint32_t, uint32_t> anchor{0, 0};  // the range the gesture started from
    uint32_t start = 0;
    uint32_t end = 0;
    uint8_t unit = 0;  // 0 character, 1 word, 2 paragraph
    bool active = false;
    bool dragging = false;
    bool on_pressable = false;
};

// The node's text as the content layer draws it.
// Its flags sit beside the area selection, where they fill its padding: every text of a long list
// holds one.
struct DrawnText {
    std::shared_ptr<const kiv_core::text::AttributedText> text;
    kiv_core::mount::FrameRect rect;
    kiv_core::mount::ResourceLoader loader;
    // The layout the engine made for the text (the lines it measured); null when none came with it.
    kiv_core::text::TextLayout layout;
    // A main-thread layout of the text, made on first use when none came from the engine.
    std::shared_ptr<const void> laid;
    // The part an area selection across several texts covers.
    std::optional<std::pair<uint32_t, uint32_t>> area;
    bool redraw_on_resize = true;
    // The text's frame reaches beyond the layer's bounds (recorded when drawn).
    bool overflows = false;
    // Present while the text is selectable.
    std::optional<TextSelection> selection;
};

// A record the engine sends whole (a style, the view props), held the way it came: views showing
// equal records share one. Reads go through `*` and `->`; `edit` gives the view a copy of its own to
// change. An empty holder reads as the record's defaults.
template <class T>
class SharedRecord {
public:
    SharedRecord() = default;
    SharedRecord(std::shared_ptr<const T> record) : m_record(std::move(record)) {}
    SharedRecord(T value) : m_record(std::make_shared<const T>(std::move(value))) {}
    // A copy shares the record and owns none of it.
    SharedRecord(const SharedRecord& o) : m_record(o.m_record) {}
    SharedRecord& operator=(const SharedRecord& o) { return *this = o.m_record; }
    SharedRecord(SharedRecord&& o) noexcept : m_record(std::move(o.m_record)), m_owned(std::exchange(o.m_owned, false)) {}
    SharedRecord& operator=(SharedRecord&& o) noexcept {
        m_record = std::move(o.m_record);
        m_owned = std::exchange(o.m_owned, false);
        return *this;
    }

    const T& operator*() const { return m_record ? *m_record : defaults(); }
    const T* operator->() const { return &**this; }
    const std::shared_ptr<const T>& shared() const { return m_record; }
    // The view's own copy, made on the first change.
    T& edit() {
        if (!m_owned) {
            m_record = std::make_shared<T>(**this);
            m_owned = true;
        }
        // Made above as a changeable object: the holder alone sees it.
        return const_cast<T&>(*m_record);
    }
    SharedRecord& operator=(std::shared_ptr<const T> record) {
        m_record = std::move(record);
        m_owned = false;
        return *this;
    }
    SharedRecord& operator=(T value) { return *this = std::make_shared<const T>(std::move(value)); }

    static const T& defaults() {
        static const T none{};
        return none;
    }

private:
    std::shared_ptr<const T> m_record;
    // Whether the record is this holder's own copy, made by `edit`.
    bool m_owned = false;
};

// An optional value kept in an allocation of its own: a view that never has one pays for a pointer
// alone.
template <class T>
using Boxed = kiv_core::mount::OptionalBox<T>;

// A value that reads as its defaults until first changed, and only then takes an allocation of its
// own; setting it back to the defaults gives the allocation up. `edit` changes it in place.
template <class T>
class Sparse {
public:
    Sparse() = default;
    Sparse& operator=(const T& value) {
        if (value == T{})
            m_value.reset();
        else
            edit() = value;
        return *this;
    }
    const T& operator*() const { return m_value ? *m_value : defaults(); }
    const T* operator->() const { return &**this; }
    T& edit() {
        if (!m_value) m_value = std::make_unique<T>();
        return *m_value;
    }
    bool empty() const { return !m_value; }

private:
    static const T& defaults() {
        static const T none{};
        return none;
    }
    std::unique_ptr<T> m_value;
};

// What only views of some kinds hold (canvases, scroll views, inputs, images, shader layers), kept
// out of the view in one record: the many plain views and texts of a large tree pay one pointer.
struct KindParts {
    std::shared_ptr<const kiv_core::canvas::Drawing> drawing;
    // A canvas view's drawing state, from its creation on.
    std::unique_ptr<canvas::CanvasState> canvas;
    std::unique_ptr<scroll::ScrollState> scroll;
    // The native text input of an input node.
    std::shared_ptr<text_input::InputState> input;
    // The loads and pictures of an image node.
    std::shared_ptr<image::ImageState> image;
    // The shader layer's state, from the node's first shader layer on.
    std::shared_ptr<shader::ShaderState> shader;

    KindParts();
    ~KindParts();
    // The record of a view that holds none of them.
    static const KindParts& none();
};

// What few views hold: a touch area of their own, animated overrides, hosted native views,
// transitions and decoration records. Kept out of the view in one record made on
// first use: the many plain views and texts of a large tree pay one pointer for all of them.
struct ViewExtras {
    Boxed<std::array<float, 4>> hit_slop;
    // What running animations write over the style; read as none while nothing animates the view.
    Sparse<AnimatedOverrides> animated;
    // Hosted native views; an empty list while there are none.
    Sparse<std::vector<Native>> natives;
    Boxed<LiveTransition> transition;
    // The transitions running on the view; absent while none runs.
    std::unique_ptr<kiv_core::transition::Live> live;
    // The decoration's own layers and the snapshot that shaped them; made on first use.
    std::shared_ptr<decor::Decor> decor;

    ViewExtras();
    ~ViewExtras();
    // The record of a view that holds none of them.
    static const ViewExtras& none();
};

struct ViewState {
    ViewState();
    ~ViewState();
    ViewState(const ViewState&) = delete;
    ViewState& operator=(const ViewState&) = delete;

    SharedRecord<kiv_core::style::ViewStyle> style;
    SharedRecord<kiv_core::mount::ViewProps> props;
    Placement placement;
    kiv_core::mount::EventSet listeners;
    Boxed<DrawnText> text;
    // What the accessibility module derived and sent for the node; made on first use. Kept here
    // rather than with the rare records: a text makes one while it is told its words and lets it go
    // again, which would make and free the rare record with it.
    std::shared_ptr<access::ViewAccess> access;
    uint32_t inputs_below = 0;
    uint32_t id = 0;
    float alpha = 1;
    uint16_t state_bits = 0;
    ViewKind kind = ViewKind::View;
    kiv_core::ops::Tag tag = kiv_core::ops::Tag::View;
    bool placement_waiting = false;
    // The accessibility module derived a plain element for the view (nothing to show) and kept no
    // record of it; see access::update.
    bool access_plain = false;
    // The view is a text whose accessibility is its words alone; its record was let go and is derived
    // from the text again when needed.
    bool access_derived = false;

    // The records of the kinds that have one: read through `parts()` (all empty while the view
    // has none), set through `parts_mut()`, which makes them on first use.
    const KindParts& parts() const { return m_parts ? *m_parts : KindParts::none(); }
    bool has_parts() const { return m_parts != nullptr; }
    KindParts& parts_mut();
    // The rarely held records: `extras()` reads them (empty while the view holds none),
    // `extras_mut()` makes the record on first use.
    const ViewExtras& extras() const { return m_extras ? *m_extras : ViewExtras::none(); }
    ViewExtras& extras_mut();
    bool has_extras() const { return m_extras != nullptr; }

    // The layer transform: none when the view draws untransformed.
    std::optional<Matrix> transform() const;
    bool style_hidden() const { return style->visibility != 0; }
    bool backface_hidden() const { return style->backface_visibility != 0; }

private:
    std::unique_ptr<KindParts> m_parts;
    std::unique_ptr<ViewExtras> m_extras;
};

class Container;

class KivView final : public NativeView {
    // Only `create` can name it: the constructor is public so that the view and its reference
    // count are made in one allocation.
    struct Made {
        explicit Made() = default;
    };

public:
    explicit KivView(Made);
    // A node view of that id and kind, detached, with a zero frame.
    static std::shared_ptr<KivView> create(uint32_t id, ViewKind kind,
                                           kiv_core::ops::Tag tag = kiv_core::ops::Tag::View);
    ~KivView() override;

    // The node view a native view is, if it is one.
    static KivView* from(NativeView* view);
    static std::shared_ptr<KivView> shared(NativeView* view);

    ViewState& state() { return m_state; }
    const ViewState& state() const { return m_state; }
    uint32_t id() const { return m_state.id; }
    ViewKind kind() const { return m_state.kind; }

    // Surface references: the surface whose main root this view is, and the surface whose secondary
    // window it roots.
    void set_owning_surface(std::weak_ptr<SurfaceLink> surface) { rare().owning = std::move(surface); }
    std::shared_ptr<SurfaceLink> owning_surface() const { return m_rare ? m_rare->owning.lock() : nullptr; }
    void set_window_of(std::weak_ptr<SurfaceLink> surface) { rare().window_surface = std::move(surface); }
    std::shared_ptr<SurfaceLink> window_surface() const { return m_rare ? m_rare->window_surface.lock() : nullptr; }
    // The live surface at the top of this view's node tree, if any.
    std::shared_ptr<SurfaceLink> tree_surface();

    // Tree of node views.
    bool has_parent() const { return superview() != nullptr; }
    KivView* parent_view() const;
    std::vector<std::shared_ptr<KivView>> child_views() const;
    static void insert_before(const std::shared_ptr<KivView>& child, KivView& parent, KivView* sibling);
    void unparent();

    // Placement.
    geometry::Rect placed_rect() const;
    void place();
    void set_layer_geometry();
    float layer_opacity() const;
    void moved();
    void changed();
    void restyle();

    // Containers: the flipped view between this view and its children whose bounds origin is the
    // scroll position.
    Container* container() const { return m_rare ? m_rare->container.get() : nullptr; }
    Container& ensure_container();
    void size_container();
    void commit_bounds_origin(double x, double y);
    void set_layer_scroll(double x, double y);
    std::pair<double, double> container_bounds_origin() const;

    // Hosted native views.
    void set_native(const std::shared_ptr<NativeView>& native, float x, float y, float width, float height);
    void remove_native(const NativeView* native);

    // Counters of the subtree, carried up to every ancestor.
    void track_inputs(uint32_t count, bool add);
    void adjust_waiting(uint32_t count, bool add);
    uint32_t waiting_count() const { return m_waiting_count; }
    bool waiting() const { return m_waiting; }
    void set_waiting(bool on) { m_waiting = on; }
    // Something the sight of the views below depends on changed here (the frame, the transform,
    // the clipping, the hidden flag, the scroll offset, the place in the tree or the window): the
    // views below that wait to be drawn are marked due, so that a revisit looks again at those alone.
    // `moved` also tells the surface that sights may have changed.
    void sight_changed();
    void moved_sight();
    // Whether the view was marked due since it was last asked; asking clears the mark.
    bool take_due();

    // Queries.
    bool can_target() const;
    bool seen_by_keys() const;

    // Content drawing.
    const std::shared_ptr<kiv_host::layer::Layer>& existing_content_layer() const { return m_content; }
    const std::shared_ptr<kiv_host::layer::Layer>& overlay_layer() const { return (m_rare ? *m_rare : plain()).overlay; }
    const std::shared_ptr<kiv_host::layer::Layer>& content_layer();
    bool update_canvas_overlay();
    // What the content layer paints of a canvas's drawing at its current values: every painting
    // operation's bounds, or none where they cannot be bounded (text drawn with it, an overlay
    // drawing the animated tail, a composite reaching beyond its shapes).
    std::optional<geometry::Rect> canvas_drawn_area();
    // The same found ahead, for a canvas that has and places no overlay (nothing but its own state
    // decides it): canvases given new values together find theirs side by side, each touching only
    // its own state, while the main thread waits. Unknown for the others.
    DrawnArea found_drawn_area();
    // Whether the content layer may be drawn beside other layers (`Layer::draws_concurrently`).
    bool draws_concurrently() const;
    // Drawing again, with the drawn area found ahead when it is known.
    void redraw(const DrawnArea& found = {});
    void redraw_rect(float x, float y, float width, float height, const DrawnArea& found = {});
    void rescale();

    // Decoration layers: the border drawn over the content.
    const std::shared_ptr<kiv_host::layer::Layer>& border_layer() const { return (m_rare ? *m_rare : plain()).border; }
    void set_border_layer(std::shared_ptr<kiv_host::layer::Layer> layer) { rare().border = std::move(layer); }

protected:
    void did_add_subview(NativeView& view) override;
    void frame_size_changed() override;
    void did_move_to_superview() override;
    void did_move_to_window() override;
    void did_hide() override;
    void did_unhide() override;

private:
    void draw_content(kiv_host::layer::Layer& layer, kiv_host::canvas::Canvas2D& canvas);

    // What few views have: a container, surface references, the canvas overlay and the border layer
    // drawn over the content. Made on first use, so that the many plain views of a large tree stay
    // small.
    struct Rare {
        std::shared_ptr<Container> container;
        std::weak_ptr<SurfaceLink> owning;
        std::weak_ptr<SurfaceLink> window_surface;
        std::shared_ptr<kiv_host::layer::Layer> overlay;
        std::shared_ptr<kiv_host::layer::Layer> border;
    };
    Rare& rare();
    static const Rare& plain();

    ViewState m_state;
    std::unique_ptr<Rare> m_rare;
    std::shared_ptr<kiv_host::layer::Layer> m_content;
    double m_content_scale = 0;
    uint32_t m_waiting_count = 0;
    bool m_waiting = false;
    bool m_due = false;
    // The round of revisits in which the waiting views below were last marked due.
    uint32_t m_due_round = 0;
};

class Container final : public NativeView {
public:
    static std::shared_ptr<Container> create(geometry::Rect frame);
    Container() : NativeView(ViewClass::Container) {}
};

inline KivView* KivView::parent_view() const {
    NativeView* up = superview();
    if (up && up->view_class() == ViewClass::Container) up = up->superview();
    return up && up->view_class() == ViewClass::Node ? static_cast<KivView*>(up) : nullptr;
}

// The damage rectangle in layer coordinates: unchanged for a flipped layer, measured from the bottom
// for an unflipped one.
geometry::Rect layer_damage_rect(geometry::Rect rect, bool flipped, double layer_height);

// The matrix of one transform component.
Matrix component_matrix(kiv_core::transform::TransformKind kind, double value, float width, float height);
// a × b: a applies first.
Matrix multiply(const Matrix& a, const Matrix& b);

}  // namespace kiv_platform_macos::view
