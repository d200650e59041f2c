#pragma once
// The accessibility export of the Qt backend: each attached window's widget answers Qt's accessibility
// queries from the platform's node adapter, so AT-SPI screen readers read the platform's own tree;
// notifications become Qt accessibility events. Qt 6.4 has no announcement event: an announcement is an
// alert on the active window's root node, whose description carries the text until the next one.

#include "kiv-host/window/ax_export.h"

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace kiv_host::qt {

class QtAxExport final : public window::AxExport {
public:
    // `widget_of` answers the widget behind a host window (null when it has none).
    explicit QtAxExport(std::function<QWidget*(window::HostWindow*)> widget_of);
    ~QtAxExport() override;
    QtAxExport(const QtAxExport&) = delete;
    QtAxExport& operator=(const QtAxExport&) = delete;

    bool active() const override;
    void attach(window::HostWindow* window, window::AxAdapter* adapter) override;
    void notify(window::HostWindow* window, window::AxNodeId node, window::AxNotification what) override;
    void announce(const std::string& text, window::AxPriority priority) override;

    // Sees every accessibility event sent (Qt's event number and the node's name) before Qt hands it to
    // the desktop's bridge, which is only there while a screen reader listens.
    using EventObserver = std::function<void(int qt_event, const std::string& node_name)>;
    void observe_events(EventObserver observer);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kiv_host::qt
