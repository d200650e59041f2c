#include "kiv-host/qt/qt_host.h"

#include "kiv-host/loop/background.h"
#include "kiv-host/loop/media_clock.h"
#include "kiv-host/qt/layer_window.h"
#include "kiv-host/qt/qt_ax_export.h"
#include "kiv-host/qt/qt_editor.h"
#include "kiv-host/qt/qt_frame_clock.h"
#include "kiv-host/qt/qt_input.h"
#include "kiv-host/qt/qt_run_loop.h"
#include "kiv-host/x11/edid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QVBoxLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <map>

namespace kiv_host::qt {

namespace host_detail {

geometry::Rect rect_of(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }
QRect qrect_of(const geometry::Rect& r) {
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)), int(std::lround(r.height)));
}

class QtScreens final : public window::Screens {
public:
    std::vector<window::Screen> screens() const override {
        std::vector<window::Screen> out;
        const auto list = QGuiApplication::screens();
        // The monitors' own ids, where the X server exposes their EDID.
        auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        const auto ids = x11_ids(x11 ? x11->connection() : nullptr);
        for (int i = 0; i < list.size(); ++i) {
            const QScreen* s = list[i];
            window::Screen screen;
            screen.number = uint32_t(i + 1);
            screen.name = s->name().toStdString();
            screen.frame = rect_of(s->geometry());
            screen.visible_frame = rect_of(s->availableGeometry());
            screen.scale = s->devicePixelRatio();
            screen.refresh_rate = s->refreshRate();
            if (auto found = ids.find(screen.name); found != ids.end()) {
                screen.vendor = found->second.vendor;
                screen.model = found->second.model;
                screen.serial = found->second.serial;
            }
            // The unit keeps identical monitors apart.
            screen.unit = uint32_t(i);
            // The primary screen comes first.
            if (s == QGuiApplication::primaryScreen())
                out.insert(out.begin(), screen);
            else
                out.push_back(screen);
        }
        return out;
    }
    void on_change(std::function<void()> observer) override {
        m_observer = std::move(observer);
        if (m_connected) return;
        m_connected = true;
        auto notify = [this](QScreen*) {
            m_ids_read = false;
            if (m_observer) m_observer();
        };
        QObject::connect(qApp, &QGuiApplication::screenAdded, notify);
        QObject::connect(qApp, &QGuiApplication::screenRemoved, notify);
    }

private:
    // Read once per change of the screens: asking the server is a round trip per output.
    const std::map<std::string, x11::MonitorIds>& x11_ids(xcb_connection_t* connection) const {
        if (!m_ids_read) {
            m_ids = x11::monitor_ids_by_output(connection);
            m_ids_read = true;
        }
        return m_ids;
    }

    std::function<void()> m_observer;
    bool m_connected = false;
    mutable std::map<std::string, x11::MonitorIds> m_ids;
    mutable bool m_ids_read = false;
};

// Sees the key and modifier events of the application's windows before anything in them does: the
// window's own widget and the native editors inside it, and Qt's shortcut map (the menus' shortcuts),
// through one filter on the application, installed while any monitor is registered.
//
// Qt offers a key press to the focused widget as a ShortcutOverride before the shortcut map sees it,
// and only then delivers the press itself. The monitors hear a press at that first offer: a press they
// take accepts the override, so that no shortcut fires, and the KeyPress that follows is swallowed;
// a press they leave goes on to the shortcuts and the widget without being offered again. A press that
// comes without an offer (while the shortcut map waits in a key sequence) is offered as it arrives.
// Qt hands an event the widget leaves up to each of its parents, through this filter each time: one
// key is offered once.
class QtKeyMonitor final : public QObject, public window::KeyMonitor {
public:
    // `window_of` answers the host window a widget's events belong to, or null for other objects.
    QtKeyMonitor(const loop::MediaClock& media, std::function<window::HostWindow*(QWidget*)> window_of)
        : m_media(media), m_window_of(std::move(window_of)) {}
    ~QtKeyMonitor() override {
        if (m_installed && qApp) qApp->removeEventFilter(this);
    }

    window::MonitorId add_key_monitor(Handler handler) override { return add(std::move(handler), false); }
    window::MonitorId add_flags_monitor(Handler handler) override { return add(std::move(handler), true); }
    void remove_monitor(window::MonitorId id) override {
        std::erase_if(m_monitors, [&](const Monitor& m) { return m.id == id; });
    }
    uint32_t current_modifiers() const override { return current_modifier_flags(); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (m_monitors.empty() || !widget) return false;
        auto& key = static_cast<QKeyEvent&>(*event);
        if (passing_up(widget, key)) return false;
        // A new key's offer: the last one is over.
        if (type == QEvent::ShortcutOverride) m_offered.reset();
        window::HostWindow* window = m_window_of(widget);
        // A key an editing action replays is the action's, not the user's.
        if (!window || editor_replaying_key()) return false;
        if (type == QEvent::KeyPress) {
            // The press of a key offered already.
            if (auto offered = std::exchange(m_offered, std::nullopt); offered && offered->same(key)) {
                if (!offered->taken) return false;
                key.accept();
                return true;
            }
        }
        ClickCounter unused;
        auto translated = translate_input(*event, unused, m_media.now());
        if (!translated) return false;
        const bool flags = translated->type == window::EventType::FlagsChanged;
        // A modifier key's press changes the flags; its own press and release tell the flags monitors.
        if (type == QEvent::ShortcutOverride && flags) return false;
        const bool taken = offer(window, *translated, flags);
        if (type == QEvent::ShortcutOverride) m_offered = Offered{key.key(), key.modifiers(), key.text(), taken};
        if (taken) key.accept();
        return taken;
    }

private:
    struct Monitor {
        window::MonitorId id;
        bool flags;
        Handler handler;
    };
    // A key press the monitors heard as a shortcut override, and whether they took it.
    struct Offered {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool taken;
        bool same(const QKeyEvent& e) const { return e.key() == key && e.modifiers() == modifiers && e.text() == text; }
    };
    // The key event last seen and the widget it was at.
    struct Seen {
        const QEvent* event = nullptr;
        QEvent::Type type = QEvent::None;
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QPointer<QWidget> at;
    };

    window::MonitorId add(Handler handler, bool flags) {
        if (!m_installed && qApp) {
            qApp->installEventFilter(this);
            m_installed = true;
        }
        m_monitors.push_back({++m_next, flags, std::move(handler)});
        return m_next;
    }
    // Whether this is the event last seen, handed up from the widget it was at to that widget's parent.
    bool passing_up(QWidget* widget, const QKeyEvent& key) {
        const bool up = m_seen.event == &key && m_seen.type == key.type() && m_seen.key == key.key() &&
                        m_seen.modifiers == key.modifiers() && m_seen.at && m_seen.at->parentWidget() == widget;
        m_seen = {&key, key.type(), key.key(), key.modifiers(), widget};
        return up;
    }
    bool offer(window::HostWindow* window, const window::Event& event, bool flags) {
        // A snapshot: a handler may add or remove monitors.
        auto monitors = m_monitors;
        for (const Monitor& m : monitors)
            if (m.flags == flags && m.handler(window, event)) return true;
        return false;
    }

    const loop::MediaClock& m_media;
    std::function<window::HostWindow*(QWidget*)> m_window_of;
    std::vector<Monitor> m_monitors;
    window::MonitorId m_next = 0;
    bool m_installed = false;
    std::optional<Offered> m_offered;
    Seen m_seen;
};

class QtWindow;

// Hears the widget's events and passes them to the window.
class WindowEvents final : public QObject {
public:
    explicit WindowEvents(QtWindow& window) : m_window(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QtWindow& m_window;
};

}  // namespace host_detail

using namespace host_detail;

struct QtHost::Impl {
    QtRunLoop loop;
    loop::ThreadBackground background;
    loop::MediaClock media;
    QtScreens screens;
    QtKeyMonitor keys{media, [this](QWidget* watched) { return window_of(watched); }};
    QtAxExport ax{[this](window::HostWindow* window) { return widget_of(window); }};
    std::vector<std::shared_ptr<window::HostWindow>> windows;
    uint64_t next_id = 1;
    std::function<QMenuBar*()> make_menu_bar;

    window::HostWindow* window_of(QWidget* watched) const;
    QWidget* widget_of(window::HostWindow* window) const;

    void closed(window::HostWindow* window) {
        std::erase_if(windows, [&](const auto& w) { return w.get() == window; });
    }
};

namespace host_detail {

class QtWindow final : public window::HostWindow {
public:
    QtWindow(QtHost::Impl& host, uint64_t id, const window::WindowOptions& options)
        : m_host(host),
          m_id(id),
          m_layer_window({options.content_rect.width, options.content_rect.height}, options.title),
          m_events(*this),
          m_style(options.style_mask),
          m_can_become_key(options.can_become_key),
          m_panel(options.panel) {
        // The top-level window holds the menu bar (when it has one) over the content, which shows the
        // layers and hears the input.
        QWidget* top = m_top.get();
        QWidget* w = widget();
        auto* layout = new QVBoxLayout(top);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The window's size limits are the content's, set below; the layout adds none of its own.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        layout->addWidget(w);
        top->setWindowTitle(w->windowTitle());
        top->resize(w->size());
        top->setFocusProxy(w);
        if (!(m_style & window::style::TITLED)) top->setWindowFlag(Qt::FramelessWindowHint, true);
        if (options.panel) top->setWindowFlag(Qt::Tool, true);
        top->move(int(std::lround(options.content_rect.x)), int(std::lround(options.content_rect.y)));
        // Hover moves and keys reach the window as they reach a desktop window: without a press
        // first, and while it is the key window.
        w->setMouseTracking(true);
        w->setFocusPolicy(Qt::StrongFocus);
        w->setAcceptDrops(true);
        w->installEventFilter(&m_events);
        top->installEventFilter(&m_events);
        if (host.make_menu_bar) set_menu_bar(host.make_menu_bar);
    }
    ~QtWindow() override {
        widget()->removeEventFilter(&m_events);
        m_top->removeEventFilter(&m_events);
        // The content widget belongs to the layer window; it leaves the top-level before that goes.
        widget()->setParent(nullptr);
    }

    // The content: the layers, the input, the hosted editors.
    QWidget* widget() const { return m_layer_window.widget(); }
    // The top-level window around the content and the menu bar.
    QWidget* top() const { return m_top.get(); }
    // Puts the bar `make` builds over the content (null: none), keeping the content's size.
    void set_menu_bar(const std::function<QMenuBar*()>& make) {
        if (!(m_style & window::style::TITLED) || m_panel) return;
        // The content's size as the window holds it now, under the bar it has now.
        const QSize content(m_top->width(), std::max(0, m_top->height() - bar_height(m_top->width())));
        auto* layout = static_cast<QVBoxLayout*>(m_top->layout());
        if (QWidget* old = layout->menuBar()) {
            // Later: the bar may be the one whose item is being chosen now.
            layout->setMenuBar(nullptr);
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        m_bar = make ? make() : nullptr;
        if (m_bar) {
            m_bar->setParent(m_top.get());
            layout->setMenuBar(m_bar);
        }
        m_top->resize(content.width(), content.height() + bar_height(content.width()));
        layout->activate();
    }
    QMenuBar* menu_bar() const { return m_bar; }
    window::WindowDelegate* delegate() const { return m_delegate; }
    bool closing_by_program() const { return m_program_close; }
    void closed_by_user() { finish_close(); }
    window::WindowState& last_state() { return m_last_state; }

    void set_delegate(window::WindowDelegate* delegate) override { m_delegate = delegate; }
    uint64_t id() const override { return m_id; }
    std::string title() const override { return m_top->windowTitle().toStdString(); }
    void set_title(const std::string& title) override { m_top->setWindowTitle(QString::fromStdString(title)); }

    geometry::Rect frame() const override { return rect_of(m_top->frameGeometry()); }
    void set_frame(geometry::Rect frame) override {
        const QRect outer = m_top->frameGeometry(), inner = m_top->geometry();
        m_top->setGeometry(qrect_of({frame.x + (inner.x() - outer.x()), frame.y + (inner.y() - outer.y()),
                                     frame.width - (outer.width() - inner.width()),
                                     frame.height - (outer.height() - inner.height())}));
    }
    geometry::Rect content_rect() const override { return rect_of(content_geometry()); }
    void set_content_size(geometry::Size size) override {
        const int width = int(std::lround(size.width));
        m_top->resize(width, int(std::lround(size.height)) + bar_height(width));
    }
    geometry::Rect content_rect_for_frame(geometry::Rect f) const override {
        const QRect outer = m_top->frameGeometry(), inner = content_geometry();
        return {f.x + (inner.x() - outer.x()), f.y + (inner.y() - outer.y()), f.width - (outer.width() - inner.width()),
                f.height - (outer.height() - inner.height())};
    }
    geometry::Rect frame_for_content_rect(geometry::Rect c) const override {
        const QRect outer = m_top->frameGeometry(), inner = content_geometry();
        return {c.x - (inner.x() - outer.x()), c.y - (inner.y() - outer.y()), c.width + (outer.width() - inner.width()),
                c.height + (outer.height() - inner.height())};
    }
    void set_min_content_size(geometry::Size size) override {
        m_min = size;
        const int width = int(std::ceil(size.width));
        m_top->setMinimumSize(width, int(std::ceil(size.height)) + bar_height(std::max(width, 1)));
    }
    void set_max_content_size(geometry::Size size) override {
        m_max = size;
        auto side = [](double v, int extra) {
            return v >= QWIDGETSIZE_MAX - extra ? QWIDGETSIZE_MAX : int(std::floor(v)) + extra;
        };
        m_top->setMaximumSize(side(size.width, 0), side(size.height, bar_height(m_top->width())));
    }
    geometry::Size min_content_size() const override { return m_min; }
    geometry::Size max_content_size() const override { return m_max; }

    uint32_t style_mask() const override { return m_style; }
    void set_style_mask(uint32_t mask) override { m_style = mask; }
    int level() const override { return m_level; }
    void set_level(int level) override { m_level = level; }
    uint32_t collection_behavior() const override { return m_collection; }
    void set_collection_behavior(uint32_t behavior) override { m_collection = behavior; }
    void set_movable(bool) override {}
    void set_ignores_mouse_events(bool ignores) override {
        m_top->setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
        widget()->setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
    }
    void set_has_shadow(bool) override {}
    void set_opaque(bool) override {}
    void set_background_rgba(uint32_t) override {}
    void set_excluded_from_window_list(bool) override {}
    void set_zoom_button_enabled(bool) override {}
    void set_dark_appearance(std::optional<bool>) override {}

    bool is_visible() const override { return !m_closed && m_top->isVisible() && !m_top->isMinimized(); }
    void order_front(bool make_key_too) override {
        if (m_closed) return;
        m_top->show();
        m_top->raise();
        if (make_key_too && m_can_become_key) m_top->activateWindow();
    }
    void order_out() override { m_top->hide(); }
    void close() override {
        if (m_closed) return;
        m_program_close = true;
        m_top->hide();
        finish_close();
    }
    void perform_close() override {
        if (m_closed) return;
        m_top->close();
    }

    window::WindowState state() const override {
        const auto s = m_top->windowState();
        if (s & Qt::WindowMinimized) return window::WindowState::Minimized;
        if (s & Qt::WindowFullScreen) return window::WindowState::FullScreen;
        if (s & Qt::WindowMaximized) return window::WindowState::Maximized;
        return window::WindowState::Normal;
    }
    void miniaturize() override { m_top->showMinimized(); }
    void deminiaturize() override { m_top->setWindowState(m_top->windowState() & ~Qt::WindowMinimized); }
    void zoom() override {
        m_top->setWindowState(m_top->windowState() ^ Qt::WindowMaximized);
    }
    void toggle_full_screen() override {
        const bool entering = !(m_top->windowState() & Qt::WindowFullScreen);
        if (m_delegate) entering ? m_delegate->will_enter_full_screen() : m_delegate->will_exit_full_screen();
        m_top->setWindowState(m_top->windowState() ^ Qt::WindowFullScreen);
        if (m_delegate) entering ? m_delegate->did_enter_full_screen() : m_delegate->did_exit_full_screen();
    }

    bool is_key() const override { return !m_closed && m_top->isActiveWindow(); }
    bool is_main() const override { return is_key(); }
    bool can_become_key() const override { return m_can_become_key && !m_closed; }
    void make_key() override {
        if (can_become_key()) m_top->activateWindow();
    }

    void set_parent(HostWindow* parent) override { m_parent = parent; }
    HostWindow* parent() const override { return m_parent; }
    void request_attention(window::Attention) override { QApplication::alert(m_top.get()); }
    void begin_system_move(const window::Event&) override {
        if (auto* handle = m_top->windowHandle()) handle->startSystemMove();
    }
    void begin_system_resize(const window::Event&, window::ResizeEdge edge) override {
        auto* handle = m_top->windowHandle();
        if (!handle) return;
        Qt::Edges edges;
        switch (edge) {
            case window::ResizeEdge::Left: edges = Qt::LeftEdge; break;
            case window::ResizeEdge::Right: edges = Qt::RightEdge; break;
            case window::ResizeEdge::Top: edges = Qt::TopEdge; break;
            case window::ResizeEdge::Bottom: edges = Qt::BottomEdge; break;
            case window::ResizeEdge::TopLeft: edges = Qt::TopEdge | Qt::LeftEdge; break;
            case window::ResizeEdge::TopRight: edges = Qt::TopEdge | Qt::RightEdge; break;
            case window::ResizeEdge::BottomLeft: edges = Qt::BottomEdge | Qt::LeftEdge; break;
            case window::ResizeEdge::BottomRight: edges = Qt::BottomEdge | Qt::RightEdge; break;
        }
        handle->startSystemResize(edges);
    }
    double backing_scale() const override { return widget()->devicePixelRatioF(); }
    std::optional<uint32_t> screen_number() const override {
        const QScreen* screen = m_top->screen();
        const auto list = QGuiApplication::screens();
        for (int i = 0; i < list.size(); ++i)
            if (list[i] == screen) return uint32_t(i + 1);
        return std::nullopt;
    }
    void set_cursor(window::Cursor cursor) override {
        widget()->setCursor(QCursor(Qt::CursorShape(cursor_shape_for(cursor))));
    }

    void set_root_layer(std::shared_ptr<layer::Layer> root) override {
        m_root = root;
        m_layer_window.set_root_layer(std::move(root));
    }
    std::shared_ptr<layer::Layer> root_layer() const override { return m_root; }
    void set_needs_display() override { m_layer_window.set_needs_display(); }
    std::shared_ptr<window::NativeEditor> create_editor(bool multi_line) override {
        return make_qt_editor(widget(), multi_line, [this](QWidget* content, QEvent* event) {
            return m_events.eventFilter(content, event);
        });
    }
    std::shared_ptr<loop::FrameClock> create_frame_clock() override {
        return std::make_shared<QtFrameClock>(m_host.media, [widget = QPointer<QWidget>(widget())] {
            return widget && widget->screen() ? widget->screen()->refreshRate() : 0.0;
        });
    }

    // Input goes to the delegate, which may take it.
    bool deliver_input(const QEvent& event) {
        if (!m_delegate || m_closed) return false;
        auto translated = translate_input(event, m_clicks, m_host.media.now());
        return translated && m_delegate->input(*translated);
    }

private:
    // The content's rectangle on the screen: the window's, less the bar over it.
    QRect content_geometry() const {
        const QRect top = m_top->geometry();
        const int bar = bar_height(top.width());
        return QRect(top.x(), top.y() + bar, top.width(), std::max(0, top.height() - bar));
    }
    int bar_height(int width) const {
        if (!m_bar) return 0;
        const int h = m_bar->heightForWidth(std::max(width, 1));
        return h > 0 ? h : m_bar->sizeHint().height();
    }

    void finish_close() {
        if (m_closed) return;
        m_closed = true;
        if (m_delegate) m_delegate->will_close();
        m_host.closed(this);
    }

    QtHost::Impl& m_host;
    uint64_t m_id;
    std::unique_ptr<QWidget> m_top = std::make_unique<QWidget>();
    LayerWindow m_layer_window;
    QMenuBar* m_bar = nullptr;
    WindowEvents m_events;
    window::WindowDelegate* m_delegate = nullptr;
    uint32_t m_style;
    bool m_can_become_key;
    bool m_panel;
    int m_level = window::level::NORMAL;
    uint32_t m_collection = 0;
    geometry::Size m_min{0, 0};
    geometry::Size m_max{1e300, 1e300};
    bool m_closed = false;
    bool m_program_close = false;
    HostWindow* m_parent = nullptr;
    std::shared_ptr<layer::Layer> m_root;
    window::WindowState m_last_state = window::WindowState::Normal;
    ClickCounter m_clicks;
};

bool WindowEvents::eventFilter(QObject* watched, QEvent* event) {
    // The window may go away while its delegate hears the event.
    auto* delegate = m_window.delegate();
    // The top-level window hears what happens to the window; the content what happens in it.
    const bool top = watched == m_window.top();
    switch (event->type()) {
        case QEvent::Close:
        case QEvent::Move:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (!top) return false;
            break;
        default:
            if (top) return false;
            break;
    }
    switch (event->type()) {
        case QEvent::Close: {
            if (m_window.closing_by_program()) return false;
            if (delegate && !delegate->should_close()) {
                event->ignore();
                return true;
            }
            m_window.closed_by_user();
            return false;
        }
        case QEvent::Move:
            if (delegate) delegate->moved();
            break;
        case QEvent::Resize:
            if (delegate) delegate->resized();
            break;
        case QEvent::WindowStateChange: {
            auto previous = std::exchange(m_window.last_state(), m_window.state());
            if (delegate && previous != m_window.state()) delegate->state_changed(previous);
            break;
        }
        case QEvent::WindowActivate:
            if (delegate) delegate->became_key();
            break;
        case QEvent::WindowDeactivate:
            if (delegate) delegate->resigned_key();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::NativeGesture:
            return m_window.deliver_input(*event);
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            uint32_t taken = window::drag_op::NONE;
            if (delegate) {
                const window::DragInfo info = drag_info(*event);
                taken = event->type() == QEvent::DragEnter ? delegate->drag_entered(info) : delegate->drag_updated(info);
            }
            const auto action = Qt::DropAction(drop_action_for(taken));
            if (action == Qt::IgnoreAction) {
                drag->ignore();
            } else {
                drag->setDropAction(action);
                drag->accept();
            }
            return true;
        }
        case QEvent::DragLeave:
            if (delegate) delegate->drag_exited();
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (delegate && delegate->perform_drop(drag_info(*event)))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        default:
            break;
    }
    return false;
}

}  // namespace host_detail

window::HostWindow* QtHost::Impl::window_of(QWidget* watched) const {
    for (const auto& w : windows)
        if (static_cast<const QtWindow&>(*w).top() == watched) return w.get();
    // The content and what it holds (the native editors); not the menu bar, nor windows of their own
    // (popup menus, boxes) that hang on the window.
    for (QWidget* at = watched; at; at = at->parentWidget()) {
        for (const auto& w : windows)
            if (static_cast<const QtWindow&>(*w).widget() == at) return w.get();
        if (at->isWindow()) break;
    }
    return nullptr;
}

QWidget* QtHost::Impl::widget_of(window::HostWindow* window) const {
    for (const auto& w : windows)
        if (w.get() == window) return static_cast<const QtWindow&>(*w).widget();
    return nullptr;
}

QtHost::QtHost() : m_impl(std::make_unique<Impl>()) {}
QtHost::~QtHost() = default;

loop::RunLoop& QtHost::run_loop() { return m_impl->loop; }
loop::Background& QtHost::background() { return m_impl->background; }
const loop::MediaClock& QtHost::media_clock() const { return m_impl->media; }
window::Screens& QtHost::screens() { return m_impl->screens; }
window::KeyMonitor& QtHost::key_monitor() { return m_impl->keys; }
window::AxExport& QtHost::ax_export() { return m_impl->ax; }

std::shared_ptr<window::HostWindow> QtHost::create_window(const window::WindowOptions& options) {
    auto w = std::make_shared<QtWindow>(*m_impl, m_impl->next_id++, options);
    m_impl->windows.push_back(w);
    return w;
}

std::vector<std::shared_ptr<window::HostWindow>> QtHost::windows() const { return m_impl->windows; }

std::shared_ptr<window::HostWindow> QtHost::key_window() const {
    for (const auto& w : m_impl->windows)
        if (w->is_key()) return w;
    return nullptr;
}

}  // namespace kiv_host::qt

namespace kiv_host::qt {

QWidget* QtHost::widget(uint64_t window) const {
    for (const auto& w : m_impl->windows)
        if (w->id() == window) return static_cast<host_detail::QtWindow*>(w.get())->widget();
    return nullptr;
}

}  // namespace kiv_host::qt

namespace kiv_host::qt {

void QtHost::set_menu_bar(std::function<QMenuBar*()> make) {
    m_impl->make_menu_bar = std::move(make);
    for (const auto& w : m_impl->windows) static_cast<host_detail::QtWindow*>(w.get())->set_menu_bar(m_impl->make_menu_bar);
}

}  // namespace kiv_host::qt
