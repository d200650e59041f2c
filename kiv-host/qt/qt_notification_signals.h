#pragma once
// The receiver of the notification service's signals: D-Bus hands them to slots by name, so this
// one class goes through Qt's meta-object compiler. Private to the Qt backend.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace kiv_host::qt {

class NotificationSignals final : public QObject {
    Q_OBJECT
public:
    std::function<void(uint32_t id, const QString& action)> invoked;
    std::function<void(uint32_t id)> closed;

public Q_SLOTS:
    void action_invoked(uint id, const QString& action) {
        if (invoked) invoked(id, action);
    }
    void notification_closed(uint id, uint /*reason*/) {
        if (closed) closed(id);
    }
};

}  // namespace kiv_host::qt
