#pragma once
// The per-runtime host state: what the script APIs of one runtime keep natively. Host code reaches
// it from a context through the context's opaque pointer; finalizers and collector hooks, which
// know only the runtime, through this thread's table of states (`of_runtime`). `uninstall`
// releases its script values from the users towards what they depend on, while the context is
// still alive, so freeing the runtime finds nothing held.

#include "kiv-core/time/time.h"
#include "kiv-js/host/shared.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::element::component {
class Registry;
}
namespace kiv_core::element::call {
class Posts;
}

namespace kiv_js::animated {
struct Animations;
}
namespace kiv_js::dom {
class Dom;
}
namespace kiv_js::touch {
struct Touches;
}
namespace kiv_js::components {
struct Components;
}
namespace kiv_js::env {
struct Env;
}
namespace kiv_js::keymap {
struct Keymap;
}
namespace kiv_js::platform_modules {
struct PlatformModules;
}
namespace kiv_js::desktop {
struct Menus;
}
namespace kiv_js::window {
struct Windows;
}
namespace kiv_js::list {
class Lists;
}
namespace kiv_js::classes {
class Classes;
}
namespace kiv_js::web::format::locale {
class Languages;
}
namespace kiv_js::i18n {
struct I18n;
}
namespace kiv_core::reactive {
template <typename H>
class Graph;
}
namespace kiv_js::reactive {
struct Js;
}

namespace kiv_js::state {

// The members whose script values are released at uninstall, in their release order. A module
// that keeps script values gives its release operation under its member; the module table (with
// the chunks, the host channel and hot reload it holds) is released first.
enum class Member : uint8_t {
    ModuleTable,
    Classes,
    Hot,
    Chunks,
    Keymap,
    HostChannel,
    Web,
    Translations,
    Canvas,
    Animations,
    PlatformModules,
    Menus,
    Windows,
    Lists,
    Components,
    Environment,
    Dom,
    Graph,
};
inline constexpr size_t MEMBERS = size_t(Member::Graph) + 1;

struct State {
    State();
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // The VM's reactive graph, first so that native functions reach it from the context at once.
    std::unique_ptr<kiv_core::reactive::Graph<reactive::Js>> graph;
    std::shared_ptr<host::Shared> shared;
    std::vector<std::shared_ptr<const kiv_core::element::component::Registry>> registries;
    std::shared_ptr<const kiv_core::element::call::Posts> posts;
    // The native classes and callbacks of the context (made right after the state).
    std::shared_ptr<classes::Classes> classes;

    // The application's base URL (parsed and serialized), the lazy-rows flag, the frame-rate
    // overlay flag.
    std::optional<std::string> base_url;
    bool lazy_rows = false;
    bool fps = false;
    // The manual clock's origin for `performance.now()`, and the engine's own `Date`.
    std::optional<kiv_core::time::Instant> time_origin;
    std::optional<host::Kept> builtin_date;
    // The element store of the application's nodes.
    std::shared_ptr<dom::Dom> dom;
    // The virtual lists the script rendered, made on first use.
    std::shared_ptr<list::Lists> lists;
    // The animated values module's record, made on first use.
    std::shared_ptr<animated::Animations> animations;
    // The language data the VM knows beyond English, and the locales resolved from it.
    std::unique_ptr<web::format::locale::Languages> languages;
    // The translation tables of the application and the version signal `t` follows.
    std::shared_ptr<i18n::I18n> i18n;
    // The gesture responder's touch state (no script values), made on first use.
    std::shared_ptr<touch::Touches> touches;
    // The component bridge's record (no script values), made on first use.
    std::shared_ptr<components::Components> components;
    // The script environment (values, tokens, theme, app info).
    std::shared_ptr<env::Env> env;
    // The key bindings scripts made, and the platform modules' listeners and module objects.
    std::shared_ptr<keymap::Keymap> keymap;
    std::shared_ptr<platform_modules::PlatformModules> platform_modules;
    // The callbacks behind the application menu, popups, the tray and global shortcuts.
    std::shared_ptr<desktop::Menus> menus;
    // The script windows, their handles and listeners, made on first use.
    std::shared_ptr<window::Windows> windows;

    // The release operations of the members, run in member order.
    std::array<std::function<void(JSContext*)>, MEMBERS> releases;
    void on_release(Member member, std::function<void(JSContext*)> release) {
        releases[size_t(member)] = std::move(release);
    }
};

// Builds the state of `context` and registers it under the context's runtime.
void install(JSContext* context, std::shared_ptr<host::Shared> shared,
             std::vector<std::shared_ptr<const kiv_core::element::component::Registry>> registries,
             std::shared_ptr<const kiv_core::element::call::Posts> posts);
// Releases the state's script values in member order and frees it; nothing when there is none.
void uninstall(JSContext* context);
// The state of `context`, or none once it is being released.
State* of(JSContext* context);
// The state of the runtime, from this thread's table; none once the runtime is stopping.
State* of_runtime(JSRuntime* runtime);

}  // namespace kiv_js::state
