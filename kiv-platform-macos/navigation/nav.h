#pragma once
// A surface's navigation: its stack navigators and their screens, its modals, the motions between
// them, the focus that a modal bounds, and the back and escape keys. Stacks and modals are ordinary
// nodes of the engine's tree; this module decides natively which screen is on top, whether a change
// is a push or a pop, lifts modals out onto their host, and reports each screen's and modal's size
// to the engine as a separate layout root.

#include "kiv-core/navigation/stack.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_host::window {
struct Event;
}
namespace kiv_core::shader {
struct ShaderLayer;
}
namespace kiv_core::mount {
struct ScreenConfig;
struct ModalConfig;
}
namespace kiv_platform_macos::shader {
class NavOverlay;
}

namespace kiv_platform_macos::navigation {

using view::KivView;
using view::NativeView;
using view::SurfaceLink;

using kiv_core::navigation::Insets;
using kiv_core::navigation::Reported;

struct ScreenSettings {
    std::optional<uint32_t> header;  // the header item to show
    bool intercepts_back = false;
    uint8_t animation = 0;  // 0 default, 1 fade, 2 and more none

    // What a screen's mounted configuration asks of it: the header item in the header slot while the
    // header is visible, back taken by the screen itself when it may not be popped by back, and its
    // animation.
    static ScreenSettings from(const kiv_core::mount::ScreenConfig& config);
};

struct ModalSettings {
    uint32_t host = 1;
    uint8_t animation = 0;  // 0 default, 1 fade, 2 and more none
    bool closes_on_cancel = true;

    // A modal's mounted configuration, shown in the window of node `host` (1: the main one); without
    // a record the defaults apply.
    static ModalSettings from(uint32_t host, const kiv_core::mount::ModalConfig* config);
};

// The shader a screen or modal is shown and hidden with: its layer and how long it plays.
struct NavShader {
    std::shared_ptr<const kiv_core::shader::ShaderLayer> layer;
    uint32_t ms = 0;
};

// A running navigation motion.
struct Motion {
    enum class Kind : uint8_t { Push, Pop, Present, Dismiss };
    Kind kind = Kind::Push;
    uint32_t owner = 0;  // the stack or the modal
    bool started = false;  // the start is taken from the first frame after the motion began
    double start_ms = 0;
    double duration_ms = 0;
    bool fade = false;
    bool notify = false;  // a pop or dismissal the engine learns about at its end
    uint32_t notify_id = 0;
    std::shared_ptr<KivView> moving;         // entering (push), leaving (pop) or presented (present)
    std::shared_ptr<KivView> other;          // under (push) or revealed (pop)
    std::shared_ptr<NativeView> snapshot;    // a picture of what leaves (pop, dismiss)
    std::shared_ptr<NativeView> host;        // the stack, or where a modal or its picture is shown
    // While a shader draws the motion: the overlay it draws on; the views stay at rest under it.
    std::shared_ptr<shader::NavOverlay> overlay;
};

struct StackNav {
    kiv_core::navigation::Stack stack;
    std::optional<std::pair<uint32_t, std::shared_ptr<NativeView>>> pending_shot;
    std::shared_ptr<KivView> view;
    std::shared_ptr<KivView> shown;
};

struct ScreenNav {
    std::vector<std::shared_ptr<KivView>> header_items;
    ScreenSettings config;
    std::shared_ptr<KivView> view;
    std::shared_ptr<view::Container> background;
    float last_width = -1, last_height = -1;
    Reported reported;
};

struct ModalNav {
    std::shared_ptr<KivView> view;
    std::shared_ptr<KivView> host;  // null: the surface's root view
    std::weak_ptr<KivView> saved_focus;
    Reported reported;
    ModalSettings config;
    bool closing = false;
};

// Background colours of screens (RGBA, red first).
constexpr uint32_t DARK_BACKGROUND = 0x1E1E1EFF;
constexpr uint32_t LIGHT_BACKGROUND = 0xFFFFFFFF;
constexpr double SLIDE_MS = 300;
constexpr double FADE_MS = 200;
// A shader-drawn motion runs this much longer than its shader, so the last frame is shown.
constexpr double SHADER_EXTRA_MS = 50;
// A sliding modal that casts a shadow starts this much further below the host's bottom edge.
constexpr double SHADOW_MARGIN = 48;
// Progress divides by at least this, so a zero-length motion ends on its first frame.
constexpr double MIN_DURATION_MS = 1;
// Added to a frame callback's deadline so the frame that completes a motion is not missed.
constexpr double FRAME_MARGIN_S = 0.001;
// How far the screen underneath moves, as a share of the stack's width, while another slides over.
constexpr double PARALLAX = -0.3;

class Nav {
public:
    // From the mounter.
    void stack_changed(SurfaceLink& surface, KivView& stack, KivView* inserted);
    void stack_resized(SurfaceLink& surface, KivView& stack);
    void screen_config(SurfaceLink& surface, KivView& screen, ScreenSettings config);
    void header_item(SurfaceLink& surface, KivView& screen, KivView& item);
    void present(SurfaceLink& surface, KivView& modal);
    void modal_config(SurfaceLink& surface, KivView& modal, ModalSettings config);
    // A modal view leaves the tree: closes it unless the back action already did.
    void modal_removed(SurfaceLink& surface, uint32_t id);
    // From the windows: a node shown as a modal opens as a window of its own and is no modal any
    // more (its view gives up focus, which goes back to where it was in its host).
    void forget_modal(SurfaceLink& surface, uint32_t id);
    // A window opened with root `root`: the modals meant for it move in. A window's root changed
    // size: the modals shown in it follow.
    void window_opened(SurfaceLink& surface, uint32_t window, KivView& root);
    void window_resized(SurfaceLink& surface, KivView& root);
    void deleted(KivView& view);
    void end_batch(SurfaceLink& surface);
    void surface_resized(SurfaceLink& surface);

    // Stacks.
    ScreenNav& screen(SurfaceLink& surface, KivView& view);
    void reconcile(SurfaceLink& surface, uint32_t stack_id);
    void settle(SurfaceLink& surface, uint32_t stack_id);
    void layout(SurfaceLink& surface, ScreenNav& screen);
    void report(SurfaceLink& surface, ScreenNav& screen, KivView& stack);

    // Modals.
    void size_modal(SurfaceLink& surface, uint32_t id);
    void close_modal(SurfaceLink& surface, uint32_t id, bool silent);
    void raise_modals(SurfaceLink& surface);
    // The focus scope inside a root: its topmost open modal, else the root itself.
    KivView* scope(SurfaceLink& surface, KivView& root);

    // Back.
    bool default_back(SurfaceLink& surface, KivView* scope);
    bool go_back(SurfaceLink& surface, KivView& scope);
    StackNav* back_stack(KivView* scope);

    // Motions: started at the end of a batch or by back, advanced by frame callbacks.
    // With a shader the motion is drawn by it over its host when an overlay can be made; otherwise,
    // or without one, the views move for `duration` (none: the motion ends at once).
    void start(SurfaceLink& surface, std::optional<double> duration, Motion motion,
               std::optional<NavShader> shader = std::nullopt);
    // Stores (or, with none, removes) the navigation shader of a screen's or modal's node.
    void set_shader(uint32_t id, std::optional<NavShader> shader);
    const std::map<uint32_t, NavShader>& shaders() const { return m_shaders; }
    void end(SurfaceLink& surface, Motion motion);
    // Advances the running motions to `now_ms`; answers whether any still runs.
    bool tick(SurfaceLink& surface, double now_ms);
    // Puts a motion's views at eased progress `p` (0 to 1), or has its shader draw the frame; values
    // that do not change are not written.
    void apply(SurfaceLink& surface, Motion& motion, double p);
    // When the next running motion completes (one not started yet counts from `now_ms`).
    double next_deadline_ms(double now_ms) const;
    void reset();

    const std::vector<Motion>& transitions() const { return m_transitions; }
    const std::vector<uint32_t>& modal_order() const { return m_modal_order; }
    const std::map<uint32_t, StackNav>& stacks() const { return m_stacks; }
    const std::map<uint32_t, ScreenNav>& screens() const { return m_screens; }
    const std::map<uint32_t, ModalNav>& modals() const { return m_modals; }

private:
    void finish_stack_motions(SurfaceLink& surface, uint32_t stack_id);
    std::optional<double> timing(SurfaceLink& surface, uint8_t animation, bool& fade) const;
    // The node's navigation shader when one is set, motion is not reduced and shaders can draw.
    std::optional<NavShader> shader_for(SurfaceLink& surface, uint32_t id) const;
    void recolour(bool dark);

    std::vector<uint32_t> m_modal_order;
    std::vector<uint32_t> m_changed_stacks;
    std::vector<uint32_t> m_presented_modals;
    std::vector<Motion> m_transitions;
    std::map<uint32_t, StackNav> m_stacks;
    std::map<uint32_t, ScreenNav> m_screens;
    std::map<uint32_t, ModalNav> m_modals;
    std::map<uint32_t, NavShader> m_shaders;
    std::optional<bool> m_dark;
    bool m_ticking = false;
};

// Focus.
void drop_focus(KivView& view);
std::weak_ptr<KivView> focused(KivView& scope);
void restore_focus(KivView& scope, const std::weak_ptr<KivView>& saved);
// Whether the view takes keyboard focus by itself.
bool is_key_stop(const KivView& view);
// Makes `views` the last subviews of `parent`, in that order.
void keep_last(NativeView& parent, const std::vector<NativeView*>& views);
// A picture of the view as it looks now, at `scale` pixels per point, as a view of its own. The
// surface's pages and videos inside the view are lent to the picture for as long as it lives.
// `shown_in` is a view of the window the view shows in (or showed in until just now).
std::shared_ptr<NativeView> shot(SurfaceLink& surface, KivView& view, double scale, NativeView& shown_in);

// Back entry points of the surface.
bool go_back(SurfaceLink& surface);
bool key_pressed(SurfaceLink& surface, const kiv_host::window::Event& event);

}  // namespace kiv_platform_macos::navigation
