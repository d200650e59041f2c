#include "kiv-host/qt/qt_desktop_settings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTimer>

#include <atomic>

namespace kiv_host::qt {

namespace {

constexpr const char* PORTAL_SERVICE = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* PORTAL_SETTINGS = "org.freedesktop.portal.Settings";
constexpr const char* A11Y_SERVICE = "org.a11y.Bus";
constexpr const char* A11Y_PATH = "/org/a11y/bus";
constexpr const char* A11Y_STATUS = "org.a11y.Status";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";
// A setting that does not answer within this long is taken as not stated.
constexpr int SETTINGS_TIMEOUT_MS = 2000;

// The value inside however many variants the answer wraps it in (the portal's Read wraps twice).
QVariant unwrapped_setting(QVariant value) {
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

std::optional<bool> dark_of_color_scheme(uint32_t scheme) {
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

struct QtDesktopSettings::Impl {
    Listener listener;
    QString name;
    QDBusConnection bus;
    // Coalesces change notices into one read of everything; QDBus connects signals to its `start()`.
    QTimer reread;
    // What the last reads answered; none where the service did not answer.
    std::optional<uint32_t> color_scheme;
    std::optional<uint32_t> reduced_motion;
    std::optional<bool> animations;
    std::optional<bool> screen_reader;

    Impl(const std::string& address, Listener l, QString connection_name)
        : listener(std::move(l)),
          name(std::move(connection_name)),
          bus(address.empty() ? QDBusConnection::sessionBus()
                              : QDBusConnection::connectToBus(QString::fromStdString(address), name)) {
        reread.setSingleShot(true);
        reread.setInterval(0);
        QObject::connect(&reread, &QTimer::timeout, &reread, [this] { read_all(); });
    }

    void listen() {
        if (!bus.isConnected()) return;
        bus.connect(PORTAL_SERVICE, PORTAL_PATH, PORTAL_SETTINGS, "SettingChanged", &reread, SLOT(start()));
        bus.connect(A11Y_SERVICE, A11Y_PATH, PROPERTIES, "PropertiesChanged", &reread, SLOT(start()));
        read_all();
    }

    // Asks `method` and hands the unwrapped answer (or none, on an error) to `take`.
    void ask(const QDBusMessage& call, std::function<void(std::optional<QVariant>)> take) {
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, SETTINGS_TIMEOUT_MS), &reread);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &reread,
                         [take = std::move(take)](QDBusPendingCallWatcher* w) {
                             const QDBusMessage reply = w->reply();
                             w->deleteLater();
                             if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                                 take(std::nullopt);
                                 return;
                             }
                             take(unwrapped_setting(reply.arguments().first()));
                         });
    }

    void read_setting(const char* space, const char* key, std::function<void(std::optional<QVariant>)> take) {
        auto call = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, PORTAL_SETTINGS, "Read");
        call << QString::fromLatin1(space) << QString::fromLatin1(key);
        ask(call, std::move(take));
    }

    void read_all() {
        read_setting("org.freedesktop.appearance", "color-scheme", [this](std::optional<QVariant> v) {
            color_scheme.reset();
            bool ok = false;
            if (v)
                if (uint32_t scheme = v->toUInt(&ok); ok) color_scheme = scheme;
            if (listener.dark) listener.dark(color_scheme ? dark_of_color_scheme(*color_scheme) : std::nullopt);
        });
        read_setting("org.freedesktop.appearance", "reduced-motion", [this](std::optional<QVariant> v) {
            reduced_motion.reset();
            bool ok = false;
            if (v)
                if (uint32_t reduce = v->toUInt(&ok); ok) reduced_motion = reduce;
            report_motion();
        });
        read_setting("org.gnome.desktop.interface", "enable-animations", [this](std::optional<QVariant> v) {
            animations.reset();
            if (v && v->typeId() == QMetaType::Bool) animations = v->toBool();
            report_motion();
        });
        auto call = QDBusMessage::createMethodCall(A11Y_SERVICE, A11Y_PATH, PROPERTIES, "Get");
        call << QString::fromLatin1(A11Y_STATUS) << QString::fromLatin1("ScreenReaderEnabled");
        ask(call, [this](std::optional<QVariant> v) {
            screen_reader.reset();
            if (v && v->typeId() == QMetaType::Bool) screen_reader = v->toBool();
            if (listener.screen_reader) listener.screen_reader(screen_reader.value_or(false));
        });
    }

    // Reduced motion when the desktop asks for it, or when it turned its own animations off.
    void report_motion() {
        const bool reduce = (reduced_motion && *reduced_motion == 1) || (animations && !*animations);
        if (listener.reduce_motion) listener.reduce_motion(reduce);
    }
};

QtDesktopSettings::QtDesktopSettings(const std::string& bus_address, Listener listener) {
    static std::atomic<int> next{0};
    m_impl = std::make_unique<Impl>(bus_address, std::move(listener),
                                    QStringLiteral("kiv-desktop-settings-%1").arg(++next));
    m_impl->listen();
}

QtDesktopSettings::~QtDesktopSettings() {
    const bool own = m_impl->bus.name() == m_impl->name;
    const QString name = m_impl->name;
    m_impl.reset();
    if (own) QDBusConnection::disconnectFromBus(name);
}

bool QtDesktopSettings::connected() const { return m_impl->bus.isConnected(); }

}  // namespace kiv_host::qt
