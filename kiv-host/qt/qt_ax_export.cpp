#include "kiv-host/qt/qt_ax_export.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace kiv_host::qt {

namespace {

using window::AxAdapter;
using window::AxNode;
using window::AxNodeId;

QAccessible::Role role_of(const std::string& role) {
    static const std::unordered_map<std::string, QAccessible::Role> roles = {
        {"AXButton", QAccessible::Button},
        {"AXStaticText", QAccessible::StaticText},
        {"AXTextField", QAccessible::EditableText},
        {"AXTextArea", QAccessible::EditableText},
        {"AXCheckBox", QAccessible::CheckBox},
        {"AXRadioButton", QAccessible::RadioButton},
        {"AXSlider", QAccessible::Slider},
        {"AXGroup", QAccessible::Grouping},
        {"AXList", QAccessible::List},
        {"AXRow", QAccessible::Row},
        {"AXCell", QAccessible::Cell},
        {"AXColumn", QAccessible::Column},
        {"AXTable", QAccessible::Table},
        {"AXOutline", QAccessible::Tree},
        {"AXImage", QAccessible::Graphic},
        {"AXLink", QAccessible::Link},
        {"AXScrollArea", QAccessible::Pane},
        {"AXScrollBar", QAccessible::ScrollBar},
        {"AXMenu", QAccessible::PopupMenu},
        {"AXMenuBar", QAccessible::MenuBar},
        {"AXMenuItem", QAccessible::MenuItem},
        {"AXTabGroup", QAccessible::PageTabList},
        {"AXHeading", QAccessible::Heading},
        {"AXWindow", QAccessible::Window},
        {"AXProgressIndicator", QAccessible::ProgressBar},
        {"AXPopUpButton", QAccessible::ComboBox},
        {"AXComboBox", QAccessible::ComboBox},
        {"AXDisclosureTriangle", QAccessible::Button},
        {"AXToolbar", QAccessible::ToolBar},
        {"AXSplitter", QAccessible::Splitter},
    };
    auto found = roles.find(role);
    return found == roles.end() ? QAccessible::Client : found->second;
}

QString qstring(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// One attached window: its adapter and the interfaces made for its nodes, kept so that a node keeps
// one identity for the assistive technology.
struct AxWindow {
    QPointer<QWidget> widget;
    AxAdapter* adapter = nullptr;
    std::map<AxNodeId, QAccessible::Id> interfaces;
};

struct QtAxExport::Impl {
    std::function<QWidget*(window::HostWindow*)> widget_of;
    EventObserver observer;
    std::map<QWidget*, AxWindow> windows;
    QString announcement;

    QAccessibleInterface* interface_for(QWidget* widget, AxNodeId node);
    void send(QAccessibleEvent& event) {
        if (observer) {
            QAccessibleInterface* iface = event.accessibleInterface();
            observer(int(event.type()), iface ? iface->text(QAccessible::Name).toStdString() : std::string());
        }
        QAccessible::updateAccessibility(&event);
    }
    static QAccessibleInterface* factory(const QString& key, QObject* object);
};

namespace {

// The export that answers Qt's factory; one per process, as the Qt host is.
QtAxExport::Impl* g_export = nullptr;

class AxNodeInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AxNodeInterface(QtAxExport::Impl& owner, QWidget* widget, AxNodeId id) : m_owner(owner), m_widget(widget), m_id(id) {}

    AxWindow* attached() const {
        if (!m_widget) return nullptr;
        auto found = m_owner.windows.find(m_widget.data());
        return found == m_owner.windows.end() || !found->second.adapter ? nullptr : &found->second;
    }
    std::optional<AxNode> node() const {
        AxWindow* w = attached();
        return w ? w->adapter->node(m_id) : std::nullopt;
    }
    bool is_root() const {
        AxWindow* w = attached();
        return w && w->adapter->root() == m_id;
    }

    bool isValid() const override { return node().has_value(); }
    // The root node stands for the window's widget; the others have no object of their own.
    QObject* object() const override { return is_root() ? m_widget.data() : nullptr; }
    QWindow* window() const override { return m_widget ? m_widget->window()->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override {
        AxWindow* w = attached();
        if (!w) return nullptr;
        if (is_root()) return QAccessible::queryAccessibleInterface(qApp);
        // The adapter tells children only: find the node that lists this one.
        std::vector<AxNodeId> pending{w->adapter->root()};
        while (!pending.empty()) {
            const AxNodeId at = pending.back();
            pending.pop_back();
            auto n = w->adapter->node(at);
            if (!n) continue;
            for (AxNodeId child : n->children) {
                if (child == m_id) return m_owner.interface_for(m_widget.data(), at);
                pending.push_back(child);
            }
        }
        return nullptr;
    }
    QAccessibleInterface* child(int index) const override {
        auto n = node();
        if (!n || index < 0 || index >= int(n->children.size())) return nullptr;
        return m_owner.interface_for(m_widget.data(), n->children[size_t(index)]);
    }
    int childCount() const override {
        auto n = node();
        return n ? int(n->children.size()) : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto n = node();
        if (!n || !child) return -1;
        for (size_t i = 0; i < n->children.size(); ++i)
            if (m_owner.interface_for(m_widget.data(), n->children[i]) == child) return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        auto n = node();
        if (!n) return nullptr;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) {
            QAccessibleInterface* c = m_owner.interface_for(m_widget.data(), *it);
            if (c && c->rect().contains(x, y)) return c;
        }
        return nullptr;
    }

    QString text(QAccessible::Text t) const override {
        auto n = node();
        if (!n) return {};
        switch (t) {
            case QAccessible::Name: return qstring(n->label);
            case QAccessible::Value: return qstring(n->value_description.empty() ? n->value : n->value_description);
            case QAccessible::Description:
                if (is_root() && !m_owner.announcement.isEmpty()) return m_owner.announcement;
                return qstring(n->help);
            case QAccessible::Help: return qstring(n->help);
            default: return {};
        }
    }
    void setText(QAccessible::Text t, const QString& text) override {
        AxWindow* w = attached();
        if (w && t == QAccessible::Value) w->adapter->set_value(m_id, text.toStdString());
    }
    QRect rect() const override {
        auto n = node();
        if (!n || !m_widget) return {};
        const QPoint origin = m_widget->mapToGlobal(QPoint(int(std::lround(n->frame.x)), int(std::lround(n->frame.y))));
        return QRect(origin, QSize(int(std::lround(n->frame.width)), int(std::lround(n->frame.height))));
    }
    QAccessible::Role role() const override {
        auto n = node();
        return n ? role_of(n->role) : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        auto n = node();
        if (!n) {
            s.invalid = true;
            return s;
        }
        s.disabled = !n->enabled;
        s.invisible = n->hidden;
        s.focusable = n->enabled;
        s.focused = n->focused;
        if (n->selected) {
            s.selectable = true;
            s.selected = *n->selected;
            if (n->role == "AXCheckBox" || n->role == "AXRadioButton") s.checked = *n->selected;
        }
        if (n->expanded) {
            s.expandable = true;
            s.expanded = *n->expanded;
            s.collapsed = !*n->expanded;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    // Actions: press and focus, and showing the context menu of a node that has one.
    QStringList actionNames() const override {
        QStringList names{pressAction(), setFocusAction()};
        if (auto n = node(); n && n->shows_menu) names.push_back(showMenuAction());
        return names;
    }
    void doAction(const QString& name) override {
        AxWindow* w = attached();
        if (!w) return;
        if (name == pressAction()) w->adapter->press(m_id);
        if (name == setFocusAction()) w->adapter->focus(m_id);
        if (name == showMenuAction()) w->adapter->show_menu(m_id);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QtAxExport::Impl& m_owner;
    QPointer<QWidget> m_widget;
    AxNodeId m_id;
};

}  // namespace

QAccessibleInterface* QtAxExport::Impl::interface_for(QWidget* widget, AxNodeId node) {
    auto found = windows.find(widget);
    if (found == windows.end() || !found->second.adapter) return nullptr;
    AxWindow& w = found->second;
    if (auto known = w.interfaces.find(node); known != w.interfaces.end()) {
        if (QAccessibleInterface* iface = QAccessible::accessibleInterface(known->second)) return iface;
        w.interfaces.erase(known);
    }
    if (!w.adapter->node(node)) return nullptr;
    auto* iface = new AxNodeInterface(*this, widget, node);
    w.interfaces[node] = QAccessible::registerAccessibleInterface(iface);
    return iface;
}

QAccessibleInterface* QtAxExport::Impl::factory(const QString&, QObject* object) {
    if (!g_export || !object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    auto found = g_export->windows.find(widget);
    if (found == g_export->windows.end() || !found->second.adapter) return nullptr;
    // Made here, the root's interface is registered by Qt itself for the widget.
    return new AxNodeInterface(*g_export, widget, found->second.adapter->root());
}

QtAxExport::QtAxExport(std::function<QWidget*(window::HostWindow*)> widget_of) : m_impl(std::make_unique<Impl>()) {
    m_impl->widget_of = std::move(widget_of);
    g_export = m_impl.get();
    QAccessible::installFactory(&Impl::factory);
}

QtAxExport::~QtAxExport() {
    QAccessible::removeFactory(&Impl::factory);
    for (auto& [widget, w] : m_impl->windows) {
        for (auto& [node, id] : w.interfaces) QAccessible::deleteAccessibleInterface(id);
        if (w.widget) {
            if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(w.widget.data()))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(root));
        }
    }
    if (g_export == m_impl.get()) g_export = nullptr;
}

void QtAxExport::observe_events(EventObserver observer) { m_impl->observer = std::move(observer); }

bool QtAxExport::active() const { return QAccessible::isActive(); }

void QtAxExport::attach(window::HostWindow* window, window::AxAdapter* adapter) {
    QWidget* widget = m_impl->widget_of ? m_impl->widget_of(window) : nullptr;
    if (!widget) return;
    // Whatever Qt made for the widget before answers no more: the next query comes to the factory.
    if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    auto& w = m_impl->windows[widget];
    for (auto& [node, id] : w.interfaces) QAccessible::deleteAccessibleInterface(id);
    w.interfaces.clear();
    if (!adapter) {
        m_impl->windows.erase(widget);
        return;
    }
    w.widget = widget;
    w.adapter = adapter;
}

void QtAxExport::notify(window::HostWindow* window, window::AxNodeId node, window::AxNotification what) {
    QWidget* widget = m_impl->widget_of ? m_impl->widget_of(window) : nullptr;
    if (!widget) return;
    auto found = m_impl->windows.find(widget);
    if (found == m_impl->windows.end() || !found->second.adapter) return;
    QAccessibleInterface* iface = found->second.adapter->root() == node
                                      ? QAccessible::queryAccessibleInterface(widget)
                                      : m_impl->interface_for(widget, node);
    if (!iface) return;
    using N = window::AxNotification;
    switch (what) {
        case N::ValueChanged: {
            QAccessibleValueChangeEvent event(iface, iface->text(QAccessible::Value));
            m_impl->send(event);
            return;
        }
        case N::LayoutChanged: {
            QAccessibleEvent event(iface, QAccessible::ObjectReorder);
            m_impl->send(event);
            return;
        }
        case N::TitleChanged: {
            QAccessibleEvent event(iface, QAccessible::NameChanged);
            m_impl->send(event);
            return;
        }
        case N::FocusChanged: {
            QAccessibleEvent event(iface, QAccessible::Focus);
            m_impl->send(event);
            return;
        }
        case N::SelectedChildrenChanged: {
            QAccessibleEvent event(iface, QAccessible::SelectionWithin);
            m_impl->send(event);
            return;
        }
        case N::Created: {
            QAccessibleEvent event(iface, QAccessible::ObjectCreated);
            m_impl->send(event);
            return;
        }
        case N::Destroyed: {
            QAccessibleEvent event(iface, QAccessible::ObjectDestroyed);
            m_impl->send(event);
            if (auto known = found->second.interfaces.find(node); known != found->second.interfaces.end()) {
                QAccessible::deleteAccessibleInterface(known->second);
                found->second.interfaces.erase(known);
            }
            return;
        }
    }
}

void QtAxExport::announce(const std::string& text, window::AxPriority) {
    m_impl->announcement = qstring(text);
    // The active window speaks it; without one, the first attached window.
    QWidget* target = nullptr;
    for (auto& [widget, w] : m_impl->windows) {
        if (!w.widget || !w.adapter) continue;
        if (!target || widget->isActiveWindow()) target = widget;
    }
    if (!target) return;
    if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(target)) {
        QAccessibleEvent event(root, QAccessible::Alert);
        m_impl->send(event);
    }
}

}  // namespace kiv_host::qt
