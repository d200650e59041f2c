#include "kiv-host/testing/qt_test_support.h"

#include "kiv-host/testing/xvfb_server.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QUrl>
#include <QKeyEvent>
#include <QMenu>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QTimer>
#include <QWidget>
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <map>
#include <optional>
#include <cstdlib>
#include <memory>
#include <utility>

namespace kiv_host::qt::testing {

QtApplication* application() {
    // Never destroyed: at exit Qt's own globals may already be gone, and taking the application down
    // after them crashes; the process's end closes the display connection anyway.
    static QtApplication* app = []() -> QtApplication* {
        auto& server = kiv_host::testing::XvfbServer::shared();
        if (!server.running()) return nullptr;
        ::setenv("DISPLAY", server.display().c_str(), 1);
        return QtApplication::start().release();
    }();
    return app;
}

std::string problem() { return kiv_host::testing::XvfbServer::shared().problem(); }

bool pump_until(const std::function<bool()>& done) {
    QtApplication* app = application();
    if (!app) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        app->process_events(50);
    }
    return true;
}

namespace {

void retry(std::shared_ptr<std::function<bool()>> attempt, std::chrono::steady_clock::time_point deadline) {
    QTimer::singleShot(10, qApp, [attempt, deadline] {
        if ((*attempt)() || std::chrono::steady_clock::now() > deadline) return;
        retry(attempt, deadline);
    });
}

}  // namespace

void retry_from_event_loop(std::function<bool()> attempt) {
    retry(std::make_shared<std::function<bool()>>(std::move(attempt)),
          std::chrono::steady_clock::now() + std::chrono::seconds(10));
}

bool choose_in_open_popup(int index) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible() || index < 0 || index >= menu->actions().size()) return false;
    menu->setActiveAction(menu->actions()[index]);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu, &press);
    return true;
}

bool click_in_open_modal(const std::string& title) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return false;
    for (auto* button : modal->findChildren<QAbstractButton*>()) {
        if (button->text().toStdString() != title) continue;
        button->click();
        return true;
    }
    return false;
}

bool escape_in_open_modal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return false;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(modal, &press);
    return true;
}

bool close_open_modal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return false;
    QCloseEvent close;
    QApplication::sendEvent(modal, &close);
    return true;
}

std::optional<FileDialogView> open_file_dialog() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return std::nullopt;
    FileDialogView view;
    view.save = dialog->acceptMode() == QFileDialog::AcceptSave;
    switch (dialog->fileMode()) {
    case QFileDialog::ExistingFile: view.mode = "file"; break;
    case QFileDialog::ExistingFiles: view.mode = "files"; break;
    case QFileDialog::Directory: view.mode = "directory"; break;
    case QFileDialog::AnyFile: view.mode = "any"; break;
    }
    view.read_only = dialog->testOption(QFileDialog::ReadOnly);
    view.window_modal = dialog->windowModality() == Qt::WindowModal;
    view.has_window = dialog->parentWidget() != nullptr;
    view.title = dialog->windowTitle().toStdString();
    view.accept_label = dialog->labelText(QFileDialog::Accept).toStdString();
    view.directory = dialog->directory().absolutePath().toStdString();
    if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) view.name = edit->text().toStdString();
    for (const QString& f : dialog->nameFilters()) view.name_filters.push_back(f.toStdString());
    return view;
}

bool confirm_open_file_dialog(const std::vector<std::string>& names) {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return false;
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox");
    if (!edit || !box) return false;
    QString text;
    if (names.size() == 1) {
        text = QString::fromStdString(names.front());
    } else {
        for (const std::string& name : names) text += QLatin1Char('"') + QString::fromStdString(name) + QStringLiteral("\" ");
    }
    edit->setText(text);
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) != QDialogButtonBox::AcceptRole) continue;
        if (!button->isEnabled()) return false;
        button->click();
        return true;
    }
    return false;
}

std::vector<ModalButton> open_modal_buttons() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return {};
    std::vector<ModalButton> buttons;
    for (auto* button : modal->findChildren<QAbstractButton*>()) {
        if (!button->isVisible()) continue;
        const QPoint at = button->mapTo(modal, QPoint(0, 0));
        buttons.push_back({button->text().toStdString(), at.x(), at.y()});
    }
    std::sort(buttons.begin(), buttons.end(), [](const ModalButton& a, const ModalButton& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    return buttons;
}

void send_mouse(QWidget* widget, MouseAction action, double x, double y, int button, bool shift) {
    const Qt::MouseButton qt_button = button == 0 ? Qt::LeftButton : button == 1 ? Qt::RightButton : Qt::MiddleButton;
    const QPointF local(x, y);
    const QPointF global = widget->mapToGlobal(local);
    const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton changed = Qt::NoButton;
    Qt::MouseButtons held = Qt::NoButton;
    switch (action) {
        case MouseAction::Press: type = QEvent::MouseButtonPress; changed = qt_button; held = qt_button; break;
        case MouseAction::DoubleClick: type = QEvent::MouseButtonDblClick; changed = qt_button; held = qt_button; break;
        case MouseAction::Release: type = QEvent::MouseButtonRelease; changed = qt_button; break;
        case MouseAction::Move: break;
        case MouseAction::Drag: held = qt_button; break;
    }
    QMouseEvent event(type, local, global, changed, held, modifiers);
    QApplication::sendEvent(widget, &event);
}

void send_wheel(QWidget* widget, double x, double y, int notches_y, bool precise) {
    const QPointF local(x, y);
    const QPoint pixels = precise ? QPoint(0, notches_y * 10) : QPoint();
    QWheelEvent event(local, widget->mapToGlobal(local), pixels, QPoint(0, notches_y * 120), Qt::NoButton,
                      Qt::NoModifier, precise ? Qt::ScrollUpdate : Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

namespace {

// Qt's key and the text it types, for a printing character or a named key.
std::pair<int, QString> qt_key_of(uint32_t key, bool shift) {
    switch (key) {
        case RETURN: return {Qt::Key_Return, "\r"};
        case ESCAPE: return {Qt::Key_Escape, QString(QChar(0x1b))};
        case SHIFT: return {Qt::Key_Shift, {}};
        case LEFT: return {Qt::Key_Left, {}};
        case RIGHT: return {Qt::Key_Right, {}};
        case UP: return {Qt::Key_Up, {}};
        case DOWN: return {Qt::Key_Down, {}};
        case HOME: return {Qt::Key_Home, {}};
        case END: return {Qt::Key_End, {}};
        case TAB: return {shift ? Qt::Key_Backtab : Qt::Key_Tab, "\t"};
        case BACKSPACE: return {Qt::Key_Backspace, QString(QChar(0x08))};
        case F5: return {Qt::Key_F5, {}};
        case FORWARD_DELETE: return {Qt::Key_Delete, QString(QChar(0x7f))};
        default:
            return {key >= 'a' && key <= 'z' ? int(Qt::Key_A + (key - 'a')) : int(key),
                    QString(QChar(char16_t(shift && key >= 'a' && key <= 'z' ? key - 32 : key)))};
    }
}

}  // namespace

void send_key(QWidget* widget, bool press, uint32_t key, bool shift, bool control, bool repeat) {
    auto [qt_key, text] = qt_key_of(key, shift);
    Qt::KeyboardModifiers modifiers;
    if (shift) modifiers |= Qt::ShiftModifier;
    if (control) modifiers |= Qt::ControlModifier;
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, qt_key, modifiers, text, repeat);
    QApplication::sendEvent(widget, &event);
}

void press_chord(QWidget* widget, uint32_t key, uint32_t held) {
    auto [qt_key, text] = qt_key_of(key, held & HELD_SHIFT);
    Qt::KeyboardModifiers modifiers;
    if (held & HELD_SHIFT) modifiers |= Qt::ShiftModifier;
    if (held & HELD_CONTROL) modifiers |= Qt::ControlModifier;
    if (held & HELD_ALT) modifiers |= Qt::AltModifier;
    if (held & HELD_SUPER) modifiers |= Qt::MetaModifier;
    // The X server's text for a Control chord is a control character; Super leaves the letter.
    if ((held & HELD_CONTROL) && qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) text = QString(QChar(char16_t(qt_key - Qt::Key_A + 1)));
    QKeyEvent event(QEvent::KeyPress, qt_key, modifiers, text);
    QApplication::sendEvent(widget, &event);
}

int wheel_scroll_lines() { return QApplication::wheelScrollLines(); }
void set_wheel_scroll_lines(int lines) { QApplication::setWheelScrollLines(lines); }

void type_text(QWidget* widget, const std::string& text) {
    for (QChar c : QString::fromStdString(text)) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

void send_composition(QWidget* widget, const std::string& marked, const std::string& commit) {
    QInputMethodEvent event(QString::fromStdString(marked), {});
    if (!commit.empty()) event.setCommitString(QString::fromStdString(commit));
    QApplication::sendEvent(widget, &event);
}

bool send_file_drag(QWidget* widget, const std::vector<std::string>& paths, double x, double y, bool drop) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data.setUrls(urls);
    const QPoint at{int(x), int(y)};
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    if (!drop) return enter.isAccepted();
    QDropEvent dropped(QPointF(x, y), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &dropped);
    return dropped.isAccepted();
}

namespace {

AccessibleSnapshot snapshot_of(QAccessibleInterface* iface) {
    AccessibleSnapshot out;
    if (!iface) return out;
    out.role = int(iface->role());
    out.name = iface->text(QAccessible::Name).toStdString();
    out.value = iface->text(QAccessible::Value).toStdString();
    out.description = iface->text(QAccessible::Description).toStdString();
    const QAccessible::State state = iface->state();
    out.focused = state.focused;
    out.disabled = state.disabled;
    out.invisible = state.invisible;
    out.checked = state.checked;
    out.expanded = state.expanded;
    const QRect r = iface->rect();
    out.x = r.x();
    out.y = r.y();
    out.width = r.width();
    out.height = r.height();
    for (int i = 0; i < iface->childCount(); ++i) out.children.push_back(snapshot_of(iface->child(i)));
    return out;
}

QAccessibleInterface* at_path(QWidget* widget, const std::vector<int>& path) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    for (int index : path) {
        if (!iface) return nullptr;
        iface = iface->child(index);
    }
    return iface;
}

}  // namespace

AccessibleSnapshot read_accessible(QWidget* widget) { return snapshot_of(QAccessible::queryAccessibleInterface(widget)); }

bool accessible_action(QWidget* widget, const std::vector<int>& path, const std::string& action) {
    QAccessibleInterface* iface = at_path(widget, path);
    QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
    if (!actions) return false;
    actions->doAction(QString::fromStdString(action));
    return true;
}

std::vector<std::string> accessible_action_names(QWidget* widget, const std::vector<int>& path) {
    QAccessibleInterface* iface = at_path(widget, path);
    QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
    std::vector<std::string> names;
    if (actions)
        for (const QString& name : actions->actionNames()) names.push_back(name.toStdString());
    return names;
}

bool set_accessible_value(QWidget* widget, const std::vector<int>& path, const std::string& value) {
    QAccessibleInterface* iface = at_path(widget, path);
    if (!iface) return false;
    iface->setText(QAccessible::Value, QString::fromStdString(value));
    return true;
}

int cursor_shape(QWidget* widget) { return int(widget->cursor().shape()); }

QWidget* focus_widget() { return QApplication::focusWidget(); }

std::vector<WidgetArea> shown_area(QWidget* widget) {
    const QRect whole(0, 0, widget->width(), widget->height());
    const QRegion shown = widget->mask().isEmpty() ? QRegion(whole) : widget->mask().intersected(whole);
    std::vector<WidgetArea> out;
    for (const QRect& r : shown) out.push_back({r.x(), r.y(), r.width(), r.height()});
    return out;
}

QWidget* widget_at(QWidget* content, int x, int y) {
    // Qt hands a press on a window to the child the window's own pick finds there.
    QWidget* top = content->window();
    const QPoint at = content->mapTo(top, QPoint(x, y));
    QWidget* found = top->childAt(at);
    if (!found) return top;
    while (found != content && found->parentWidget() && found->parentWidget() != content) found = found->parentWidget();
    return found;
}

namespace {

// Makes `window` the active one: the X server moves its input focus there, and Qt activates the
// window when the server's focus event arrives, which is waited for (an activation told to Qt
// directly would be undone by the server's events arriving later).
bool make_active(QWidget* window) {
    window->raise();
    window->activateWindow();
    return pump_until([window] { return QApplication::activeWindow() == window; });
}

}  // namespace

QWidget* focus_other_window(QWidget* other) {
    if (!other) {
        other = new QWidget(nullptr, Qt::Window);
        other->setWindowTitle(QStringLiteral("Elsewhere"));
        other->setGeometry(500, 400, 160, 60);
        auto* field = new QLineEdit(other);
        field->setGeometry(10, 10, 140, 30);
        other->setFocusProxy(field);
        other->show();
    }
    if (!make_active(other->window())) return other;
    other->setFocus(Qt::ActiveWindowFocusReason);
    pump_until([other] { return QApplication::focusWidget() == other->focusProxy(); });
    return other;
}

bool activate_window(QWidget* widget) { return widget && make_active(widget->window()); }

void close_other_window(QWidget* other) {
    if (!other) return;
    other->close();
    delete other;
}

namespace {

QMenuBar* bar_of(QWidget* content) {
    if (!content || !content->window()->layout()) return nullptr;
    return qobject_cast<QMenuBar*>(content->window()->layout()->menuBar());
}

void collect_menu_items(QMenu& menu, const QString& prefix, std::vector<MenuBarItem>& out) {
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) continue;
        const QString path = prefix + "/" + action->text();
        if (QMenu* sub = action->menu()) {
            collect_menu_items(*sub, path, out);
            continue;
        }
        out.push_back({path.toStdString(), action->shortcut().toString(QKeySequence::PortableText).toStdString(),
                       action->isEnabled()});
    }
}

QAction* find_menu_item(QMenu& menu, const QString& prefix, const QString& path) {
    for (QAction* action : menu.actions()) {
        const QString here = prefix + "/" + action->text();
        if (QMenu* sub = action->menu()) {
            if (QAction* found = find_menu_item(*sub, here, path)) return found;
        } else if (here == path) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<MenuBarItem> menu_bar_items(QWidget* content) {
    std::vector<MenuBarItem> out;
    QMenuBar* bar = bar_of(content);
    if (!bar) return out;
    for (QAction* title : bar->actions())
        if (QMenu* menu = title->menu()) collect_menu_items(*menu, title->text(), out);
    return out;
}

std::vector<MenuBarItem> open_menu_bar_menu(QWidget* content, const std::string& title) {
    std::vector<MenuBarItem> out;
    QMenuBar* bar = bar_of(content);
    if (!bar) return out;
    for (QAction* t : bar->actions()) {
        QMenu* menu = t->menu();
        if (!menu || t->text() != QString::fromStdString(title)) continue;
        menu->popup(bar->mapToGlobal(bar->actionGeometry(t).bottomLeft()));
        collect_menu_items(*menu, t->text(), out);
        menu->hide();
        break;
    }
    return out;
}

bool choose_menu_bar_item(QWidget* content, const std::string& path) {
    QMenuBar* bar = bar_of(content);
    if (!bar) return false;
    const QString wanted = QString::fromStdString(path);
    for (QAction* t : bar->actions()) {
        QMenu* menu = t->menu();
        if (!menu) continue;
        if (QAction* action = find_menu_item(*menu, t->text(), wanted); action && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

int menu_bar_height(QWidget* content) {
    QMenuBar* bar = bar_of(content);
    return bar && bar->isVisible() ? bar->height() : 0;
}

}  // namespace kiv_host::qt::testing

// ---- Fake desktop services on a private bus ----

namespace kiv_host::qt::testing {

namespace fake_desktop_detail {

class FakeSettingsObject final : public QDBusVirtualObject {
public:
    using Answer = std::function<bool(const QDBusMessage&, const QDBusConnection&)>;
    explicit FakeSettingsObject(Answer answer) : m_answer(std::move(answer)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        return m_answer(message, connection);
    }

private:
    Answer m_answer;
};

}  // namespace fake_desktop_detail

using fake_desktop_detail::FakeSettingsObject;

struct FakeDesktopServices::Impl {
    QString name;
    QDBusConnection bus;
    std::map<std::pair<QString, QString>, QVariant> settings;
    std::optional<bool> screen_reader;
    int reads = 0;
    FakeSettingsObject portal{[this](const QDBusMessage& m, const QDBusConnection& c) { return portal_call(m, c); }};
    FakeSettingsObject status{[this](const QDBusMessage& m, const QDBusConnection& c) { return status_call(m, c); }};
    bool valid = false;

    Impl(const std::string& address, QString connection_name)
        : name(std::move(connection_name)), bus(QDBusConnection::connectToBus(QString::fromStdString(address), name)) {
        valid = bus.isConnected() && bus.registerService("org.freedesktop.portal.Desktop") &&
                bus.registerService("org.a11y.Bus") &&
                bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal) &&
                bus.registerVirtualObject("/org/a11y/bus", &status);
    }
    ~Impl() {
        bus.unregisterObject("/org/freedesktop/portal/desktop");
        bus.unregisterObject("/org/a11y/bus");
        QDBusConnection::disconnectFromBus(name);
    }

    bool portal_call(const QDBusMessage& m, const QDBusConnection& c) {
        if (m.interface() != "org.freedesktop.portal.Settings" || m.member() != "Read" || m.arguments().size() != 2)
            return false;
        ++reads;
        auto it = settings.find({m.arguments()[0].toString(), m.arguments()[1].toString()});
        if (it == settings.end()) {
            c.send(m.createErrorReply("org.freedesktop.portal.Error.NotFound", "no such setting"));
            return true;
        }
        // The portal's Read answers a variant holding the value's variant.
        c.send(m.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(it->second))))));
        return true;
    }
    bool status_call(const QDBusMessage& m, const QDBusConnection& c) {
        if (m.interface() != "org.freedesktop.DBus.Properties" || m.member() != "Get" || m.arguments().size() != 2)
            return false;
        ++reads;
        if (m.arguments()[1].toString() != "ScreenReaderEnabled" || !screen_reader) {
            c.send(m.createErrorReply("org.freedesktop.DBus.Error.UnknownProperty", "no such property"));
            return true;
        }
        c.send(m.createReply(QVariant::fromValue(QDBusVariant(*screen_reader))));
        return true;
    }
    void set(const char* space, const char* key, QVariant value) {
        settings[{space, key}] = value;
        auto signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                                 "SettingChanged");
        signal << QString(space) << QString(key) << QVariant::fromValue(QDBusVariant(value));
        bus.send(signal);
    }
};

FakeDesktopServices::FakeDesktopServices(const std::string& address) {
    static int next = 0;
    m_impl = std::make_unique<Impl>(address, QStringLiteral("kiv-fake-desktop-%1").arg(++next));
}

FakeDesktopServices::~FakeDesktopServices() = default;

bool FakeDesktopServices::valid() const { return m_impl->valid; }

void FakeDesktopServices::set_color_scheme(uint32_t scheme) {
    m_impl->set("org.freedesktop.appearance", "color-scheme", QVariant::fromValue(scheme));
}

void FakeDesktopServices::set_animations(bool on) {
    m_impl->set("org.gnome.desktop.interface", "enable-animations", QVariant(on));
}

void FakeDesktopServices::set_screen_reader(bool on) {
    m_impl->screen_reader = on;
    QVariantMap changed{{"ScreenReaderEnabled", QVariant(on)}};
    auto signal = QDBusMessage::createSignal("/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << QString("org.a11y.Status") << changed << QStringList();
    m_impl->bus.send(signal);
}

int FakeDesktopServices::reads() const { return m_impl->reads; }

}  // namespace kiv_host::qt::testing

// ---- A fake notification service on a private bus ----

namespace kiv_host::qt::testing {

struct FakeNotificationService::Impl {
    QString name;
    QDBusConnection bus;
    std::vector<Shown> shown;
    std::vector<uint32_t> closed;
    uint32_t next = 0;
    FakeSettingsObject object{[this](const QDBusMessage& m, const QDBusConnection& c) { return call(m, c); }};
    bool valid = false;

    Impl(const std::string& address, QString connection_name)
        : name(std::move(connection_name)), bus(QDBusConnection::connectToBus(QString::fromStdString(address), name)) {
        valid = bus.isConnected() && bus.registerService("org.freedesktop.Notifications") &&
                bus.registerVirtualObject("/org/freedesktop/Notifications", &object);
    }
    ~Impl() {
        bus.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus(name);
    }

    void signal(const char* member, const QList<QVariant>& arguments) {
        auto s = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", member);
        s.setArguments(arguments);
        bus.send(s);
    }

    bool call(const QDBusMessage& m, const QDBusConnection& c) {
        if (m.interface() != "org.freedesktop.Notifications") return false;
        const QList<QVariant> args = m.arguments();
        if (m.member() == "GetServerInformation") {
            c.send(m.createReply(QList<QVariant>{QString("fake"), QString("kiv"), QString("1"), QString("1.2")}));
            return true;
        }
        if (m.member() == "Notify" && args.size() == 8) {
            Shown s;
            s.replaces = args[1].toUInt();
            s.number = s.replaces ? s.replaces : ++next;
            s.app = args[0].toString().toStdString();
            s.title = args[3].toString().toStdString();
            s.body = args[4].toString().toStdString();
            for (const QString& a : args[5].toStringList()) s.actions.push_back(a.toStdString());
            QVariantMap hints;
            args[6].value<QDBusArgument>() >> hints;
            s.suppress_sound = hints.value("suppress-sound").toBool();
            shown.push_back(s);
            c.send(m.createReply(QVariant::fromValue(uint(s.number))));
            return true;
        }
        if (m.member() == "CloseNotification" && args.size() == 1) {
            closed.push_back(args[0].toUInt());
            c.send(m.createReply());
            signal("NotificationClosed", {QVariant::fromValue(args[0].toUInt()), QVariant::fromValue(uint(3))});
            return true;
        }
        return false;
    }
};

FakeNotificationService::FakeNotificationService(const std::string& address) {
    static int next = 0;
    m_impl = std::make_unique<Impl>(address, QStringLiteral("kiv-fake-notifications-%1").arg(++next));
}

FakeNotificationService::~FakeNotificationService() = default;

bool FakeNotificationService::valid() const { return m_impl->valid; }

std::vector<FakeNotificationService::Shown> FakeNotificationService::shown() const { return m_impl->shown; }

std::vector<uint32_t> FakeNotificationService::closed() const { return m_impl->closed; }

void FakeNotificationService::press(uint32_t number, const std::string& action) {
    m_impl->signal("ActionInvoked", {QVariant::fromValue(uint(number)), QString::fromStdString(action)});
}

// ---- A stand-in screenshot portal ----

struct FakeScreenshotPortal::Impl {
    QString name;
    QDBusConnection bus;
    std::optional<uint32_t> version;
    int reads = 0;
    FakeSettingsObject portal{[this](const QDBusMessage& m, const QDBusConnection& c) { return portal_call(m, c); }};
    bool valid = false;

    Impl(const std::string& address, std::optional<uint32_t> v, QString connection_name)
        : name(std::move(connection_name)),
          bus(QDBusConnection::connectToBus(QString::fromStdString(address), name)),
          version(v) {
        valid = bus.isConnected() && bus.registerService("org.freedesktop.portal.Desktop") &&
                bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal);
    }
    ~Impl() {
        bus.unregisterObject("/org/freedesktop/portal/desktop");
        QDBusConnection::disconnectFromBus(name);
    }

    bool portal_call(const QDBusMessage& m, const QDBusConnection& c) {
        if (m.interface() != "org.freedesktop.DBus.Properties" || m.member() != "Get" || m.arguments().size() != 2)
            return false;
        ++reads;
        if (m.arguments()[0].toString() != "org.freedesktop.portal.Screenshot" || !version)
            c.send(m.createErrorReply("org.freedesktop.DBus.Error.UnknownInterface", "No such interface"));
        else if (m.arguments()[1].toString() != "version")
            c.send(m.createErrorReply("org.freedesktop.DBus.Error.UnknownProperty", "No such property"));
        else
            c.send(m.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(*version))))));
        return true;
    }
};

FakeScreenshotPortal::FakeScreenshotPortal(const std::string& address, std::optional<uint32_t> screenshot_version) {
    static int next = 0;
    m_impl = std::make_unique<Impl>(address, screenshot_version, QStringLiteral("kiv-fake-screenshot-%1").arg(++next));
}

FakeScreenshotPortal::~FakeScreenshotPortal() = default;

bool FakeScreenshotPortal::valid() const { return m_impl->valid; }

int FakeScreenshotPortal::reads() const { return m_impl->reads; }

uint32_t x_window(QWidget* widget) {
    if (!widget) return 0;
    return uint32_t(widget->window()->winId());
}

WindowOffset offset_in_window(QWidget* widget) {
    if (!widget) return {};
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    const double scale = widget->devicePixelRatioF();
    return {int(std::lround(at.x() * scale)), int(std::lround(at.y() * scale))};
}

bool window_active(QWidget* widget) { return widget && QApplication::activeWindow() == widget->window(); }

namespace {

// Reads the marks off Qt's connection in the order its events come, and keeps them from Qt's
// windows, which know no such message.
class MarkFilter : public QAbstractNativeEventFilter {
public:
    uint32_t atom = 0;
    uint32_t last = 0;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !atom) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->type != atom) return false;
        last = client->data.data32[0];
        return true;
    }
};

MarkFilter& mark_filter() {
    // Installed once and never removed: the application outlives every stage.
    static MarkFilter* filter = [] {
        auto* made = new MarkFilter;
        qApp->installNativeEventFilter(made);
        return made;
    }();
    return *filter;
}

xcb_connection_t* qt_connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

void watch_marks(uint32_t atom) { mark_filter().atom = atom; }

uint32_t last_mark() { return mark_filter().last; }

void finish_painting() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowHandle()) top->repaint();
    // A round trip on Qt's own connection: the server has handled every picture Qt sent before it.
    if (auto* connection = qt_connection()) {
        xcb_flush(connection);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
}

}  // namespace kiv_host::qt::testing
