#pragma once
// A web view node's host: the page comes with the first props record the web engine can take, is
// shown in the node, follows later records (a changed source or injected script reloads it), takes
// the node's navigation, script and message commands, and turns the page's navigation, messages and
// failures into the node's events. Navigations are decided by the application's rules. The page is
// served the application's own URL schemes its record names, saves the downloads the node listens
// for beneath the application's data, and takes clicks, keys, pointer moves and scrolls as a user
// gives them.

#include "kiv-core/mount/records.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/web_resource/web_resource.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_core::access {
class Access;
}
namespace kiv_host::loop {
class RunLoop;
}
namespace kiv_host::web {
class WebEngine;
}
namespace kiv_host::window {
struct Event;
}
namespace kiv_platform_macos::view {
class KivView;
class NativeView;
}

namespace kiv_platform_macos::native {

struct WebHostContext {
    std::function<void(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload)> send;
    kiv_host::loop::RunLoop* run_loop = nullptr;
    // None while no application is loaded.
    std::shared_ptr<const kiv_core::access::Access> access;
    std::optional<std::filesystem::path> downloads;
    // The URL schemes the application serves; a web view serves those its record names.
    std::shared_ptr<const std::vector<kiv_core::web_resource::WebUrlScheme>> schemes;
    // The engine drawing the page; the process's WebKit when none.
    kiv_host::web::WebEngine* engine = nullptr;
};

class WebHost {
public:
    WebHost(view::KivView& view, WebHostContext context);
    ~WebHost();
    WebHost(WebHost&&) noexcept;
    WebHost& operator=(WebHost&&) noexcept;

    // The last record applied, none before the first.
    const std::shared_ptr<const kiv_core::mount::WebViewProps>& props() const;
    void apply(const kiv_core::mount::WebViewProps& props);
    // Whether the page is made.
    bool has_page() const;
    // The view that shows the page in the node, none before the page is made.
    std::shared_ptr<view::NativeView> shown() const;

    struct State;
    const std::shared_ptr<State>& state() const { return m_state; }

private:
    std::shared_ptr<State> m_state;
};

// Carries out a command of the node's web view on its host's state (held by the caller for the call).
void web_command(const std::shared_ptr<WebHost::State>& state, const kiv_core::ops::Command& command);

// Whether `native` is a web view's page. What a user does to the page `native` shows, when it
// shows one (false otherwise): a press at a
// point of the view, which gives the page the keyboard too, and a key pressed while the page holds
// the keyboard.
bool shows_page(const view::NativeView& native);
bool press_page(view::NativeView& native, double x, double y);
bool key_to_page(view::NativeView& native, const kiv_host::window::Event& event);
// The pointer over the page `native` shows, at a point of the view, and a scroll there by (dx, dy)
// points toward the end of its content; false when it shows none. `leave_page` takes the pointer
// off the page. Modifiers are the host's flag bits.
bool hover_page(view::NativeView& native, double x, double y, uint32_t modifier_flags);
void leave_page(view::NativeView& native);
bool scroll_page(view::NativeView& native, double x, double y, double dx, double dy, uint32_t modifier_flags);

}  // namespace kiv_platform_macos::native
