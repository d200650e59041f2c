#pragma once
// Resizable panel groups: `ResizablePanelGroup` lays its `ResizablePanel` children out along one axis
// and puts a handle between every two neighbouring visible panels; dragging a handle (or its
// accessibility "increment" and "decrement") moves the room between the panels, within each panel's
// minimum and maximum, and the panels and the group then report their new sizes ("resize").
//
// The group keeps the panels' size model (`Model`): the panels register with it through the group's
// context, report their props and laid-out bounds to it, and take their flex style from the record
// it computes for them; the group's handles sit where the model says and drive its gestures.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/resizable/resize_handle.h"
#include "kiv-base/resizable/state.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/values.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::element::style {
class StyleRefinement;
}

namespace kiv_base::resizable::panel {

using kiv_core::element::PropError;
using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Signal;
using kiv_core::geometry::Axis;
using kiv_core::geometry::Points;
using resize_handle::ResizeHandleContext;
using Bounds = kiv_core::geometry::Bounds<Points>;

// The five value props of a panel as the size model keeps them.
struct PanelProps {
    std::optional<Points> size;
    std::optional<Points> max_size;
    Points min_size{state::DEFAULT_MIN};
    bool fixed = false;
    bool visible = true;
    bool operator==(const PanelProps&) const = default;

    // The props a gesture can work with: a size or maximum that is not a finite number counts as
    // none, a minimum that is not one as 100.
    PanelProps finite() const;
};

// How one panel takes its share of the group's length.
struct PanelFlex {
    std::optional<float> basis;
    std::optional<float> max;
    float grow = 1;
    float shrink = 1;
    float min = state::DEFAULT_MIN;
    bool horizontal = true;
    bool hidden = false;
    bool operator==(const PanelFlex&) const = default;

    // Appends the panel's flex declarations to `r`.
    static void apply(const PanelFlex& flex, kiv_core::element::style::StyleRefinement& r);
};

// Where one handle lies: its index, its offset along the axis in the group's coordinates.
struct HandleSpot {
    size_t index = 0;
    Points offset;
    Axis axis = Axis::Horizontal;
    bool operator==(const HandleSpot&) const = default;
};

using ResizeNotifier = std::shared_ptr<const std::function<void(Points)>>;

// One registered panel.
struct Entry {
    PanelProps props;
    // The size a gesture gave the panel; it wins over `props.size` until that changes.
    std::optional<Points> current;
    ResizeNotifier on_resize;
    uint64_t id = 0;
    std::optional<Bounds> bounds;

    // The panel's size: the dragged one, else its prop.
    std::optional<Points> size() const { return current ? current : props.size; }
};

// What a gesture's end reports: the final sizes of all panels and the notifier and size of each
// panel that changed.
using Resized = std::pair<std::vector<Points>, std::vector<std::pair<ResizeNotifier, Points>>>;

class Model {
public:
    explicit Model(Axis axis) : m_axis(axis) {}

    void sync();
    void register_panel(Entry entry);
    void unregister(uint64_t id);
    void update_props(uint64_t id, const PanelProps& props);
    void set_axis(Axis axis);
    void set_bounds(Bounds bounds) {
        m_bounds = bounds;
        changed();
    }
    void set_panel_bounds(uint64_t id, Bounds bounds);

    // The effective minimum of a panel whose minimum is `min`: scaled down with all the others when
    // together they do not fit the group.
    Points min_of(Points min) const;
    // The panels' laid-out lengths in order; none while one is missing or empty.
    std::optional<std::vector<Points>> current_sizes() const;
    // The size of the panel at `index` of the order: the gesture's while it covers the order, else
    // the measured one; none while the panels are not all measured.
    std::optional<Points> known_size(size_t index) const;
    PanelFlex flex(uint64_t id) const;
    std::vector<HandleSpot> handles() const;

    void start_drag(size_t handle);
    // `delta` is the translation since the gesture began.
    void drag(Points delta);
    std::optional<Resized> end_drag();

    Axis axis() const { return m_axis; }
    const std::vector<uint64_t>& order() const { return m_order; }
    const std::optional<std::vector<Points>>& sizes() const { return m_sizes; }
    const std::vector<Entry>& entries() const { return m_entries; }
    bool dragging() const { return m_drag.has_value(); }
    const Entry* entry(uint64_t id) const;

private:
    struct DragState {
        state::ResizableState state;
        std::optional<uint64_t> auto_panel;
        std::vector<Points> start_sizes;
        size_t handle = 0;
        Points start_size;
    };

    // What every panel's record reads of the whole group, kept until the model changes: the room
    // and the sum of the minimums, and whether every panel of the order has a size.
    struct Derived {
        float room = 0;
        float min_sum = 0;
        bool scaled = false;
        bool all_sized = true;
        std::optional<std::vector<Points>> measured;
    };
    const Derived& derived() const;
    // Forgets what was derived; every change of the model calls it.
    void changed() { m_derived.reset(); }
    void reindex();

    Entry* entry_mut(uint64_t id);
    float length_of(const Bounds& b) const;
    float start_of(const Bounds& b) const;
    // The sizes a gesture or the handles start from: the gesture's when they cover the order, else
    // the measured ones.
    std::optional<std::vector<Points>> known_sizes() const;

    std::optional<DragState> m_drag;
    std::vector<Entry> m_entries;
    std::vector<uint64_t> m_order;
    std::optional<std::vector<Points>> m_sizes;
    std::optional<Bounds> m_bounds;
    Axis m_axis;
    // The position in `m_entries` of the first entry of each id.
    std::unordered_map<uint64_t, size_t> m_index;
    mutable std::optional<Derived> m_derived;
};

// What a group hands the panels built inside it. Every change of the model is followed by a bump of
// `revision` and by publishing what the panels and handles show: each panel's flex record and each
// handle's offset and accessibility value live in cells of their own, set only when they change, so
// a drag restyles the two panels it resizes and moves the one handle it drags, however many there are.
struct GroupContext {
    struct Published;

    std::shared_ptr<Model> model;
    std::shared_ptr<uint64_t> next_id;
    Signal<uint64_t> revision;
    std::shared_ptr<Published> published;

    static GroupContext make(Axis axis);
    // Runs `change` on the model, alone, then bumps the revision; answers what `change` gave.
    template <typename F>
    auto edit(F change) const {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, Model&>>) {
            use(change);
            bump();
        } else {
            auto result = use(change);
            bump();
            return result;
        }
    }
    // Runs `look` on the model while nothing changes it.
    template <typename F>
    auto read(F look) const {
        return use([&](Model& m) { return look(static_cast<const Model&>(m)); });
    }
    void bump() const;
    // Runs `change` on the model, alone, and bumps the revision once the layout reports of the
    // current pass are all in. The panels report one by one: a panel that grew reports before the
    // neighbour that moved over for it, and a bump between the two would move every handle after
    // them away and back.
    template <typename F>
    void edit_after_layout(F change) const {
        use(change);
        bump_after_layout();
    }
    void bump_after_layout() const;

    // The flex record of panel `id`, followed: its cell lives with the current owner and leaves
    // the published set with it.
    Signal<PanelFlex> panel_flex(uint64_t id) const;
    // The handles' keys (axis and index), followed.
    Signal<std::vector<std::pair<uint8_t, size_t>>> handle_keys() const;
    // The last published offset of handle `index`, if the handles cover it.
    std::optional<Points> handle_offset(size_t index) const;
    // The offset and accessibility value of handle `index`, followed: their cells live with the
    // current owner and leave the published set with it.
    std::pair<Signal<Points>, Signal<std::optional<kiv_core::ops::AccessibilityValue>>> handle_cells(
        size_t index, Points placed) const;

private:
    template <typename F>
    auto use(F&& f) const {
        Busy busy(*this);
        return f(*model);
    }
    struct Busy {
        explicit Busy(const GroupContext& context);
        ~Busy();
        bool* flag;
    };
    std::shared_ptr<bool> m_busy = std::make_shared<bool>(false);
    // A bump is queued for the end of the layout reports and no bump ran since.
    std::shared_ptr<bool> m_bump_held = std::make_shared<bool>(false);
};

// --- the group ---

// A custom renderer of the content inside every handle: a native closure, or a script function
// shown through a render place keyed by the handle's index.
struct HandleRenderer {
    std::shared_ptr<const std::function<ElNode(const ResizeHandleContext&)>> native;
    // The script function's identity, and the component whose props decoded it.
    std::shared_ptr<const void> script;
    uint32_t owner = 0;
    bool operator==(const HandleRenderer& o) const { return native == o.native && script == o.script && owner == o.owner; }

    static HandleRenderer of(std::function<ElNode(const ResizeHandleContext&)> render);
    ElNode render(const ResizeHandleContext& context) const;
};

#define KIV_RESIZABLE_PANEL_GROUP_PROPS(X)                                                          \
    X(value, axis, "axis", Axis, Axis::Horizontal, "")                                              \
    X(value, disabled, "disabled", bool, false, "")                                                 \
    X(value, handle_class, "handleClass", std::optional<SharedString>, std::nullopt, "")            \
    X(value, handle_style, "handleStyle", Style, Style{}, "")                                       \
    X(value, handle_thumb_class, "handleThumbClass", std::optional<SharedString>, std::nullopt, "") \
    X(value, handle_thumb_style, "handleThumbStyle", Style, Style{}, "")                            \
    X(value, handle_accessibility_label, "handleAccessibilityLabel",                                \
      std::optional<SharedString>, std::nullopt, "")                                                \
    X(value, render_handle, "renderHandle",                                                         \
      std::optional<HandleRenderer>, std::nullopt, "(value: ) => JSX.Element")                      \
    X(children, children, "children")

struct ResizablePanelGroupProps {
    KIV_PROPS_RECORD(ResizablePanelGroupProps, KIV_RESIZABLE_PANEL_GROUP_PROPS)
};

// "resize", with the final sizes of all panels: { sizes }.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_RESIZABLE_PANEL_GROUP_EVENTS(X) \
    X(Resize, resize, "resize", "", "event", ((std::vector<Points>, sizes)), (put, "sizes", sizes))

struct ResizablePanelGroupEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(ResizablePanelGroupEvent, KIV_RESIZABLE_PANEL_GROUP_EVENTS)
    Kind kind = Kind::Resize;
    std::vector<Points> sizes;

    ResizablePanelGroupEvent() = default;
    explicit ResizablePanelGroupEvent(std::vector<Points> s) : sizes(std::move(s)) {}
    static std::optional<std::vector<Points>> resized(const ResizablePanelGroupEvent& e) { return e.sizes; }
};

struct ResizablePanelGroup {
    using Props = ResizablePanelGroupProps;
    using Event = ResizablePanelGroupEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::resizable::panel::ResizablePanelGroup";
    // The panels find the group's context: the children wait until the group's view is in place.
    static constexpr bool REACTIVE_CHILDREN = true;
    static ElNode view(Props& props, uint32_t emitter);
};

// The group as native callers build it, with its setters.
class ResizablePanelGroupElement {
public:
    ResizablePanelGroupElement();
    ResizablePanelGroupElement axis(std::function<Axis()> axis) &&;
    ResizablePanelGroupElement handle_class(Prop<std::optional<SharedString>> cell) &&;
    ResizablePanelGroupElement handle_thumb_class(Prop<std::optional<SharedString>> cell) &&;
    ResizablePanelGroupElement handle_accessibility_label(Prop<std::optional<SharedString>> cell) &&;
    ResizablePanelGroupElement on_resize(std::function<void(const std::vector<Points>&)> listener) &&;
    ResizablePanelGroupElement child(ElNode child) &&;
    // The props record, for the style cells native callers write directly.
    ResizablePanelGroupProps& props();
    ElNode& node() { return m_node; }
    ElNode into_element() && { return std::move(m_node); }
    operator ElNode() && { return std::move(m_node); }

private:
    ElNode m_node;
};

// --- the panel ---

#define KIV_RESIZABLE_PANEL_PROPS(X)                                       \
    X(value, size, "size", std::optional<Points>, std::nullopt, "")        \
    X(value, min_size, "minSize", Points, Points(state::DEFAULT_MIN), "")  \
    X(value, max_size, "maxSize", std::optional<Points>, std::nullopt, "") \
    X(value, fixed, "fixed", bool, false, "")                              \
    X(value, visible, "visible", bool, true, "")                           \
    X(children, children, "children")

struct ResizablePanelProps {
    KIV_PROPS_RECORD(ResizablePanelProps, KIV_RESIZABLE_PANEL_PROPS)
};

// "resize", with the panel's new size: { size }.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_RESIZABLE_PANEL_EVENTS(X) \
    X(Resize, resize, "resize", "", "event", ((Points, size)), (put, "size", size))

struct ResizablePanelEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(ResizablePanelEvent, KIV_RESIZABLE_PANEL_EVENTS)
    Kind kind = Kind::Resize;
    Points size;

    ResizablePanelEvent() = default;
    explicit ResizablePanelEvent(Points s) : size(s) {}
    static std::optional<Points> resized(const ResizablePanelEvent& e) { return e.size; }
};

struct ResizablePanel {
    using Props = ResizablePanelProps;
    using Event = ResizablePanelEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::resizable::panel::ResizablePanel";
    static ElNode view(Props& props, uint32_t emitter);
};

class ResizablePanelElement {
public:
    explicit ResizablePanelElement(ElNode node) : m_node(std::move(node)) {}
    ResizablePanelElement size(std::function<std::optional<Points>()> size) &&;
    ResizablePanelElement visible(std::function<bool()> visible) &&;
    ResizablePanelElement on_resize(std::function<void(Points)> listener) &&;
    ResizablePanelElement child(ElNode child) &&;
    ResizablePanelProps& props();
    ElNode& node() { return m_node; }
    ElNode into_element() && { return std::move(m_node); }
    operator ElNode() && { return std::move(m_node); }

private:
    ElNode m_node;
};

// A panel with the defaults.
ResizablePanelElement resizable_panel();

}  // namespace kiv_base::resizable::panel

namespace kiv_core::element::value {
// A script function: a renderer of that function.
template <>
struct JsValue<kiv_base::resizable::panel::HandleRenderer> {
    static Decoded<kiv_base::resizable::panel::HandleRenderer> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
