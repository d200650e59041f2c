#include "kiv-platform-macos/native/lend.h"

#include "kiv-platform-macos/native/native.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <cmath>
#include <optional>
#include <utility>

namespace kiv_platform_macos::native {

namespace {

using kiv_host::geometry::Rect;
using view::KivView;
using view::NativeView;

// The view a lent page or video shows in over a snapshot: clips it to what was seen of it, and
// takes no pointer events (only node views are picked).
class LentClip final : public NativeView {
public:
    LentClip() : NativeView(view::ViewClass::Foreign) {}
};

// A view's own bounds in the coordinates of `root`, an ancestor of it.
Rect bounds_in(const NativeView& v, const NativeView& root) {
    const auto origin = v.bounds_origin();
    Rect r{origin.x, origin.y, v.frame().width, v.frame().height};
    for (const NativeView* at = &v; at && at != &root; at = at->superview()) {
        const auto frame = at->frame();
        const auto inner = at->bounds_origin();
        r = r.offset(frame.x - inner.x, frame.y - inner.y);
    }
    return r;
}

bool near(double a, double b) { return std::abs(a - b) <= 0.5; }
bool near(const Rect& a, const Rect& b) {
    return near(a.x, b.x) && near(a.y, b.y) && near(a.width, b.width) && near(a.height, b.height);
}

// The node view and the view drawing a page or video, for a host that has both alive.
std::optional<std::pair<std::shared_ptr<KivView>, std::shared_ptr<NativeView>>> drawn_elsewhere(const Host& host) {
    std::shared_ptr<NativeView> shown;
    if (const auto* web = std::get_if<WebHost>(&host)) shown = web->shown();
    if (const auto* video = std::get_if<VideoHost>(&host)) shown = video->shown();
    if (!shown || !shown->superview()) return std::nullopt;
    auto node = KivView::shared(shown->superview());
    if (!node) return std::nullopt;
    return std::pair{std::move(node), std::move(shown)};
}

}  // namespace

Lent::Lent(const NativeState& state, std::shared_ptr<KivView> node, std::shared_ptr<NativeView> native,
           std::shared_ptr<NativeView> clip)
    : m_state(&state), m_state_alive(state.alive()), m_node(std::move(node)), m_native(std::move(native)),
      m_clip(std::move(clip)) {}

Lent::~Lent() { give_back(); }

Lent::Lent(Lent&& other) noexcept
    : m_state(std::exchange(other.m_state, nullptr)), m_state_alive(std::move(other.m_state_alive)),
      m_node(std::move(other.m_node)), m_native(std::move(other.m_native)), m_clip(std::move(other.m_clip)) {}

Lent& Lent::operator=(Lent&& other) noexcept {
    if (this != &other) {
        give_back();
        m_state = std::exchange(other.m_state, nullptr);
        m_state_alive = std::move(other.m_state_alive);
        m_node = std::move(other.m_node);
        m_native = std::move(other.m_native);
        m_clip = std::move(other.m_clip);
    }
    return *this;
}

void Lent::give_back() {
    if (!m_native) return;
    auto native = std::move(m_native);
    auto clip = std::move(m_clip);
    auto node = m_node.lock();
    // Still wanted: the surface lives and the node's host still shows this very view.
    bool current = false;
    if (node && !m_state_alive.expired()) {
        auto it = m_state->hosts().find(node->id());
        if (it != m_state->hosts().end()) {
            const Host& host = it->second;
            if (const auto* web = std::get_if<WebHost>(&host)) current = web->shown() == native;
            if (const auto* video = std::get_if<VideoHost>(&host)) current = video->shown() == native;
        }
    }
    if (current) {
        const auto& p = node->state().placement;
        node->set_native(native, 0, 0, p.width, p.height);
    } else {
        native->remove_from_superview();
    }
    if (clip) clip->remove_from_superview();
}

std::vector<Lent> lend(const NativeState& state, NativeView& root, NativeView& target, NativeView& shown_in) {
    std::vector<Lent> lent;
    NativeView* window_root = &shown_in;
    while (window_root->superview()) window_root = window_root->superview();
    const auto root_origin = root.bounds_origin();
    for (const auto& [id, host] : state.hosts()) {
        auto pair = drawn_elsewhere(host);
        if (!pair || !root.contains(pair->second.get())) continue;
        auto& [node, native] = *pair;
        scroll::commit_ancestors(*node);
        const Rect frame = bounds_in(*native, root);
        Rect visible{root_origin.x, root_origin.y, root.frame().width, root.frame().height};
        // Walk up to the root: hidden views end it, clipping ones narrow what is seen.
        const NativeView* clipper = nullptr;
        Rect clipper_rect;
        bool seen = true;
        for (const NativeView* v = native.get(); seen && v != &root; v = v->superview()) {
            if (v->hidden() || v->layer()->hidden()) seen = false;
            const NativeView* up = v->superview();
            if (!up) seen = false;
            if (!seen || up == &root) break;
            const auto& layer = *up->layer();
            if (layer.masks_to_bounds() || layer.mask()) {
                const Rect bounds = bounds_in(*up, root);
                visible = visible.intersection(bounds);
                if (visible.empty()) seen = false;
                if (!clipper) {
                    clipper = up;
                    clipper_rect = bounds;
                }
            }
        }
        if (!seen) continue;
        visible = visible.intersection(frame);
        if (visible.empty()) continue;
        const kiv_host::layer::Layer* corners = nullptr;
        if (clipper && !clipper->layer()->mask() && near(clipper_rect, visible)) corners = clipper->layer().get();
        // The keyboard does not travel with the view: a focus inside it goes back to the window.
        if (auto responder = window_root->first_responder(); responder && native->contains(responder.get()))
            window_root->make_first_responder(window_root->shared_from_this());
        auto clip = std::make_shared<LentClip>();
        clip->set_frame(visible.offset(-root_origin.x, -root_origin.y));
        clip->layer()->set_masks_to_bounds(true);
        if (corners) {
            clip->layer()->set_corner_radius(corners->corner_radius());
            clip->layer()->set_continuous_corners(corners->continuous_corners());
        }
        target.add_subview(clip);
        node->remove_native(native.get());
        clip->add_subview(native);
        native->set_frame(frame.offset(-visible.x, -visible.y));
        lent.emplace_back(state, node, native, std::move(clip));
    }
    return lent;
}

bool web_focused(const NativeState& state, const NativeView& window_root) {
    auto responder = window_root.first_responder();
    if (!responder) return false;
    for (const auto& [id, host] : state.hosts())
        if (const auto* web = std::get_if<WebHost>(&host))
            if (auto shown = web->shown(); shown && shown->contains(responder.get())) return true;
    return false;
}

}  // namespace kiv_platform_macos::native
