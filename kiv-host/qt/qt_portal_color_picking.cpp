#include "kiv-host/qt/qt_portal_color_picking.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QObject>

#include <atomic>

namespace kiv_host::qt {

namespace {

constexpr const char* PORTAL_SERVICE = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* PORTAL_SCREENSHOT = "org.freedesktop.portal.Screenshot";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";
// A portal that has not answered within this long is taken as absent.
constexpr int PORTAL_TIMEOUT_MS = 5000;

class PortalCheckedSampler final : public system::ColorSampler {
public:
    PortalCheckedSampler(std::unique_ptr<system::ColorSampler> sampler, const std::string& address)
        : m_sampler(std::move(sampler)),
          m_name(QStringLiteral("kiv-portal-pick-%1").arg(next_connection++)),
          m_own(!address.empty()),
          m_bus(address.empty() ? QDBusConnection::sessionBus()
                                : QDBusConnection::connectToBus(QString::fromStdString(address), m_name)) {
        if (!m_bus.isConnected()) return;
        auto call = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, PROPERTIES, "Get");
        call << QString(PORTAL_SCREENSHOT) << QStringLiteral("version");
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, PORTAL_TIMEOUT_MS), &m_receiver);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_receiver, [this](QDBusPendingCallWatcher* w) {
            const QDBusMessage reply = w->reply();
            w->deleteLater();
            std::optional<uint32_t> version;
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                QVariant value = reply.arguments().front();
                if (value.userType() == qMetaTypeId<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
                if (value.userType() == QMetaType::UInt) version = value.toUInt();
            }
            m_can_pick = portal_can_pick(version);
            if (m_listener) m_listener();
        });
    }
    ~PortalCheckedSampler() override {
        if (m_own) QDBusConnection::disconnectFromBus(m_name);
    }

    void pick(std::function<void(std::optional<std::array<double, 4>>)> done) override {
        if (!m_can_pick || !m_sampler) return done(std::nullopt);
        m_sampler->pick(std::move(done));
    }
    bool can_pick() const override { return m_can_pick && m_sampler; }
    void set_can_pick_listener(std::function<void()> listener) override { m_listener = std::move(listener); }

private:
    static inline std::atomic<int> next_connection{0};
    std::unique_ptr<system::ColorSampler> m_sampler;
    QString m_name;
    bool m_own;
    QDBusConnection m_bus;
    // Owns the pending answer: destroyed first, so an answer after this is gone reaches nothing.
    QObject m_receiver;
    bool m_can_pick = false;
    std::function<void()> m_listener;
};

}  // namespace

bool portal_can_pick(std::optional<uint32_t> screenshot_version) {
    return screenshot_version && *screenshot_version >= 2;
}

std::unique_ptr<system::ColorSampler> portal_checked_sampler(std::unique_ptr<system::ColorSampler> sampler,
                                                             const std::string& bus_address) {
    return std::make_unique<PortalCheckedSampler>(std::move(sampler), bus_address);
}

}  // namespace kiv_host::qt
