#pragma once
// The native view tree the platform layer builds: each view is a box in its superview, backed by one
// compositor layer, with subviews drawn over it in order. Views are flipped (origin top left, y down)
// and their layers are anchored at the top-left corner. The topmost view of a window is attached to
// the host window and gives the window its root layer.
//
// The layer tree mirrors the view tree: a subview's layer is a sublayer of its superview's layer at
// the place that keeps the subviews' order. Other sublayers (content, decoration) live beside them
// and are ordered by their z positions.

#include "kiv-core/core/store/gap_list.h"
#include "kiv-host/geometry/geometry.h"
#include "kiv-host/layer/layer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_host::window {
class HostWindow;
}

namespace kiv_platform_macos::view {

namespace geometry = kiv_host::geometry;

// What a view is to the framework: one of its node views, a container between a node view and its
// children, a backdrop view of the visual effects, or something foreign (a text field, a web view).
enum class ViewClass : uint8_t { Foreign, Node, Container, Backdrop };

class NativeView : public std::enable_shared_from_this<NativeView> {
public:
    explicit NativeView(ViewClass view_class);
    virtual ~NativeView();
    NativeView(const NativeView&) = delete;
    NativeView& operator=(const NativeView&) = delete;

    ViewClass view_class() const { return m_class; }
    // Ours: a node view, a container or a backdrop view.
    bool is_ours() const { return m_class != ViewClass::Foreign; }
    const std::shared_ptr<kiv_host::layer::Layer>& layer() const { return m_layer; }

    // Tree.
    NativeView* superview() const { return m_superview; }
    using Subviews = kiv_core::core::GapList<std::shared_ptr<NativeView>>;
    const Subviews& subviews() const { return m_subviews; }
    // The place of `view` among the subviews, or none when it is not one.
    std::optional<size_t> subview_place(const NativeView* view) const;
    void add_subview(std::shared_ptr<NativeView> view);
    // Inserted just below `sibling` (a subview of this view); on top when it is not one.
    void add_subview_below(std::shared_ptr<NativeView> view, const NativeView* sibling);
    void set_subviews(std::vector<std::shared_ptr<NativeView>> views);
    void remove_from_superview();

    // Geometry, in the superview's flipped coordinates.
    geometry::Rect frame() const { return m_frame; }
    void set_frame(geometry::Rect frame);
    geometry::Point bounds_origin() const { return m_layer->bounds_origin(); }
    void set_bounds_origin(geometry::Point origin);

    bool hidden() const { return m_hidden; }
    void set_hidden(bool hidden);
    bool hidden_or_has_hidden_ancestor() const;

    // The window the view is in, through its topmost ancestor; null outside a window.
    kiv_host::window::HostWindow* window() const;
    // Makes this view the content of `window` (null detaches it): the window shows this view's layer.
    void attach_to_window(kiv_host::window::HostWindow* window);
    // The window's backing scale, 2 outside a window.
    double backing_scale() const;

    // The view that takes key input in this view's window (kept by the topmost view); null for none.
    std::shared_ptr<NativeView> first_responder() const;
    void make_first_responder(const std::shared_ptr<NativeView>& view);
    // Whether `other` is this view or lies inside it.
    bool contains(const NativeView* other) const;

    // Whether the view may hold subviews that are not the framework's; see `first_foreign`.
    bool may_have_foreign_subviews() const { return m_may_have_foreign; }
    void set_may_have_foreign_subviews(bool on) { m_may_have_foreign = on; }

protected:
    // Hooks the framework's views answer; the plain view does nothing.
    virtual void did_add_subview(NativeView& view);
    virtual void frame_size_changed() {}
    virtual void did_move_to_superview() {}
    virtual void did_move_to_window() {}
    virtual void did_hide() {}
    virtual void did_unhide() {}

private:
    void insert_at(std::shared_ptr<NativeView> view, size_t index);
    // Gives the view and its subviews `window`, telling each that moved: a subtree already in it is
    // passed over, so a deep tree built a level at a time tells each view once.
    void tell_moved_to_window(kiv_host::window::HostWindow* window);
    // Gives the subtree the window it shows in without a superview, telling none of it (its
    // superview is ending).
    void forget_window();
    void forget_window_for(kiv_host::window::HostWindow* window);

    // The class and the flags sit together, in the room after the base's reference.
    ViewClass m_class;
    bool m_hidden = false;
    bool m_may_have_foreign = true;
    // Where the last search of the subviews found one: views are added and taken next to the last
    // one, or at an end.
    mutable uint32_t m_subview_hint = 0;
    std::shared_ptr<kiv_host::layer::Layer> m_layer;
    NativeView* m_superview = nullptr;
    Subviews m_subviews;
    geometry::Rect m_frame;
    // What only the topmost view of a window keeps: the window it is the content of and the view
    // taking key input there. Made on first use.
    struct Top {
        kiv_host::window::HostWindow* window = nullptr;
        std::weak_ptr<NativeView> first_responder;
    };
    kiv_host::window::HostWindow* attached_window() const { return m_top ? m_top->window : nullptr; }

    std::unique_ptr<Top> m_top;
    // The window the view shows in: that of its top, kept by every change of a tree's shape.
    kiv_host::window::HostWindow* m_window = nullptr;
};

// The first subview of `view` that is not the framework's, remembering in the view's flag when it
// holds none so that the next call answers at once.
NativeView* first_foreign(NativeView& view);

}  // namespace kiv_platform_macos::view
