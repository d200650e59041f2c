#include "kiv-host/headless/headless_host.h"

#include "kiv-host/canvas/canvas.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/headless/system.h"

#include <algorithm>
#include <cmath>

namespace kiv_host::headless {

using window::Event;
using window::EventType;

HeadlessScreens::HeadlessScreens() : m_screens{default_screen()} {}

window::Screen HeadlessScreens::default_screen() {
    window::Screen s;
    s.number = 1;
    s.name = "Headless Display";
    s.frame = {0, 0, 1440, 900};
    s.visible_frame = {0, 25, 1440, 875};
    s.scale = 1;
    s.refresh_rate = 60;
    return s;
}

void HeadlessScreens::set_screens(std::vector<window::Screen> screens) {
    m_screens = std::move(screens);
    if (m_observer) m_observer();
}

window::MonitorId HeadlessKeyMonitor::add_key_monitor(Handler handler) {
    m_monitors.emplace(m_next, Entry{false, std::move(handler)});
    return m_next++;
}

window::MonitorId HeadlessKeyMonitor::add_flags_monitor(Handler handler) {
    m_monitors.emplace(m_next, Entry{true, std::move(handler)});
    return m_next++;
}

void HeadlessKeyMonitor::remove_monitor(window::MonitorId id) { m_monitors.erase(id); }

bool HeadlessKeyMonitor::offer(window::HostWindow* window, const Event& event) {
    if (event.is_key() || event.type == EventType::FlagsChanged) m_modifiers = event.modifier_flags;
    const bool flags = event.type == EventType::FlagsChanged;
    if (!flags && !event.is_key()) return false;
    // A copy: a monitor may remove itself or others while it runs.
    std::vector<window::MonitorId> ids;
    for (auto& [id, entry] : m_monitors) {
        if (entry.flags == flags) ids.push_back(id);
    }
    for (auto id : ids) {
        auto found = m_monitors.find(id);
        if (found == m_monitors.end()) continue;
        auto handler = found->second.handler;
        if (handler(window, event)) return true;
    }
    return false;
}

void HeadlessAxExport::attach(window::HostWindow* window, window::AxAdapter* adapter) {
    if (adapter)
        m_adapters[window] = adapter;
    else
        m_adapters.erase(window);
}

void HeadlessAxExport::notify(window::HostWindow* window, window::AxNodeId node,
                              window::AxNotification what) {
    m_notifications.push_back({window, node, what});
}

void HeadlessAxExport::announce(const std::string& text, window::AxPriority priority) {
    m_announcements.emplace_back(text, priority);
}

window::AxAdapter* HeadlessAxExport::adapter(window::HostWindow* window) const {
    auto found = m_adapters.find(window);
    return found == m_adapters.end() ? nullptr : found->second;
}

HeadlessHost::HeadlessHost(kiv_core::time::Clock clock, BackgroundWork work)
    : m_clock(clock), m_loop(clock), m_media(clock), m_clipboard(std::make_unique<HeadlessClipboard>()) {
    if (work == BackgroundWork::Threads) m_workers = std::make_unique<loop::ThreadBackground>();
}

HeadlessHost::~HeadlessHost() = default;

std::shared_ptr<window::HostWindow> HeadlessHost::create_window(const window::WindowOptions& options) {
    auto w = std::make_shared<HeadlessWindow>(*this, m_next_id++, options);
    m_windows.push_back(w);
    return w;
}

std::vector<std::shared_ptr<window::HostWindow>> HeadlessHost::windows() const { return m_windows; }

std::shared_ptr<window::HostWindow> HeadlessHost::key_window() const {
    for (auto& w : m_windows) {
        if (w.get() == m_key) return w;
    }
    return nullptr;
}

void HeadlessHost::window_ordered_front(window::HostWindow* window) {
    auto found = std::find_if(m_windows.begin(), m_windows.end(), [&](auto& w) { return w.get() == window; });
    if (found == m_windows.end()) return;
    auto keep = *found;
    m_windows.erase(found);
    // In front of every window of its level or lower.
    auto at = std::find_if(m_windows.begin(), m_windows.end(),
                           [&](auto& w) { return w->level() <= window->level(); });
    m_windows.insert(at, keep);
}

void HeadlessHost::window_closed(window::HostWindow* window) {
    m_shown.erase(window);
    m_ax.attach(window, nullptr);
    std::erase_if(m_windows, [&](auto& w) { return w.get() == window; });
}

void HeadlessHost::set_key(window::HostWindow* window) {
    if (window == m_key) return;
    auto* old = static_cast<HeadlessWindow*>(m_key);
    m_key = window;
    if (old) old->set_key_status(false);
    if (window) static_cast<HeadlessWindow*>(window)->set_key_status(true);
}

bool HeadlessHost::inject(window::HostWindow& window, const Event& event) {
    auto& w = static_cast<HeadlessWindow&>(window);
    if (w.closed()) return false;
    if (m_keys.offer(&window, event)) return true;
    // The editor with the keyboard takes its keys before the window, as a native field does.
    if (event.type == EventType::KeyDown)
        if (auto* editor = w.key_editor(); editor && editor->key(event)) return true;
    if (event.is_mouse_down() && !w.is_key() && w.can_become_key() && w.is_visible()) w.make_key();
    if (event.type != EventType::FlagsChanged && !event.is_key() && w.ignores_mouse_events()) return false;
    return w.delegate() && w.delegate()->input(event);
}

bool HeadlessHost::inject_wheel(window::HostWindow& window, geometry::Point at, uint32_t modifiers, int notches_x,
                                int notches_y) {
    Event event;
    event.type = EventType::ScrollWheel;
    event.timestamp = m_media.now();
    event.location = at;
    event.modifier_flags = modifiers;
    event.delta_x = double(notches_x) * m_wheel_lines;
    event.delta_y = double(notches_y) * m_wheel_lines;
    return inject(window, event);
}

uint32_t HeadlessHost::inject_drag_enter(window::HostWindow& window, const window::DragInfo& drag) {
    auto* d = static_cast<HeadlessWindow&>(window).delegate();
    return d ? d->drag_entered(drag) : window::drag_op::NONE;
}

uint32_t HeadlessHost::inject_drag_update(window::HostWindow& window, const window::DragInfo& drag) {
    auto* d = static_cast<HeadlessWindow&>(window).delegate();
    return d ? d->drag_updated(drag) : window::drag_op::NONE;
}

void HeadlessHost::inject_drag_exit(window::HostWindow& window) {
    if (auto* d = static_cast<HeadlessWindow&>(window).delegate()) d->drag_exited();
}

bool HeadlessHost::inject_drop(window::HostWindow& window, const window::DragInfo& drag) {
    auto* d = static_cast<HeadlessWindow&>(window).delegate();
    return d && d->perform_drop(drag);
}

size_t HeadlessHost::tick(double t) { return m_clocks.tick(t); }

std::shared_ptr<canvas::Image> HeadlessHost::window_image(window::HostWindow& window) {
    const double scale = window.backing_scale();
    const auto content = window.content_rect();
    const int width = int(std::ceil(content.width * scale)), height = int(std::ceil(content.height * scale));
    auto& headless = static_cast<HeadlessWindow&>(window);
    Shown& shown = m_shown[&window];
    if (!shown.compositor || shown.compositor->scale() != scale) {
        shown.compositor = std::make_unique<layer::Compositor>(scale);
        shown.image.reset();
    }
    const auto root = window.root_layer();
    // Each editor shows where its view stands among the layers: drawn by the compositor right after
    // its anchor layer, under the layers drawn later (a popup over the field). One without an anchor
    // draws over all the layers, as a native editor laid over the window would.
    std::vector<layer::Overlay> placed;
    std::vector<const HeadlessEditor*> over;
    std::vector<std::shared_ptr<layer::Layer>> anchors;  // held while the render runs
    for (const auto& e : headless.editors()) {
        const auto& editor = static_cast<const HeadlessEditor&>(*e);
        if (!editor.shows()) continue;
        if (!editor.anchored()) {
            over.push_back(&editor);
            continue;
        }
        auto anchor = editor.anchor();
        if (!anchor) continue;  // its view's layer is gone: nothing of it shows
        placed.push_back({anchor.get(), editor.frame(), [&editor](canvas::Canvas2D& canvas) { editor.draw(canvas); }});
        anchors.push_back(std::move(anchor));
    }
    // The window keeps its pixels between looks, as a display keeps its buffer, and only what
    // changed since is composited again into them: unless the last look's image is still held
    // (it must not change under its holder), is of another size, or editors drew over it.
    std::shared_ptr<canvas::Image> image = shown.image;
    if (!image || image.use_count() > 2 || image->width() != width || image->height() != height || shown.edited ||
        !root) {
        image = std::make_shared<canvas::Image>(width, height, scale);
        shown.compositor->invalidate();  // a fresh image holds nothing to keep
    }
    if (root) shown.compositor->render(*root, *image, m_media.now(), placed);
    shown.edited = !over.empty();
    if (shown.edited) {
        canvas::Canvas2D canvas(*image);
        for (const HeadlessEditor* editor : over) editor->draw(canvas);
    }
    shown.image = image;
    headless.take_needs_display();
    return image;
}

tl::expected<std::vector<uint8_t>, std::string> HeadlessHost::screenshot(window::HostWindow& window) {
    return window_image(window)->encode_png();
}

}  // namespace kiv_host::headless
