#include "kiv-platform-macos/view/native_view.h"

#include "kiv-host/window/host_window.h"
#include "kiv-platform-macos/view/pick_index.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kiv_platform_macos::view {

using kiv_host::layer::Layer;

NativeView::NativeView(ViewClass view_class) : m_class(view_class), m_layer(Layer::create()) {
    // Node views place their layers by the top-left corner, as a flipped view does.
    m_layer->set_anchor_point({0, 0});
}

NativeView::~NativeView() {
    pick_index::gone(*this);
    for (auto& sub : m_subviews) {
        sub->m_superview = nullptr;
        sub->forget_window();
    }
    if (auto* w = attached_window(); w && w->root_layer() == m_layer) w->set_root_layer(nullptr);
}

void NativeView::add_subview(std::shared_ptr<NativeView> view) { insert_at(std::move(view), SIZE_MAX); }

std::optional<size_t> NativeView::subview_place(const NativeView* view) const {
    if (!view || view->m_superview != this) return std::nullopt;
    return kiv_core::core::find_near(m_subviews, m_subview_hint,
                                     [view](const std::shared_ptr<NativeView>& s) { return s.get() == view; });
}

void NativeView::add_subview_below(std::shared_ptr<NativeView> view, const NativeView* sibling) {
    // Views are placed before a sibling at an end of the list or next to the last one placed, which
    // the search finds in a few steps.
    insert_at(std::move(view), subview_place(sibling).value_or(SIZE_MAX));
}

void NativeView::insert_at(std::shared_ptr<NativeView> view, size_t index) {
    if (!view || view.get() == this) return;
    auto keep = view;  // removing it from an old superview must not end it
    bool same_parent = view->m_superview == this;
    if (view->m_superview) {
        pick_index::children_changed(*view->m_superview);
        if (auto old = view->m_superview->subview_place(view.get())) {
            auto& siblings = view->m_superview->m_subviews;
            siblings.erase(siblings.begin() + ptrdiff_t(*old));
            if (same_parent && index != SIZE_MAX && *old < index) --index;
        }
        view->m_layer->remove_from_superlayer();
        view->m_superview = nullptr;
    }
    if (index > m_subviews.size()) index = m_subviews.size();
    pick_index::children_changed(*this);
    m_subviews.insert(m_subviews.begin() + ptrdiff_t(index), view);
    view->m_superview = this;

    // The layer goes just below the layer of the subview that now follows it, else on top.
    const Layer* next = index + 1 < m_subviews.size() ? m_subviews[index + 1]->m_layer.get() : nullptr;
    const size_t layer_index = m_layer->sublayer_place(next).value_or(SIZE_MAX);
    if (layer_index >= m_layer->sublayers().size())
        m_layer->add_sublayer(view->m_layer);
    else
        m_layer->insert_sublayer(view->m_layer, layer_index);

    if (!same_parent) view->did_move_to_superview();
    view->tell_moved_to_window(m_window);
    did_add_subview(*view);
}

void NativeView::set_subviews(std::vector<std::shared_ptr<NativeView>> views) {
    // A wholesale replacement is not inspected: the view may hold anything afterwards.
    m_may_have_foreign = true;
    auto old = m_subviews;
    for (auto& sub : old) {
        if (std::find(views.begin(), views.end(), sub) == views.end()) sub->remove_from_superview();
    }
    for (auto& sub : views) insert_at(sub, SIZE_MAX);
    m_may_have_foreign = true;
}

void NativeView::remove_from_superview() {
    if (!m_superview) return;
    auto self = shared_from_this();
    pick_index::children_changed(*m_superview);
    // A view is its superview's subview once.
    if (auto found = m_superview->subview_place(this))
        m_superview->m_subviews.erase(m_superview->m_subviews.begin() + ptrdiff_t(*found));
    m_layer->remove_from_superlayer();
    m_superview = nullptr;
    did_move_to_superview();
    tell_moved_to_window(attached_window());
}

// The two walks below go down a subtree in a loop, in the order a call per view would take (each
// view before its subviews, those in order): a chain of views as deep as an application built it
// would otherwise take as many nested calls on the main thread. A view already in `window` has its
// subtree there too, and is not gone into. The walk holds the view it is at, which a subclass's
// hook may take out of its superview.
void NativeView::tell_moved_to_window(kiv_host::window::HostWindow* window) {
    std::vector<std::shared_ptr<NativeView>> pending;
    std::shared_ptr<NativeView> held;
    for (NativeView* at = this;;) {
        if (at->m_window != window) {
            at->m_window = window;
            at->did_move_to_window();
            pending.insert(pending.end(), at->m_subviews.rbegin(), at->m_subviews.rend());
        }
        if (pending.empty()) return;
        held = std::move(pending.back());
        pending.pop_back();
        at = held.get();
    }
}

void NativeView::forget_window() {
    // Without a superview a view shows in the window it is the content of, if any.
    forget_window_for(attached_window());
}

void NativeView::forget_window_for(kiv_host::window::HostWindow* window) {
    std::vector<NativeView*> pending;
    for (NativeView* at = this;;) {
        if (at->m_window != window) {
            at->m_window = window;
            for (auto it = at->m_subviews.rbegin(); it != at->m_subviews.rend(); ++it) pending.push_back(it->get());
        }
        if (pending.empty()) return;
        at = pending.back();
        pending.pop_back();
    }
}

void NativeView::set_frame(geometry::Rect frame) {
    bool resized = frame.width != m_frame.width || frame.height != m_frame.height;
    if (resized || frame.x != m_frame.x || frame.y != m_frame.y) pick_index::child_changed(*this);
    m_frame = frame;
    auto layer_frame = m_layer->frame();
    if (!(layer_frame == frame)) m_layer->set_frame(frame);
    if (resized) frame_size_changed();
}

void NativeView::set_bounds_origin(geometry::Point origin) {
    auto now = m_layer->bounds_origin();
    if (now.x != origin.x || now.y != origin.y) m_layer->set_bounds_origin(origin);
}

void NativeView::set_hidden(bool hidden) {
    if (hidden == m_hidden) return;
    pick_index::child_changed(*this);
    m_hidden = hidden;
    m_layer->set_hidden(hidden);
    if (hidden)
        did_hide();
    else
        did_unhide();
}

bool NativeView::hidden_or_has_hidden_ancestor() const {
    for (const NativeView* v = this; v; v = v->m_superview)
        if (v->m_hidden) return true;
    return false;
}

kiv_host::window::HostWindow* NativeView::window() const { return m_window; }

void NativeView::attach_to_window(kiv_host::window::HostWindow* window) {
    auto* old = attached_window();
    if (old == window) return;
    if (old && old->root_layer() == m_layer) old->set_root_layer(nullptr);
    if (!m_top) m_top = std::make_unique<Top>();
    m_top->window = window;
    if (window) window->set_root_layer(m_layer);
    tell_moved_to_window(window);
}

std::shared_ptr<NativeView> NativeView::first_responder() const {
    const NativeView* top = this;
    while (top->m_superview) top = top->m_superview;
    return top->m_top ? top->m_top->first_responder.lock() : nullptr;
}

void NativeView::make_first_responder(const std::shared_ptr<NativeView>& view) {
    NativeView* top = this;
    while (top->m_superview) top = top->m_superview;
    if (!top->m_top) top->m_top = std::make_unique<Top>();
    top->m_top->first_responder = view;
}

bool NativeView::contains(const NativeView* other) const {
    for (const NativeView* v = other; v; v = v->m_superview)
        if (v == this) return true;
    return false;
}

double NativeView::backing_scale() const {
    auto* w = window();
    return w ? w->backing_scale() : 2.0;
}

void NativeView::did_add_subview(NativeView& view) {
    if (view.m_class == ViewClass::Foreign || view.m_class == ViewClass::Backdrop) m_may_have_foreign = true;
}

NativeView* first_foreign(NativeView& view) {
    bool flagged = view.view_class() == ViewClass::Node || view.view_class() == ViewClass::Container;
    if (flagged) {
        if (!view.may_have_foreign_subviews()) return nullptr;
        view.set_may_have_foreign_subviews(false);
    }
    NativeView* found = nullptr;
    bool only_node_or_container = true;
    for (auto& sub : view.subviews()) {
        if (!sub->is_ours()) {
            found = sub.get();
            break;
        }
        if (sub->view_class() == ViewClass::Backdrop) only_node_or_container = false;
    }
    if (flagged && (found || !only_node_or_container)) view.set_may_have_foreign_subviews(true);
    return found;
}

}  // namespace kiv_platform_macos::view
