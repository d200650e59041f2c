#include "kiv-host/qt/qt_notifications.h"

#include "kiv-host/qt/qt_notification_signals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <map>
#include <memory>

namespace kiv_host::qt {

namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";
// The action every notification carries, so that a press on its body is reported.
constexpr const char* DEFAULT_ACTION = "default";
// A service that does not answer within this long is taken as absent.
constexpr int CALL_TIMEOUT_MS = 5000;

QString notification_text(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

struct QtNotifications::Impl {
    QString name;
    QDBusConnection bus;
    QString app_name;
    NotificationSignals receiver;
    // The service's number of each notification showing, to our id.
    std::map<uint32_t, std::string> showing;
    std::function<void(const std::string&)> pressed;

    Impl(const std::string& address, QString connection_name, QString app)
        : name(std::move(connection_name)),
          bus(address.empty() ? QDBusConnection::sessionBus()
                              : QDBusConnection::connectToBus(QString::fromStdString(address), name)),
          app_name(std::move(app)) {
        receiver.invoked = [this](uint32_t number, const QString& action) {
            auto it = showing.find(number);
            if (it == showing.end() || action != QLatin1String(DEFAULT_ACTION)) return;
            const std::string id = it->second;
            if (pressed) pressed(id);
        };
        receiver.closed = [this](uint32_t number) { showing.erase(number); };
        bus.connect(QString(), PATH, INTERFACE, "ActionInvoked", &receiver, SLOT(action_invoked(uint, QString)));
        bus.connect(QString(), PATH, INTERFACE, "NotificationClosed", &receiver, SLOT(notification_closed(uint, uint)));
    }

    // Sends `call` and hands its reply, or its error text, to `take`.
    void ask(const QDBusMessage& call, std::function<void(const QDBusMessage& reply)> take) {
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, CALL_TIMEOUT_MS), &receiver);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &receiver,
                         [take = std::move(take)](QDBusPendingCallWatcher* w) {
                             const QDBusMessage reply = w->reply();
                             w->deleteLater();
                             take(reply);
                         });
    }

    void close_number(uint32_t number) {
        auto call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "CloseNotification");
        call << uint(number);
        bus.send(call);
        showing.erase(number);
    }
};

QtNotifications::QtNotifications(const std::string& bus_address, std::string app_name) {
    static std::atomic<int> next{0};
    m_impl = std::make_unique<Impl>(bus_address, QStringLiteral("kiv-notifications-%1").arg(++next), notification_text(app_name));
}

QtNotifications::~QtNotifications() {
    const bool own = m_impl->bus.name() == m_impl->name;
    const QString name = m_impl->name;
    m_impl.reset();
    if (own) QDBusConnection::disconnectFromBus(name);
}

void QtNotifications::reachable(std::function<void(bool)> done) {
    if (!m_impl->bus.isConnected()) return done(false);
    auto call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "GetServerInformation");
    m_impl->ask(call, [done = std::move(done)](const QDBusMessage& reply) { done(reply.type() == QDBusMessage::ReplyMessage); });
}

void QtNotifications::show(system::DesktopNotification notification, std::function<void(std::optional<std::string>)> done) {
    if (!m_impl->bus.isConnected()) return done("no session bus");
    uint32_t replaces = 0;
    for (const auto& [number, id] : m_impl->showing)
        if (id == notification.id) replaces = number;
    QVariantMap hints;
    if (notification.silent) hints.insert(QStringLiteral("suppress-sound"), true);
    auto call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "Notify");
    call << m_impl->app_name << uint(replaces) << QString() << notification_text(notification.title) << notification_text(notification.body)
         << QStringList{QLatin1String(DEFAULT_ACTION), QStringLiteral("Open")} << hints << int(-1);
    m_impl->ask(call, [impl = m_impl.get(), id = std::move(notification.id), replaces,
                       done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            const QString why = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
            return done(why.isEmpty() ? std::string("the notification service did not answer") : why.toStdString());
        }
        if (replaces) impl->showing.erase(replaces);
        impl->showing[reply.arguments().front().toUInt()] = id;
        done(std::nullopt);
    });
}

void QtNotifications::close(const std::optional<std::string>& id) {
    std::vector<uint32_t> numbers;
    for (const auto& [number, shown] : m_impl->showing)
        if (!id || shown == *id) numbers.push_back(number);
    for (uint32_t number : numbers) m_impl->close_number(number);
}

void QtNotifications::on_press(std::function<void(const std::string&)> pressed) { m_impl->pressed = std::move(pressed); }

}  // namespace kiv_host::qt
