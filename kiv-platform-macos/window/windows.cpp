#include "kiv-platform-macos/window/windows.h"

#include "kiv-core/log/log.h"
#include "kiv-host/layer/layer.h"
#include "kiv-platform-macos/system/dialogs.h"
#include "kiv-platform-macos/window/dock.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::window {

namespace {

constexpr std::string_view WINDOW_LOG = "kiv_platform_macos::window";

using kiv_core::desktop::window::WindowKind;
using kiv_core::desktop::window::WindowPosition;
using kiv_core::ops::EventKind;
using kiv_host::geometry::Rect;
using kiv_host::geometry::Size;
using kiv_host::window::HostWindow;
using HostState = kiv_host::window::WindowState;

bool panel_like(WindowKind kind) {
    return kind == WindowKind::Panel || kind == WindowKind::Popup || kind == WindowKind::Overlay;
}

// A side of a requested size: at least one point, and one when it is not a number.
double content_side(float v) { return std::isnan(v) ? 1.0 : std::max(1.0, double(v)); }

kiv_core::time::Duration after_ms(uint64_t ms) { return kiv_core::time::Duration::from_millis(ms); }

}  // namespace

// Hears one host window and passes what it reports to the window logic, by window id.
class WindowObserver final : public kiv_host::window::WindowDelegate {
public:
    WindowObserver(std::weak_ptr<Windows> windows, uint32_t id) : m_windows(std::move(windows)), m_id(id) {}

    bool should_close() override {
        auto windows = m_windows.lock();
        if (!windows) return true;
        if (m_id != MAIN && !windows->is_window(m_id)) return true;
        // The close handling decides later whether the window really closes.
        windows->close_press(m_id, CloseReason::CloseButton);
        return false;
    }
    void will_close() override {
        if (m_id != MAIN) return;
        if (auto windows = m_windows.lock(); windows && m_will_close) m_will_close();
    }
    void moved() override { with([&](Windows& w) { w.geometry_change(m_id); }); }
    void resized() override {
        with([&](Windows& w) {
            w.resized(m_id);
            w.geometry_change(m_id);
        });
    }
    void became_key() override { general(); }
    void resigned_key() override {
        general();
        // Acted on later, once the new key window is known.
        if (m_id == MAIN) return;
        with([&](Windows& w) {
            std::weak_ptr<Windows> weak = m_windows;
            uint32_t id = m_id;
            m_post([weak, id] {
                if (auto windows = weak.lock()) windows->resigned_key(id);
            });
            (void)w;
        });
    }
    void state_changed(kiv_host::window::WindowState) override { general(); }
    void screen_changed() override { with([&](Windows& w) { w.backing_change(m_id); }); }
    void occlusion_changed() override { general(); }
    void backing_changed() override { with([&](Windows& w) { w.backing_change(m_id); }); }
    void will_enter_full_screen() override { with([&](Windows& w) { w.full_screen_entering(m_id, true); }); }
    void did_enter_full_screen() override { with([&](Windows& w) { w.full_screen_entered(m_id); }); }
    void will_exit_full_screen() override { with([&](Windows& w) { w.full_screen_entering(m_id, false); }); }
    void did_exit_full_screen() override { with([&](Windows& w) { w.full_screen_left(m_id); }); }
    bool input(const kiv_host::window::Event& event) override {
        auto windows = m_windows.lock();
        return windows && windows->input(m_id, event);
    }
    uint32_t drag_entered(const kiv_host::window::DragInfo& drag) override {
        auto windows = m_windows.lock();
        return windows ? windows->link().drag_entered(m_id, drag) : kiv_host::window::drag_op::NONE;
    }
    uint32_t drag_updated(const kiv_host::window::DragInfo& drag) override {
        auto windows = m_windows.lock();
        return windows ? windows->link().drag_updated(m_id, drag) : kiv_host::window::drag_op::NONE;
    }
    void drag_exited() override { with([&](Windows& w) { w.link().drag_exited(m_id); }); }
    bool perform_drop(const kiv_host::window::DragInfo& drag) override {
        auto windows = m_windows.lock();
        return windows && windows->link().perform_drop(m_id, drag);
    }

    std::function<void()> m_will_close;
    std::function<void(kiv_host::loop::Task)> m_post;

private:
    void general() {
        with([&](Windows& w) { w.general_change(m_id); });
    }
    template <typename Step>
    void with(Step step) {
        if (auto windows = m_windows.lock()) step(*windows);
    }

    std::weak_ptr<Windows> m_windows;
    uint32_t m_id;
};

Windows::Windows(Services services, SurfaceLink& link, uint64_t surface_id)
    : m_services(services), m_link(link), m_surface_id(surface_id) {}

Windows::~Windows() {
    if (m_main) m_main->set_delegate(nullptr);
    for (auto& [id, entry] : m_registry) entry.window->set_delegate(nullptr);
}

template <typename Step>
void Windows::later(Step step) {
    std::weak_ptr<Windows> weak = weak_from_this();
    m_services.host.run_loop().post([weak, step = std::move(step)]() mutable {
        if (auto windows = weak.lock()) step(*windows);
    });
}

template <typename Step>
void Windows::after(uint64_t ms, Step step) {
    std::weak_ptr<Windows> weak = weak_from_this();
    m_services.host.run_loop().post_after(after_ms(ms), [weak, step = std::move(step)]() mutable {
        if (auto windows = weak.lock()) step(*windows);
    });
}

void Windows::set_main(std::shared_ptr<HostWindow> window, std::shared_ptr<kiv_host::layer::Layer> root) {
    if (m_main) m_main->set_delegate(nullptr);
    m_main = std::move(window);
    m_main_root = std::move(root);
    m_main_watch.stop();
    m_main_root_size.reset();
    if (!m_main) {
        m_main_observer.reset();
        return;
    }
    m_main_observer = std::make_unique<WindowObserver>(weak_from_this(), MAIN);
    m_main_observer->m_will_close = [this] {
        if (m_main_will_close) m_main_will_close();
    };
    m_main_observer->m_post = [this](kiv_host::loop::Task task) { m_services.host.run_loop().post(std::move(task)); };
    m_main->set_delegate(m_main_observer.get());
    m_main_watch.observing = true;
    if (m_main_root) m_main->set_root_layer(m_main_root);
    resized(MAIN);
}

void Windows::set_background(uint32_t rgba) {
    m_background = rgba;
    for (auto& [id, entry] : m_registry) window::set_background(*entry.window, entry.held, rgba);
}

void Windows::send(uint32_t node, kiv_core::ops::WindowEvent::Change change) {
    m_link.event(node, EventKind::Window, kiv_core::ops::payload::Window{kiv_core::ops::WindowEvent{std::move(change)}});
}

const AppWindow* Windows::entry(uint32_t id) const {
    auto found = m_registry.find(id);
    return found == m_registry.end() ? nullptr : &found->second;
}

std::vector<uint32_t> Windows::ids() const {
    std::vector<uint32_t> out;
    for (const auto& [id, entry] : m_registry) out.push_back(id);
    return out;
}

HostWindow* Windows::window_of(uint32_t id) const {
    if (id == MAIN) return m_main.get();
    auto* e = entry(id);
    return e ? e->window.get() : nullptr;
}

std::optional<uint32_t> Windows::id_of(const HostWindow* window) const {
    if (!window) return std::nullopt;
    if (m_main && window->id() == m_main->id()) return MAIN;
    for (const auto& [id, entry] : m_registry)
        if (entry.window->id() == window->id()) return id;
    return std::nullopt;
}

window_state::Watch* Windows::watch_of(uint32_t id) {
    if (id == MAIN) return &m_main_watch;
    auto found = m_registry.find(id);
    return found == m_registry.end() ? nullptr : &found->second.watch;
}

Held* Windows::held_of(uint32_t id) {
    if (id == MAIN) return &m_main_held;
    auto found = m_registry.find(id);
    return found == m_registry.end() ? nullptr : &found->second.held;
}

kiv_host::window::Screen Windows::target_screen(const OpenWindow& command) const {
    const auto& screens = m_services.host.screens();
    if (command.options.display)
        if (auto s = window_state::screen(screens, *command.options.display)) return *s;
    auto screen_of = [&](const HostWindow* w) -> std::optional<kiv_host::window::Screen> {
        if (!w) return std::nullopt;
        auto number = w->screen_number();
        return number ? window_state::screen_numbered(screens, *number) : std::nullopt;
    };
    if (command.parent)
        if (auto s = screen_of(window_of(*command.parent))) return *s;
    if (auto s = screen_of(m_main.get())) return *s;
    auto all = screens.screens();
    return all.empty() ? kiv_host::window::Screen{} : all.front();
}

void Windows::place(AppWindow& entry, uint32_t id, const OpenWindow& command, Size frame_size) {
    HostWindow& window = *entry.window;
    const auto& options = command.options;
    if (command.placement) {
        window.set_frame(window_state::rect_of(command.placement->bounds));
        if (command.placement->mode != WindowMode::Normal) entry.pending_mode = command.placement->mode;
        return;
    }
    if (options.default_mode && *options.default_mode != WindowMode::Normal) entry.pending_mode = options.default_mode;

    const HostWindow* parent = command.parent ? window_of(*command.parent) : nullptr;
    const auto screen = target_screen(command);
    auto put_at = [&](double x, double y) { window.set_frame({x, y, frame_size.width, frame_size.height}); };
    auto center_on_screen = [&] {
        auto o = window_state::centered_origin(screen.visible_frame, frame_size);
        put_at(o.x, o.y);
    };
    // A point no screen can hold (beyond the 32-bit range the options carry) centres the window.
    auto at_point = [&] {
        const float x = options.default_position->point.x.value, y = options.default_position->point.y.value;
        if (!std::isfinite(x) || !std::isfinite(y))
            center_on_screen();
        else
            put_at(x, y);
    };
    auto center_on_parent = [&] {
        Rect p = parent->frame();
        put_at(p.x + std::max((p.width - frame_size.width) / 2, 0.0),
               p.y + std::max((p.height - frame_size.height) / 2, 0.0));
    };
    using PK = WindowPosition::Kind;
    const auto position = options.default_position;
    auto popup_rule = [&] {
        if (position && position->kind == PK::At)
            at_point();
        else if (position && position->kind == PK::ParentCenter && parent)
            center_on_parent();
        else
            center_on_screen();
    };
    if (options.kind == WindowKind::Popup || options.kind == WindowKind::Overlay) {
        popup_rule();
    } else if (options.kind == WindowKind::Dialog && command.parent) {
        if (position && position->kind == PK::At)
            at_point();
        else if (position && position->kind == PK::Center)
            center_on_screen();
        else if (parent)
            center_on_parent();
        else
            center_on_screen();
    } else if (options.display) {
        popup_rule();
    } else {
        // Cascade from the parent (else the main window) so that new windows do not hide each other.
        // The entry is registered already, so it does not count itself.
        const double d = double((m_registry.size() - 1) % 8) * 24 + 24;
        const HostWindow* from = parent ? parent : m_main.get();
        if (from)
            put_at(from->frame().x + d, from->frame().y + d);
        else
            put_at(d, d);
    }
    (void)id;
}

void Windows::open_window(uint32_t id, std::shared_ptr<kiv_host::layer::Layer> root, const OpenWindow& command) {
    if (id == MAIN) {
        kiv_core::log::write(kiv_core::log::Level::Warn, WINDOW_LOG, "window: the main window is open already");
        return;
    }
    if (!root) {
        kiv_core::log::write(kiv_core::log::Level::Warn, WINDOW_LOG, fmt::format("window: no view {}", id));
        return;
    }
    if (is_window(id)) return;
    const auto& options = command.options;
    const auto& attributes = options.attributes;

    AppWindow entry;
    entry.kind = options.kind;
    entry.parent = command.parent;
    entry.modal = options.modal && command.parent.has_value();
    entry.held.frame = attributes.frame.value_or(WindowFrameStyle::Default);
    entry.held.resizable = attributes.resizable.value_or(true);
    entry.held.minimizable = attributes.minimizable.value_or(true);
    entry.held.closable = attributes.closable.value_or(true);
    entry.held.activate = attributes.activate.value_or(true);
    entry.held.focusable = attributes.focusable.value_or(true);
    entry.held.title_bar.set_options(attributes.title_bar);

    Size content{480, 360};
    if (options.default_size) content = {content_side(options.default_size->width.value), content_side(options.default_size->height.value)};

    kiv_host::window::WindowOptions host_options;
    host_options.content_rect = {0, 0, content.width, content.height};
    host_options.style_mask = style_mask(entry.held, entry.kind);
    host_options.panel = panel_like(entry.kind);
    host_options.can_become_key = entry.held.focusable;
    host_options.can_become_main = !host_options.panel && entry.held.focusable;
    host_options.title = attributes.title.value_or("");
    entry.window = m_services.host.create_window(host_options);
    if (m_forced_dark) entry.window->set_dark_appearance(m_forced_dark);
    entry.root = std::move(root);
    entry.window->set_root_layer(entry.root);
    HostWindow& window = *entry.window;

    auto& registered = m_registry.emplace(id, std::move(entry)).first->second;
    registered.observer = std::make_unique<WindowObserver>(weak_from_this(), id);
    registered.observer->m_post = [this](kiv_host::loop::Task task) { m_services.host.run_loop().post(std::move(task)); };

    const Rect frame = window.frame_for_content_rect({0, 0, content.width, content.height});
    place(registered, id, command, {frame.width, frame.height});

    ApplyContext context{m_surface_id, id, m_background};
    apply(context, window, registered.kind, registered.held, attributes);
    registered.watch.observing = true;
    window.set_delegate(registered.observer.get());

    if (registered.kind == WindowKind::Dialog && command.parent)
        if (HostWindow* parent = window_of(*command.parent)) window.set_parent(parent);

    resized(id);
    after(FALLBACK_MS, [id](Windows& windows) {
        auto* e = windows.entry(id);
        if (e && e->awaiting_first_frame)
            kiv_core::log::write(kiv_core::log::Level::Info, WINDOW_LOG,
                                 fmt::format("window: {} shows before its content arrived ({} ms)", id, FALLBACK_MS));
        windows.first_frame(id);
    });
    state_changed(id);
}

void Windows::set_attributes(uint32_t id, const kiv_core::desktop::window::WindowAttributes& attributes) {
    if (id == MAIN) {
        if (!m_main) return;
        apply({m_surface_id, MAIN, m_background}, *m_main, WindowKind::Normal, m_main_held, attributes);
        main_changed();
        return;
    }
    auto found = m_registry.find(id);
    if (found == m_registry.end()) return;
    auto& e = found->second;
    apply({m_surface_id, id, m_background}, *e.window, e.kind, e.held, attributes);
    state_changed(id);
}

void Windows::request(uint32_t id, const Request& req) {
    HostWindow* window = window_of(id);
    if (!window) {
        kiv_core::log::write(kiv_core::log::Level::Debug, WINDOW_LOG, fmt::format("window: no window for {}", id));
        return;
    }
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, request::Show>) {
                show(id, false);
            } else if constexpr (std::is_same_v<R, request::Hide>) {
                hide(id);
            } else if constexpr (std::is_same_v<R, request::Focus>) {
                show(id, true);
            } else if constexpr (std::is_same_v<R, request::Close>) {
                if (id != MAIN) {
                    dismiss(id, WindowCloseCause::ClosePress);
                } else {
                    later([](Windows& w) {
                        bool taken = w.m_close_main && w.m_close_main();
                        if (!taken && w.m_main) w.m_main->perform_close();
                    });
                }
            } else if constexpr (std::is_same_v<R, request::Minimize>) {
                window->miniaturize();
                lost_key(id);
            } else if constexpr (std::is_same_v<R, request::Restore>) {
                if (window->state() == HostState::Minimized) window->deminiaturize();
            } else if constexpr (std::is_same_v<R, request::SetMode>) {
                window_state::set_mode(*watch_of(id), *window, r.mode);
            } else if constexpr (std::is_same_v<R, request::SetBounds>) {
                chrome::set_frame(*window, r.frame);
            } else if constexpr (std::is_same_v<R, request::SetContentSize>) {
                Rect frame = window->frame();
                Rect content = window->content_rect_for_frame(frame);
                if (r.width) content.width = *r.width;
                if (r.height) content.height = *r.height;
                Rect next = window->frame_for_content_rect(content);
                // Host frames grow downwards: the top edge stays by keeping y.
                next.x = frame.x;
                next.y = frame.y;
                window->set_frame(next);
            } else if constexpr (std::is_same_v<R, request::SetPlacement>) {
                window_state::set_placement(*watch_of(id), *window, r.placement);
            } else if constexpr (std::is_same_v<R, request::Center>) {
                const auto& screens = m_services.host.screens();
                std::optional<kiv_host::window::Screen> screen;
                if (r.display) screen = window_state::screen(screens, *r.display);
                if (!screen)
                    if (auto number = window->screen_number()) screen = window_state::screen_numbered(screens, *number);
                if (!screen) {
                    auto all = screens.screens();
                    if (!all.empty()) screen = all.front();
                }
                if (screen) window_state::center_on(*window, *screen);
            } else if constexpr (std::is_same_v<R, request::RequestAttention>) {
                window->request_attention(r.critical ? kiv_host::window::Attention::Critical
                                                     : kiv_host::window::Attention::Informational);
            }
            if (id != MAIN) {
                state_changed(id);
                return;
            }
            if constexpr (std::is_same_v<R, request::Show> || std::is_same_v<R, request::Focus>) {
                m_main_watch.hide_pending = false;
                if (auto mode = std::exchange(m_main_pending_mode, std::nullopt))
                    window_state::set_mode(m_main_watch, *m_main, *mode);
            } else if constexpr (std::is_same_v<R, request::SetMode> || std::is_same_v<R, request::SetPlacement>) {
                m_main_pending_mode.reset();
            }
            main_changed();
        },
        req);
}

void Windows::show(uint32_t id, bool focus) {
    HostWindow* window = window_of(id);
    if (!window) return;
    if (auto* watch = watch_of(id)) watch->hide_pending = false;
    auto found = m_registry.find(id);
    if (found != m_registry.end() && found->second.awaiting_first_frame) {
        if (focus) found->second.focus_on_first_frame = true;
        return;
    }
    const Held* held = held_of(id);
    const bool activate = held ? held->activate : true;
    const bool can_key = window->can_become_key() && (!held || held->focusable);
    order_front(*window, id, activate, focus || (activate && can_key), focus);
}

void Windows::order_front(HostWindow& window, uint32_t id, bool activate, bool make_key, bool explicit_) {
    if (explicit_ && window.state() == HostState::Minimized) window.deminiaturize();
    // Activating the application is the desktop's business here: a window that asks for key status
    // gets it when the window manager allows.
    (void)activate;
    const Held* held = held_of(id);
    const bool focusable = !held || held->focusable;
    if (make_key && focusable && window.can_become_key()) {
        // The desktop makes no window of an application that never activates key.
        window.order_front(!m_never_activates);
        became_key(id);
    } else {
        window.order_front(false);
    }
}

void Windows::hide(uint32_t id) {
    HostWindow* window = window_of(id);
    if (!window) return;
    auto found = m_registry.find(id);
    if (found != m_registry.end()) found->second.awaiting_first_frame = false;
    auto* watch = watch_of(id);
    if (watch->transition != window_state::Transition::None) {
        watch->hide_pending = true;
        return;
    }
    if (window_state::is_full_screen(*window)) {
        // Ordered out once it has left full screen.
        watch->hide_pending = true;
        window->toggle_full_screen();
        return;
    }
    watch->hide_pending = false;
    window->order_out();
    lost_key(id);
}

void Windows::hidden_after_full_screen(uint32_t id) {
    HostWindow* window = window_of(id);
    if (!window) return;
    window->order_out();
    lost_key(id);
    if (id == MAIN)
        main_changed();
    else
        state_changed(id);
}

void Windows::first_frame(uint32_t id) {
    auto found = m_registry.find(id);
    if (found == m_registry.end() || !found->second.awaiting_first_frame) return;
    AppWindow& e = found->second;
    e.awaiting_first_frame = false;
    const bool focus = std::exchange(e.focus_on_first_frame, false);
    auto mode = std::exchange(e.pending_mode, std::nullopt);
    const bool can_key = e.window->can_become_key() && e.held.focusable;
    order_front(*e.window, id, e.held.activate, focus || (e.held.activate && can_key), focus);
    if (auto again = m_registry.find(id); again != m_registry.end() && mode)
        window_state::set_mode(again->second.watch, *again->second.window, *mode);
    state_changed(id);
}

void Windows::batch_applied() {
    std::vector<uint32_t> ready;
    for (auto& [id, e] : m_registry) {
        if (!e.awaiting_first_frame) continue;
        if (e.batch_seen)
            ready.push_back(id);
        else
            e.batch_seen = true;
    }
    for (uint32_t id : ready) first_frame(id);
}

void Windows::dismiss(uint32_t id, WindowCloseCause cause) {
    auto found = m_registry.find(id);
    if (id == MAIN) {
        if (!m_main) return;
        m_main->order_out();
        lost_key(MAIN);
    } else {
        if (found == m_registry.end()) return;
        found->second.awaiting_first_frame = false;
        found->second.window->order_out();
        lost_key(id);
    }
    std::vector<uint32_t> children;
    for (const auto& [child, e] : m_registry)
        if (e.parent == id) children.push_back(child);
    for (uint32_t child : children) dismiss(child, WindowCloseCause::ParentClose);
    send(id, cause);
    if (id == MAIN)
        main_changed();
    else
        state_changed(id);
}

void Windows::set_access(uint32_t id, std::unique_ptr<kiv_host::window::AxAdapter> adapter) {
    auto found = m_registry.find(id);
    if (found == m_registry.end()) return;
    auto& e = found->second;
    m_services.host.ax_export().attach(e.window.get(), adapter.get());
    e.access = std::move(adapter);
}

void Windows::close(uint32_t id) {
    if (!is_window(id)) return;
    m_link.window_closing(id);
    auto found = m_registry.find(id);
    if (found == m_registry.end()) return;
    AppWindow e = std::move(found->second);
    m_registry.erase(found);
    std::vector<uint32_t> children;
    for (const auto& [child, other] : m_registry)
        if (other.parent == id) children.push_back(child);
    for (uint32_t child : children) dismiss(child, WindowCloseCause::ParentClose);
    dock::tile().set(m_surface_id, id, std::nullopt);
    system::dialogs().window_closed(e.window->id());
    if (e.access) m_services.host.ax_export().attach(e.window.get(), nullptr);
    e.watch.stop();
    e.window->set_parent(nullptr);
    e.window->set_delegate(nullptr);
    e.window->order_out();
    e.window->set_root_layer(nullptr);
    e.window->close();
    lost_key(id);
}

void Windows::close_all() {
    for (uint32_t id : ids()) m_link.window_closing(id);
    auto registry = std::move(m_registry);
    m_registry.clear();
    for (auto& [id, e] : registry) {
        system::dialogs().window_closed(e.window->id());
        dock::tile().set(m_surface_id, id, std::nullopt);
        if (e.access) m_services.host.ax_export().attach(e.window.get(), nullptr);
        e.watch.stop();
        e.window->set_parent(nullptr);
        e.window->set_delegate(nullptr);
        e.window->order_out();
        e.window->close();
    }
    dock::tile().set(m_surface_id, MAIN, std::nullopt);
    m_main_held.close_on_press = true;
    m_main_held.close_on_escape = false;
    m_main_held.close_on_blur = false;
    m_main_held.activate = true;
    m_pending_close.reset();
}

void Windows::state_changed(uint32_t id) {
    if (id == MAIN) {
        main_changed();
        return;
    }
    auto found = m_registry.find(id);
    if (found == m_registry.end()) return;
    AppWindow& e = found->second;
    auto area = chrome::title_bar_area(e.held.title_bar, *e.window);
    if (e.title_bar_area != area) {
        e.title_bar_area = area;
        send(id, area);
    }
    const bool app_hidden = m_services.system.app_state() == kiv_host::system::AppState::Hidden;
    auto state = window_state::read_window(e.watch, *e.window, m_services.host.screens(), app_hidden, is_key(*e.window));
    if (e.last_state == state) return;
    e.last_state = state;
    send(id, state);
}

void Windows::main_changed() {
    auto env = m_link.environment();
    main_into(env);
    m_link.set_environment(std::move(env));
}

void Windows::main_into(kiv_core::platform::Environment& env) {
    if (m_main) {
        env.title_bar = chrome::title_bar_area(m_main_held.title_bar, *m_main);
        const bool app_hidden = m_services.system.app_state() == kiv_host::system::AppState::Hidden;
        auto state = window_state::read_window(m_main_watch, *m_main, m_services.host.screens(), app_hidden, is_key(*m_main));
        main_focus(state);
        env.window_state = state;
    } else {
        main_focus(std::nullopt);
        env.window_state.reset();
    }
}

void Windows::main_focus(const std::optional<window_state::WindowState>& state) {
    const bool focused = state && state->focused;
    const bool was = std::exchange(m_main_focused, focused);
    if (was && !focused && m_main_held.close_on_blur) {
        later([](Windows& w) {
            if (w.m_close_main) w.m_close_main();
        });
    }
}

void Windows::screens_changed() {
    m_link.set_displays(window_state::displays(m_services.host.screens()));
    main_changed();
    for (uint32_t id : ids()) state_changed(id);
}

void Windows::resized(uint32_t id) {
    HostWindow* window = window_of(id);
    if (!window) return;
    const Rect content = window->content_rect();
    const Size size{content.width, content.height};
    std::shared_ptr<kiv_host::layer::Layer> root;
    std::optional<Size>* last;
    if (id == MAIN) {
        root = m_main_root;
        last = &m_main_root_size;
    } else {
        auto& e = m_registry.at(id);
        root = e.root;
        last = &e.last_root_size;
    }
    if (root && (root->frame().width != size.width || root->frame().height != size.height))
        root->set_frame({0, 0, size.width, size.height});
    if (*last == size) return;
    *last = size;
    m_link.set_root_size(id, float(size.width), float(size.height));
}

// Focus.

bool Windows::is_key(const HostWindow& window) const {
    if (window.is_key()) return true;
    return m_never_activates && m_background_key && id_of(&window) == m_background_key;
}

void Windows::became_key(uint32_t id) {
    HostWindow* window = window_of(id);
    if (!m_never_activates || !window || !window->can_become_key()) return;
    if (m_background_key == id) return;
    auto previous = std::exchange(m_background_key, id);
    if (previous) {
        if (*previous == MAIN) {
            main_changed();
        } else if (is_window(*previous)) {
            state_changed(*previous);
            resigned_key(*previous);
        }
    }
    state_changed(id);
}

void Windows::lost_key(uint32_t id) {
    if (!m_never_activates || m_background_key != id) return;
    m_background_key.reset();
    if (m_main && m_main->is_visible() && m_main->state() != HostState::Minimized) became_key(MAIN);
}

void Windows::resigned_key(uint32_t id) {
    auto found = m_registry.find(id);
    if (found == m_registry.end()) return;
    AppWindow& e = found->second;
    if (!e.held.close_on_blur || !e.window->is_visible()) return;
    auto key = m_services.host.key_window();
    HostWindow* key_window = key.get();
    if (!key_window && m_never_activates && m_background_key) key_window = window_of(*m_background_key);
    if (key_window) {
        // Focus moved into a child of this window: it stays.
        if (auto key_id = id_of(key_window))
            if (auto* k = entry(*key_id); k && k->parent == id) return;
    }
    dismiss(id, WindowCloseCause::Blur);
}

void Windows::close_press(uint32_t id, CloseReason reason) {
    for (const auto& [child, e] : m_registry) {
        if (e.modal && e.parent == id && e.window->is_visible()) {
            bring_modal(id);
            return;
        }
    }
    if (id != MAIN) {
        auto found = m_registry.find(id);
        send(id, reason);
        const bool close_on_press = found == m_registry.end() || found->second.held.close_on_press;
        if (close_on_press) dismiss(id, WindowCloseCause::ClosePress);
        return;
    }
    if (m_pending_close) return;
    const uint64_t token = ++m_close_presses;
    const bool close_on_press = m_main_held.close_on_press;
    m_pending_close = PendingClose{token, close_on_press};
    main_changed();
    if (!m_link.engine_running()) {
        later([token](Windows& w) { w.complete_close(token); });
        return;
    }
    send(MAIN, reason);
    std::weak_ptr<Windows> weak = weak_from_this();
    auto& loop = m_services.host.run_loop();
    // The answer comes on the engine thread; only the main thread may act on it.
    bool asked = m_link.ask_close([weak, token, &loop] {
        loop.post([weak, token] {
            if (auto windows = weak.lock()) windows->complete_close(token);
        });
    });
    if (!asked) {
        later([token](Windows& w) { w.complete_close(token); });
        return;
    }
    if (close_on_press) {
        after(FALLBACK_MS, [token](Windows& w) {
            if (w.m_pending_close && w.m_pending_close->token == token)
                kiv_core::log::write(
                    kiv_core::log::Level::Info, WINDOW_LOG,
                    fmt::format("window: closing the main window: the engine did not answer its close press within {} ms",
                                FALLBACK_MS));
            w.complete_close(token);
        });
    }
}

void Windows::complete_close(uint64_t token) {
    if (!m_pending_close || m_pending_close->token != token) return;
    const bool close = m_pending_close->close_on_press;
    m_pending_close.reset();
    if (close && m_close_main) m_close_main();
}

void Windows::control(uint32_t id, WindowControl control, bool option_held) {
    HostWindow* window = window_of(id);
    if (!window || id_of(window) != id) return;
    switch (control) {
        case WindowControl::Minimize:
            window->miniaturize();
            break;
        case WindowControl::Maximize:
            if (option_held || (window->collection_behavior() & kiv_host::window::collection::FULL_SCREEN_NONE)) {
                if (auto* watch = watch_of(id)) window_state::zoom_starting(*watch, *window);
                window->zoom();
            } else {
                window->toggle_full_screen();
            }
            break;
        case WindowControl::Close:
            close_press(id, CloseReason::CloseButton);
            break;
    }
}

bool Windows::is_blocked(uint32_t id) const {
    for (const auto& [child, e] : m_registry)
        if (e.modal && e.parent == id && e.window->is_visible()) return true;
    return false;
}

bool Windows::input(uint32_t id, const kiv_host::window::Event& event) {
    if (event.is_mouse_down()) {
        // A press on a window under an open modal goes nowhere but brings the modal forward.
        if (blocked(id, true)) return true;
        became_key(id);
    }
    return m_link.input(id, event);
}

bool Windows::blocked(uint32_t id, bool press) {
    const bool blocked = is_blocked(id);
    if (blocked && press) bring_modal(id);
    return blocked;
}

void Windows::bring_modal(uint32_t parent) {
    for (auto& [child, e] : m_registry) {
        if (e.modal && e.parent == parent && e.window->is_visible()) {
            m_services.system.beep();
            e.window->order_front(!m_never_activates);
            became_key(child);
            return;
        }
    }
}

HostWindow* Windows::panel_window() const {
    HostWindow* chosen = nullptr;
    for (const auto& [id, e] : m_registry) {
        if (is_key(*e.window) && (e.window->style_mask() & kiv_host::window::style::TITLED)) {
            chosen = e.window.get();
            break;
        }
    }
    if (!chosen) chosen = m_main.get();
    if (!chosen || !chosen->is_visible() || !chosen->screen_number() || chosen->state() == HostState::Minimized)
        return nullptr;
    return chosen;
}

uint32_t Windows::key_root() const {
    for (const auto& [id, e] : m_registry)
        if (is_key(*e.window)) return id;
    return MAIN;
}

bool Windows::seen(const HostWindow& window) const {
    return window.is_visible() && window.screen_number().has_value() && window.state() != HostState::Minimized;
}

uint32_t Windows::link_root(std::optional<uint32_t> preferred) const {
    if (m_main && seen(*m_main)) return MAIN;
    std::optional<uint32_t> best;
    int best_rank = 4;
    for (const auto& [id, e] : m_registry) {
        const bool is_seen = seen(*e.window);
        const bool is_preferred = preferred == id;
        if (is_seen && is_key(*e.window)) return id;
        int rank = is_seen ? (is_preferred ? 1 : 2) : (is_preferred ? 3 : 4);
        if (rank < best_rank) {
            best_rank = rank;
            best = id;
        }
    }
    return best.value_or(MAIN);
}

void Windows::set_appearance(std::optional<bool> dark) {
    m_forced_dark = dark;
    if (m_main) m_main->set_dark_appearance(dark);
    for (auto& [id, e] : m_registry) e.window->set_dark_appearance(dark);
}

// Observation.

void Windows::general_change(uint32_t id) {
    if (id == MAIN) {
        main_changed();
        return;
    }
    auto found = m_registry.find(id);
    if (found == m_registry.end()) return;
    ++found->second.watch.generation;
    state_changed(id);
}

void Windows::backing_change(uint32_t id) {
    if (id == MAIN && m_main_backing_changed) {
        m_main_backing_changed();
        return;
    }
    general_change(id);
}

void Windows::geometry_change(uint32_t id) {
    if (id == MAIN) {
        main_changed();
        return;
    }
    auto found = m_registry.find(id);
    if (found == m_registry.end()) return;
    const uint64_t generation = ++found->second.watch.generation;
    after(DEBOUNCE_MS, [id, generation](Windows& w) {
        auto again = w.m_registry.find(id);
        if (again == w.m_registry.end() || again->second.watch.generation != generation) return;
        w.state_changed(id);
    });
}

void Windows::full_screen_entering(uint32_t id, bool entering) {
    if (auto* watch = watch_of(id))
        watch->transition = entering ? window_state::Transition::Entering : window_state::Transition::Exiting;
}

void Windows::full_screen_entered(uint32_t id) {
    auto* watch = watch_of(id);
    if (!watch) return;
    watch->transition = window_state::Transition::None;
    if (watch->hide_pending) {
        // A hide came during the transition: leave again and order out once out.
        if (HostWindow* window = window_of(id)) window->toggle_full_screen();
        return;
    }
    general_change(id);
}

void Windows::full_screen_left(uint32_t id) {
    auto* watch = watch_of(id);
    HostWindow* window = window_of(id);
    if (!watch || !window) return;
    if (auto placement = std::exchange(watch->pending_placement, std::nullopt)) {
        watch->transition = window_state::Transition::None;
        window_state::set_placement(*watch, *window, *placement);
    }
    general_change(id);
    watch = watch_of(id);
    if (!watch) return;
    const bool hide = std::exchange(watch->hide_pending, false);
    watch->transition = window_state::Transition::None;
    if (hide) hidden_after_full_screen(id);
}

}  // namespace kiv_platform_macos::window
