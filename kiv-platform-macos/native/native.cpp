#include "kiv-platform-macos/native/native.h"

#include "kiv-core/access/access.h"
#include "kiv-core/log/log.h"
#include "kiv-host/web/web_engine.h"
#include "kiv-engine/storage/file_storage.h"
#include "kiv-platform-macos/animation/ui_animation.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <dlfcn.h>

namespace kiv_platform_macos::native {

namespace {

constexpr std::string_view NATIVE_LOG = "kiv_platform_macos::native";

using view::ViewKind;
namespace cmd = kiv_core::ops::command;

// The libraries behind playback and its video sinks for the player's own drawing.
constexpr const char* MEDIA_LIBRARY = "libgstreamer-1.0.so.0";
constexpr const char* MEDIA_VIEW_LIBRARY = "libgstvideo-1.0.so.0";

// Marks the table in use for a scope; a call that finds it in use is turned away.
class TableUse {
public:
    explicit TableUse(bool& flag) : m_flag(flag), m_taken(!flag) { m_flag = true; }
    ~TableUse() {
        if (m_taken) m_flag = false;
    }
    explicit operator bool() const { return m_taken; }

private:
    bool& m_flag;
    bool m_taken;
};

bool table_refused(const TableUse& use) {
    if (use) return false;
    kiv_core::log::debug(NATIVE_LOG, "native: the host table is in use; call dropped");
    return true;
}

template <class T>
bool command_is(const kiv_core::ops::Command& c) {
    return std::holds_alternative<T>(c);
}

bool is_web_command(const kiv_core::ops::Command& c) {
    return command_is<cmd::Reload>(c) || command_is<cmd::GoBack>(c) || command_is<cmd::GoForward>(c) ||
           command_is<cmd::StopLoading>(c) || command_is<cmd::Load>(c) || command_is<cmd::InjectJavaScript>(c) ||
           command_is<cmd::Evaluate>(c) || command_is<cmd::CancelEvaluate>(c) || command_is<cmd::PostMessage>(c) ||
           command_is<cmd::SendInput>(c);
}

}  // namespace

bool load(const std::string& path) {
    // The handle stays open for the life of the process.
    if (dlopen(path.c_str(), RTLD_LAZY)) return true;
    kiv_core::log::error(NATIVE_LOG, "cannot load {}", path);
    return false;
}

bool av_foundation() {
    static const bool loaded = load(MEDIA_LIBRARY);
    return loaded;
}
bool av_kit() {
    static const bool loaded = load(MEDIA_VIEW_LIBRARY);
    return loaded;
}
bool webkit() {
    static const bool loaded = [] {
        auto& engine = kiv_host::web::webkit_engine();
        if (!load(engine.library())) return false;
        if (engine.available()) return true;
        // The library is there but cannot run here (no display): no more use than a missing one.
        kiv_core::log::error(NATIVE_LOG, "cannot load {}", engine.library());
        return false;
    }();
    return loaded;
}

NativeState::NativeState(Control control, Send send, kiv_host::loop::RunLoop& run_loop, kiv_host::web::WebEngine* web_engine)
    : m_control(std::move(control)), m_send(std::move(send)), m_run_loop(run_loop), m_web_engine(web_engine), m_registry(std::make_shared<const Registry>()), m_warned(std::make_shared<Warned>()) {}
NativeState::~NativeState() = default;

bool NativeState::is_native_command(const kiv_core::ops::Command& c) {
    return is_web_command(c) || command_is<cmd::Seek>(c) || command_is<cmd::Native>(c);
}

Host* NativeState::find(uint32_t node) {
    auto it = m_hosts.find(node);
    return it == m_hosts.end() ? nullptr : &it->second;
}

void NativeState::create(view::KivView& v) {
    std::optional<Host> host;
    switch (v.kind()) {
    case ViewKind::WebView: host.emplace(WebHost(v, WebHostContext{m_send, &m_run_loop, m_access, m_downloads, m_web_schemes, m_web_engine})); break;
    case ViewKind::Video: host.emplace(VideoHost(v, VideoHostContext{m_send, &m_run_loop, m_assets})); break;
    case ViewKind::Native: host.emplace(ComponentHost{}); break;
    default: return;
    }
    std::optional<Host> old;
    {
        TableUse use(m_busy);
        if (table_refused(use)) return;
        auto [it, inserted] = m_hosts.try_emplace(v.id(), std::move(*host));
        if (!inserted) {
            old = std::move(it->second);
            it->second = std::move(*host);
        }
    }
    // The host it replaces goes once the table is free again.
    old.reset();
}

void NativeState::props(view::KivView& v, const kiv_core::mount::NativeProps& record) {
    TableUse use(m_busy);
    if (table_refused(use)) return;
    Host* host = find(v.id());
    auto* web = host ? std::get_if<WebHost>(host) : nullptr;
    auto* video = host ? std::get_if<VideoHost>(host) : nullptr;
    if ((record.video && !video) || (!record.video && !web)) {
        kiv_core::log::debug(NATIVE_LOG, "native: props for a view of another kind");
        return;
    }
    if (web) {
        // Without the web engine the node stays empty; the record is not kept, so the next one tries again.
        web->apply(record.web);
    } else {
        // Without the media framework props are ignored.
        video->apply(record.player);
    }
}

bool NativeState::command(view::KivView& v, const kiv_core::ops::Command& c) {
    if (!is_native_command(c)) return false;
    if (auto* native = std::get_if<cmd::Native>(&c)) {
        auto component = take_component(v.id());
        if (!component) return true;
        component->command(std::string_view(native->name), native->args);
        put_component(v.id(), std::move(component));
        return true;
    }
    if (auto* seek = std::get_if<cmd::Seek>(&c)) {
        TableUse use(m_busy);
        if (table_refused(use)) return true;
        Host* host = find(v.id());
        if (auto* video = host ? std::get_if<VideoHost>(host) : nullptr) video->seek(seek->seconds);
        return true;
    }
    // The web host's state is held for the call, with the table released: a page's callback may
    // come back here, even to delete the node.
    std::shared_ptr<WebHost::State> held;
    {
        TableUse use(m_busy);
        if (table_refused(use)) return true;
        Host* host = find(v.id());
        auto* web = host ? std::get_if<WebHost>(host) : nullptr;
        if (!web) return true;
        held = web->state();
    }
    web_command(held, c);
    return true;
}

void NativeState::component(view::KivView& v, std::string_view name) {
    Factory factory;
    {
        auto found = m_registry->find(name);
        if (found != m_registry->end()) factory = found->second;
    }
    if (!factory) {
        if (m_warned->emplace(name).second)
            kiv_core::log::warn("js", "no native component is registered as `{}`: it renders an empty view", name);
        return;
    }
    auto control = m_control ? m_control() : std::nullopt;
    if (!control) return;
    auto made = (*factory)(ComponentContext{std::move(*control), v.id()});
    if (!made) return;
    if (auto shown = made->view()) {
        const auto& p = v.state().placement;
        v.set_native(shown, 0, 0, p.width, p.height);
    }
    std::optional<Host> old;
    {
        TableUse use(m_busy);
        if (table_refused(use)) return;
        auto it = m_hosts.find(v.id());
        if (it == m_hosts.end()) {
            m_hosts.emplace(v.id(), ComponentHost{std::move(made)});
        } else {
            old = std::move(it->second);
            it->second = ComponentHost{std::move(made)};
        }
    }
}

void NativeState::component_props(
    view::KivView& v,
    const std::vector<std::pair<kiv_core::element::SharedString, std::optional<kiv_core::element::Json>>>& list) {
    auto component = take_component(v.id());
    if (!component) return;
    for (const auto& [name, value] : list) component->set_prop(std::string_view(name), value);
    put_component(v.id(), std::move(component));
}

void NativeState::component_animated(const std::vector<animation::ComponentWrite>& writes) {
    for (const auto& write : writes) {
        auto component = take_component(write.node);
        if (!component) continue;
        if (write.value.is_color)
            component->set_animated_color(write.property, write.value.color);
        else
            component->set_animated_number(write.property, write.value.number);
        put_component(write.node, std::move(component));
    }
}

bool NativeState::has_component(uint32_t node) const {
    auto it = m_hosts.find(node);
    if (it == m_hosts.end()) return false;
    auto* host = std::get_if<ComponentHost>(&it->second);
    return host && host->component;
}

std::unique_ptr<NativeComponent> NativeState::take_component(uint32_t node) {
    TableUse use(m_busy);
    if (table_refused(use)) return nullptr;
    Host* host = find(node);
    auto* component = host ? std::get_if<ComponentHost>(host) : nullptr;
    return component ? std::move(component->component) : nullptr;
}

void NativeState::put_component(uint32_t node, std::unique_ptr<NativeComponent> component) {
    {
        TableUse use(m_busy);
        if (!table_refused(use)) {
            Host* host = find(node);
            auto* slot = host ? std::get_if<ComponentHost>(host) : nullptr;
            // A component stored meanwhile is dropped in favour of the one that was called.
            if (slot) std::swap(slot->component, component);
        }
    }
    // Whatever is left over (the node went, or a newer one was stored meanwhile) is dropped here,
    // with the table free.
    component.reset();
}

void NativeState::deleted(uint32_t node) {
    std::optional<Host> gone;
    {
        TableUse use(m_busy);
        if (table_refused(use)) return;
        auto it = m_hosts.find(node);
        if (it == m_hosts.end()) return;
        gone = std::move(it->second);
        m_hosts.erase(it);
    }
    gone.reset();
}

void NativeState::set_components(Registry registry) {
    m_registry = std::make_shared<const Registry>(std::move(registry));
    m_warned = std::make_shared<Warned>();
}

void NativeState::set_web_schemes(std::vector<kiv_core::web_resource::WebUrlScheme> schemes) {
    m_web_schemes = std::make_shared<const std::vector<kiv_core::web_resource::WebUrlScheme>>(std::move(schemes));
}

void NativeState::set_app(const AppSettings& app) {
    if (app.data_root)
        m_downloads = *app.data_root / kiv_engine::storage::app_dir_name(app.id) / "downloads";
    else
        m_downloads.reset();
    m_access = app.access ? app.access : std::make_shared<const kiv_core::access::Access>();
    m_assets = app.assets;
}

std::shared_ptr<const kiv_core::access::Access> NativeState::access() const {
    return m_access ? m_access : std::make_shared<const kiv_core::access::Access>();
}

void NativeState::clear() {
    std::unordered_map<uint32_t, Host> gone;
    {
        TableUse use(m_busy);
        if (table_refused(use)) return;
        gone.swap(m_hosts);
    }
    gone.clear();
}

}  // namespace kiv_platform_macos::native
