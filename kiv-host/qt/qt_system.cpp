#include "kiv-host/qt/qt_system.h"

#include "kiv-host/qt/qt_desktop_settings.h"
#include "kiv-host/qt/qt_editor.h"
#include "kiv-host/qt/qt_host.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>

#include <utility>

namespace kiv_host::qt {

using namespace kiv_host::menu;
using namespace kiv_host::system;

// ---- Clipboard ----

std::vector<std::string> QtClipboard::types() {
    std::vector<std::string> out;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        for (const QString& format : data->formats()) out.push_back(format.toStdString());
    return out;
}

std::optional<std::vector<uint8_t>> QtClipboard::read(std::string_view type) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QString format = QString::fromUtf8(type.data(), qsizetype(type.size()));
    if (!data || !data->hasFormat(format)) return std::nullopt;
    QByteArray bytes = data->data(format);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void QtClipboard::write(ClipboardContent content) {
    if (content.empty()) {
        QGuiApplication::clipboard()->clear();
        return;
    }
    auto* data = new QMimeData;
    bool plain = false;
    for (const auto& [type, bytes] : content) {
        data->setData(QString::fromStdString(type),
                      QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        plain = plain || type == "text/plain";
    }
    // Other programs ask for "text/plain" (the X11 UTF8_STRING target); give the UTF-8 text there too.
    if (!plain)
        for (const auto& [type, bytes] : content)
            if (type == TEXT_TYPE)
                data->setText(
                    QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    QGuiApplication::clipboard()->setMimeData(data);  // the clipboard owns it
}

// ---- System facts ----

namespace {

AppState app_state_of(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive: return AppState::Active;
    case Qt::ApplicationInactive: return AppState::Inactive;
    default: return AppState::Hidden;
    }
}

}  // namespace

QtSystemInfo::QtSystemInfo(const std::string& settings_bus)
    : m_desktop({.app_state = [] { return app_state_of(QGuiApplication::applicationState()); },
                 .beep = [] { QApplication::beep(); }}),
      m_receiver(std::make_unique<QObject>()) {
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, m_receiver.get(),
                     [this](Qt::ApplicationState) { m_desktop.notify(SystemChange::AppState); });
    m_settings = std::make_unique<QtDesktopSettings>(
        settings_bus, QtDesktopSettings::Listener{
                          .dark = [this](std::optional<bool> dark) { m_desktop.set_dark_preference(dark); },
                          .reduce_motion = [this](bool on) { m_desktop.set_reduce_motion(on); },
                          .screen_reader = [this](bool on) { m_desktop.set_screen_reader(on); }});
}

QtSystemInfo::~QtSystemInfo() = default;

// ---- Menus ----

namespace {

// A key equivalent's character in the desktop's numbering (function keys in the private-use range).
int qt_key_of(const std::string& equivalent) {
    QString text = QString::fromStdString(equivalent);
    if (text.isEmpty()) return 0;
    char32_t c = text.toUcs4().value(0);
    switch (c) {
    case 0x0D: return Qt::Key_Return;
    case 0x1B: return Qt::Key_Escape;
    case 0x09: return Qt::Key_Tab;
    case 0x08: return Qt::Key_Backspace;
    case 0x20: return Qt::Key_Space;
    case 0xF700: return Qt::Key_Up;
    case 0xF701: return Qt::Key_Down;
    case 0xF702: return Qt::Key_Left;
    case 0xF703: return Qt::Key_Right;
    case 0xF727: return Qt::Key_Insert;
    case 0xF728: return Qt::Key_Delete;
    case 0xF729: return Qt::Key_Home;
    case 0xF72B: return Qt::Key_End;
    case 0xF72C: return Qt::Key_PageUp;
    case 0xF72D: return Qt::Key_PageDown;
    default: break;
    }
    if (c >= 0xF704 && c < 0xF704 + 35) return Qt::Key_F1 + int(c - 0xF704);
    return int(QChar::toUpper(c));
}

// An upper-case letter as a key equivalent is that letter's key with Shift.
bool shifted_equivalent(const std::string& equivalent) {
    const QString text = QString::fromStdString(equivalent);
    return !text.isEmpty() && QChar::isUpper(text.toUcs4().value(0));
}

// The menus' Command is the desktop's primary modifier, Ctrl; their Control is then the other
// modifier, Super (Qt's Meta), as Qt pairs them the other way round on the Mac.
int qt_modifiers_of(uint32_t modifiers) {
    int out = 0;
    if (modifiers & MOD_SHIFT) out |= Qt::SHIFT;
    if (modifiers & MOD_COMMAND) out |= Qt::CTRL;
    if (modifiers & MOD_OPTION) out |= Qt::ALT;
    if (modifiers & MOD_CONTROL) out |= Qt::META;
    return out;
}

// None for an icon without pixels.
std::optional<QIcon> qt_icon_of(const kiv_host::menu::Icon& icon) {
    if (icon.width == 0 || icon.height == 0 || icon.pixels.size() < size_t(icon.width) * icon.height) return std::nullopt;
    QImage image(reinterpret_cast<const uchar*>(icon.pixels.data()), int(icon.width), int(icon.height),
                 int(icon.width * 4), QImage::Format_ARGB32_Premultiplied);
    QImage copy = image.copy();
    if (icon.template_image) {
        // A template draws in the desktop's text colour; its own colours are dropped, its alpha kept.
        const QColor text = QApplication::palette().color(QPalette::WindowText);
        for (int y = 0; y < copy.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
            for (int x = 0; x < copy.width(); ++x) {
                const int a = qAlpha(row[x]);
                row[x] = qRgba(text.red() * a / 255, text.green() * a / 255, text.blue() * a / 255, a);
            }
        }
    }
    return QIcon(QPixmap::fromImage(copy));
}

void fill_menu(QMenu& qmenu, const Menu& menu) {
    for (const auto& entry : menu) {
        switch (entry.kind) {
        case MenuEntry::Kind::Separator: qmenu.addSeparator(); break;
        case MenuEntry::Kind::Submenu: {
            QMenu* sub = qmenu.addMenu(QString::fromStdString(entry.title));
            sub->setEnabled(entry.enabled);
            if (entry.icon)
                if (auto icon = qt_icon_of(*entry.icon)) sub->setIcon(*icon);
            fill_menu(*sub, entry.items);
            break;
        }
        case MenuEntry::Kind::Item: {
            QAction* action = qmenu.addAction(QString::fromStdString(entry.title));
            action->setEnabled(entry.enabled);
            if (entry.icon)
                if (auto icon = qt_icon_of(*entry.icon)) action->setIcon(*icon);
            if (entry.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            if (int key = qt_key_of(entry.key_equivalent)) {
                const uint32_t modifiers = entry.modifiers | (shifted_equivalent(entry.key_equivalent) ? MOD_SHIFT : 0);
                action->setShortcut(QKeySequence(key | qt_modifiers_of(modifiers)));
            }
            // The tag, the standard action, and whether the item is enabled by itself (validation
            // may disable it for a while).
            action->setData(QVariantList{QVariant(entry.tag), QVariant(int(entry.action)), QVariant(entry.enabled)});
            break;
        }
        }
    }
}

}  // namespace

std::unique_ptr<QMenu> build_menu(const Menu& menu) {
    auto qmenu = std::make_unique<QMenu>();
    fill_menu(*qmenu, menu);
    return qmenu;
}

MenuChoice choice_of(const QAction* action) {
    QVariantList data = action ? action->data().toList() : QVariantList();
    if (data.size() < 2) return {};
    return MenuChoice{data[0].toUInt(), StandardAction(data[1].toInt())};
}

void fill_menu_bar(QMenuBar& bar, const Menu& menu) {
    for (const auto& entry : menu) {
        if (entry.kind != MenuEntry::Kind::Submenu) continue;
        QMenu* sub = bar.addMenu(QString::fromStdString(entry.title));
        sub->setEnabled(entry.enabled);
        fill_menu(*sub, entry.items);
    }
}

namespace {

bool editing_action(StandardAction action) {
    switch (action) {
        case StandardAction::Cut:
        case StandardAction::Copy:
        case StandardAction::Paste:
        case StandardAction::Undo:
        case StandardAction::Redo:
        case StandardAction::SelectAll: return true;
        default: return false;
    }
}

bool enabled_by_itself(const QAction* action) {
    QVariantList data = action->data().toList();
    return data.size() < 3 || data[2].toBool();
}

// Every action of a menu and its submenus.
void each_action(QMenu& menu, const std::function<void(QAction*)>& visit) {
    for (QAction* action : menu.actions()) {
        if (QMenu* sub = action->menu()) each_action(*sub, visit);
        else if (!action->isSeparator()) visit(action);
    }
}

}  // namespace

bool edit_in_focused_editor(StandardAction action) {
    return editing_action(action) && editor_edit(QApplication::focusWidget(), action);
}

std::optional<bool> focused_editor_can(StandardAction action) {
    if (!editing_action(action)) return std::nullopt;
    return editor_can(QApplication::focusWidget(), action);
}

QtMenuHost::QtMenuHost(WindowLookup windows, QtHost* host)
    : m_windows(std::move(windows)), m_host(host), m_receiver(std::make_unique<QObject>()) {}

QtMenuHost::~QtMenuHost() {
    if (m_host) m_host->set_menu_bar(nullptr);
}

void QtMenuHost::set_menu_bar(Menu menu) {
    if (!m_startup && !menu.empty()) m_startup = menu;
    // An empty bar puts back the one the application started with.
    m_bar = menu.empty() && m_startup ? *m_startup : std::move(menu);
    if (m_host) m_host->set_menu_bar([this] { return make_bar(); });
}

QMenuBar* QtMenuHost::make_bar() {
    auto* bar = new QMenuBar;
    bar->setNativeMenuBar(false);
    fill_menu_bar(*bar, m_bar);
    for (QAction* title : bar->actions()) {
        QMenu* menu = title->menu();
        if (!menu) continue;
        // Chosen from the open menu or by its shortcut alike.
        each_action(*menu, [this](QAction* action) {
            QObject::connect(action, &QAction::triggered, m_receiver.get(), [this, action] { chosen(action); });
        });
        // Before a menu opens, each item says whether it can act now; after it closes, the items are
        // as they were made, so that their shortcuts work as the items are.
        QObject::connect(menu, &QMenu::aboutToShow, m_receiver.get(), [this, menu] {
            each_action(*menu, [this](QAction* action) {
                if (!enabled_by_itself(action)) return;
                const StandardAction standard = choice_of(action).action;
                if (standard == StandardAction::None) return;
                bool can = !m_validator || m_validator(standard);
                if (auto editor = focused_editor_can(standard)) can = *editor || can;
                action->setEnabled(can);
            });
        });
        QObject::connect(menu, &QMenu::aboutToHide, m_receiver.get(), [menu] {
            each_action(*menu, [](QAction* action) { action->setEnabled(enabled_by_itself(action)); });
        });
    }
    return bar;
}

void QtMenuHost::chosen(const QAction* action) {
    const MenuChoice choice = choice_of(action);
    if (choice.tag == 0 && choice.action == StandardAction::None) return;
    // An editing item goes to the focused text editor, as its key would; Select All goes to the
    // application, which hands it to the input being edited (an editor component's hidden input
    // holds only part of that editor's text, so the widget's own select-all would miss the rest).
    if (choice.tag == 0 && choice.action != StandardAction::SelectAll && edit_in_focused_editor(choice.action)) return;
    if (m_listener) m_listener(choice);
}

std::optional<MenuChoice> QtMenuHost::popup(const Menu& menu, MenuAnchor at) {
    QWidget* window = m_windows ? m_windows(at.window) : nullptr;
    // A menu hangs on a window; without one there is nowhere to show it.
    if (!window) return std::nullopt;
    auto qmenu = build_menu(menu);
    // Blocks in a nested event loop until the menu closes, as the desktop's popups do.
    QAction* chosen = qmenu->exec(window->mapToGlobal(QPoint(int(at.x), int(at.y))));
    if (!chosen) return std::nullopt;
    MenuChoice choice = choice_of(chosen);
    if (choice.tag == 0 && choice.action == StandardAction::None) return std::nullopt;
    return choice;
}

// ---- Alerts ----

namespace {

// A message box that answers Escape and its close control as the alert allows: Escape presses the
// button that holds it; otherwise both end a cancelable box without a choice and do nothing to
// another, which only a button answers. (Qt's own box would press some button for them.)
class AlertBox final : public QMessageBox {
public:
    AlertBox(QWidget* parent, bool cancelable) : QMessageBox(parent), m_cancelable(cancelable) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!event->matches(QKeySequence::Cancel)) {
            QMessageBox::keyPressEvent(event);
            return;
        }
        if (QAbstractButton* escape = escapeButton()) {
            escape->click();
        } else if (m_cancelable) {
            setProperty("kivAborted", true);
            reject();
        }
        event->accept();
    }
    void closeEvent(QCloseEvent* event) override {
        if (!m_cancelable) {
            event->ignore();
            return;
        }
        // Past the message box's own handling, which would count the close as a press of the
        // Escape button; and marked, as the box still reports that button once rejected.
        setProperty("kivAborted", true);
        QDialog::closeEvent(event);
    }

private:
    bool m_cancelable;
};

// A message box with the alert's buttons in the alert's order; the index of each is kept on it.
QMessageBox* make_box(const Alert& alert, QWidget* parent) {
    auto* box = new AlertBox(parent, alert.cancelable);
    box->setIcon(QMessageBox::Information);
    box->setText(QString::fromStdString(alert.message));
    box->setInformativeText(QString::fromStdString(alert.informative));
    for (size_t i = 0; i < alert.buttons.size(); ++i) {
        const auto& spec = alert.buttons[i];
        // One role for all keeps the buttons in the given order instead of the desktop's role order.
        QPushButton* button = box->addButton(QString::fromStdString(spec.title), QMessageBox::ActionRole);
        button->setProperty("kivIndex", int(i));
        button->setAutoDefault(false);
        if (spec.key_equivalent == "\r") box->setDefaultButton(button);
        if (spec.key_equivalent == "\x1b") box->setEscapeButton(button);
    }
    if (!box->defaultButton()) {
        for (QAbstractButton* button : box->buttons())
            if (auto* push = qobject_cast<QPushButton*>(button)) push->setDefault(false);
    }
    // The desktop has no list of choices under a window: the box lays its buttons out as one.
    if (alert.column)
        if (auto* row = box->findChild<QDialogButtonBox*>()) row->setOrientation(Qt::Vertical);
    return box;
}

int32_t response_of(QMessageBox* box) {
    QAbstractButton* clicked = box->clickedButton();
    if (!clicked) return AlertHost::ABORTED;
    QVariant index = clicked->property("kivIndex");
    return index.isValid() ? index.toInt() : AlertHost::ABORTED;
}

}  // namespace

QtAlertHost::QtAlertHost(WindowLookup windows)
    : m_windows(std::move(windows)), m_context(std::make_unique<QObject>()) {}

QtAlertHost::~QtAlertHost() {
    // The context goes first, and the answers to boxes that outlive the host with it.
    m_context.reset();
    for (auto& [window, box] : m_sheets) box->deleteLater();
}

void QtAlertHost::begin_sheet(AlertWindow window, Alert alert, std::function<void(int32_t)> done) {
    QWidget* parent = m_windows ? m_windows(window) : nullptr;
    QMessageBox* box = make_box(alert, parent);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    end_sheet(window);
    m_sheets[window] = box;
    auto answer = std::make_shared<std::function<void(int32_t)>>(std::move(done));
    auto forget = [this, window, box] {
        auto it = m_sheets.find(window);
        if (it != m_sheets.end() && it->second == box) m_sheets.erase(it);
    };
    QObject::connect(box, &QDialog::finished, m_context.get(), [box, answer, forget](int) {
        forget();
        int32_t response = box->property("kivAborted").toBool() ? ABORTED : response_of(box);
        box->deleteLater();
        if (auto done = std::exchange(*answer, nullptr)) done(response);
    });
    // A box that goes with its window never finishes: it goes without a choice.
    QObject::connect(box, &QObject::destroyed, m_context.get(), [answer, forget] {
        forget();
        if (auto done = std::exchange(*answer, nullptr)) done(ABORTED);
    });
    box->open();
}

void QtAlertHost::end_sheet(AlertWindow window) {
    auto it = m_sheets.find(window);
    if (it == m_sheets.end()) return;
    QMessageBox* box = it->second;
    box->setProperty("kivAborted", true);
    box->done(QDialog::Rejected);
}

int32_t QtAlertHost::run_modal(Alert alert) {
    QMessageBox* box = make_box(alert, nullptr);
    box->setWindowModality(Qt::ApplicationModal);
    QMessageBox* outer = m_modal;
    m_modal = box;
    box->exec();
    m_modal = outer;
    int32_t response = box->property("kivAborted").toBool() ? ABORTED : response_of(box);
    delete box;
    return response;
}

bool QtAlertHost::abort_modal() {
    if (!m_modal) return false;
    m_modal->setProperty("kivAborted", true);
    m_modal->done(QDialog::Rejected);
    return true;
}

// ---- Tray ----

QtTrayHost::QtTrayHost() = default;

QtTrayHost::~QtTrayHost() = default;

bool QtTrayHost::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool QtTrayHost::show(TrayItem item) {
    if (!available()) return false;
    if (!m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>();
        QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger && m_click) {
                                 m_click(TrayClick::Primary);
                             } else if (reason == QSystemTrayIcon::Trigger && m_menu) {
                                 m_menu->popup(QCursor::pos());
                             } else if (reason == QSystemTrayIcon::Context && m_click && !m_menu) {
                                 m_click(TrayClick::Secondary);
                             }
                         });
    }
    if (auto icon = item.icon ? qt_icon_of(*item.icon) : std::nullopt) {
        m_icon->setIcon(*icon);
    } else {
        m_icon->setIcon(QApplication::windowIcon());
    }
    // The tray protocol has no title beside the icon: the title joins the tooltip.
    std::string tooltip = item.tooltip;
    for (const auto& run : item.title) tooltip += (tooltip.empty() ? "" : " ") + run.text;
    m_icon->setToolTip(QString::fromStdString(tooltip));
    m_menu.reset();
    if (!item.menu.empty()) {
        m_menu = build_menu(item.menu);
        QObject::connect(m_menu.get(), &QMenu::triggered, m_menu.get(), [this](QAction* action) {
            if (uint32_t tag = choice_of(action).tag; tag != 0 && m_choice) m_choice(tag);
        });
    }
    m_icon->setContextMenu(m_menu.get());
    m_icon->show();
    return true;
}

void QtTrayHost::remove() {
    if (m_icon) m_icon->hide();
    m_icon.reset();
    m_menu.reset();
}

std::optional<std::array<double, 4>> QtTrayHost::frame() {
    if (!m_icon || !m_icon->isVisible()) return std::nullopt;
    QRect r = m_icon->geometry();
    if (r.isEmpty()) return std::nullopt;
    return std::array<double, 4>{double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

}  // namespace kiv_host::qt
