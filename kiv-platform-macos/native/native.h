#pragma once
// The hosts of natively drawn nodes, one table per surface: web views, videos and the native
// components an application registered by name. The mounter hands every create, props record,
// command and delete of such a node here; the surface hands the values animations drive. Also the
// surface-wide state the hosts read: the access rules and downloads directory of the loaded
// application, its assets, and the registry of named components. Main thread only.

#include "kiv-core/mount/records.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"
#include "kiv-platform-macos/native/component.h"
#include "kiv-platform-macos/native/video_host.h"
#include "kiv-platform-macos/native/web_host.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::access {
class Access;
}
namespace kiv_engine {
class Assets;
}
namespace kiv_host::loop {
class RunLoop;
}
namespace kiv_host::web {
class WebEngine;
}
namespace kiv_platform_macos::animation {
struct ComponentWrite;
}
namespace kiv_platform_macos::view {
class KivView;
}

namespace kiv_platform_macos::native {

// Opens a system library once per call; false (and the error "cannot load {path}") when it cannot.
bool load(const std::string& path);
// Whether the libraries behind video playback, its controls and web views could be loaded: each is
// tried once per process and the answer kept. Web views also need their engine to start (it needs a
// display); where it cannot, its library is reported as not loaded.
bool av_foundation();
bool av_kit();
bool webkit();

// A named component's host: empty until the node names a registered component, and while a call
// into the component runs.
struct ComponentHost {
    std::unique_ptr<NativeComponent> component;
};
using Host = std::variant<WebHost, VideoHost, ComponentHost>;

struct AppSettings {
    std::string id;
    // Where the application keeps its data (the downloads go beneath); none: downloads are refused.
    std::optional<std::filesystem::path> data_root;
    std::shared_ptr<const kiv_core::access::Access> access;
    std::shared_ptr<kiv_engine::Assets> assets;
};

class NativeState {
public:
    // `control` answers the running engine's control, none while no engine runs; `send` posts an
    // event of a node to the engine (dropped while none runs); the hosts' timers run on `run_loop`.
    // Web views are drawn by `web_engine`, the process's WebKit when none is given.
    using Control = std::function<std::optional<kiv_engine::driver::EngineControl>()>;
    using Send = std::function<void(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload)>;
    NativeState(Control control, Send send, kiv_host::loop::RunLoop& run_loop, kiv_host::web::WebEngine* web_engine = nullptr);
    ~NativeState();
    NativeState(const NativeState&) = delete;
    NativeState& operator=(const NativeState&) = delete;

    // --- from the mounter ---
    void create(view::KivView& view);
    void props(view::KivView& view, const kiv_core::mount::NativeProps& props);
    // Answers whether the command was one of the native node commands (handled or dropped here).
    bool command(view::KivView& view, const kiv_core::ops::Command& command);
    void component(view::KivView& view, std::string_view name);
    void component_props(view::KivView& view,
                         const std::vector<std::pair<kiv_core::element::SharedString, std::optional<kiv_core::element::Json>>>& list);
    void deleted(uint32_t node);

    // --- from the surface ---
    void component_animated(const std::vector<animation::ComponentWrite>& writes);
    // Whether the node's host holds a live component (animated values go only to those).
    bool has_component(uint32_t node) const;
    void set_components(Registry registry);
    // The URL schemes the application serves to its web views.
    void set_web_schemes(std::vector<kiv_core::web_resource::WebUrlScheme> schemes);
    void set_app(const AppSettings& app);
    // The loaded application's access rules; default rules (not kept) before it is loaded.
    std::shared_ptr<const kiv_core::access::Access> access() const;
    const std::optional<std::filesystem::path>& downloads() const { return m_downloads; }
    const std::shared_ptr<kiv_engine::Assets>& assets() const { return m_assets; }
    const std::unordered_map<uint32_t, Host>& hosts() const { return m_hosts; }
    // Expires when the table goes.
    std::weak_ptr<const bool> alive() const { return m_alive; }
    // Drops every host; the surface stops.
    void clear();

    // Whether `command` goes to the hosts of natively drawn nodes.
    static bool is_native_command(const kiv_core::ops::Command& command);

private:
    Host* find(uint32_t node);
    // Gives a component back to its node's host after a call, or drops it when the host went.
    void put_component(uint32_t node, std::unique_ptr<NativeComponent> component);
    std::unique_ptr<NativeComponent> take_component(uint32_t node);

    Control m_control;
    Send m_send;
    kiv_host::loop::RunLoop& m_run_loop;
    kiv_host::web::WebEngine* m_web_engine;
    std::optional<std::filesystem::path> m_downloads;
    std::shared_ptr<const kiv_core::access::Access> m_access;
    std::shared_ptr<const Registry> m_registry;
    std::shared_ptr<const std::vector<kiv_core::web_resource::WebUrlScheme>> m_web_schemes;
    std::shared_ptr<Warned> m_warned;
    std::shared_ptr<kiv_engine::Assets> m_assets;
    std::unordered_map<uint32_t, Host> m_hosts;
    // Set while the table is being changed; a call that comes back in meanwhile is refused.
    bool m_busy = false;
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

}  // namespace kiv_platform_macos::native
