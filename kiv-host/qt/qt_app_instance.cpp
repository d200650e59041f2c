#include "kiv-host/qt/qt_app_instance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileOpenEvent>
#include <QUrl>

#include <atomic>

namespace kiv_host::qt {

namespace {

constexpr const char* APPLICATION_INTERFACE = "org.freedesktop.Application";
// The longest a later launch waits for the running instance to take its URLs.
constexpr int HAND_OVER_TIMEOUT_MS = 5000;
// URLs handed over in one call; the rest are dropped.
constexpr qsizetype MAX_HANDED_URLS = 1024;

bool bus_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string bus_name_of(const std::string& app_id) {
    std::vector<std::string> elements;
    std::string element;
    auto flush = [&] {
        if (element.empty()) return;
        if (element[0] >= '0' && element[0] <= '9') element.insert(element.begin(), '_');
        elements.push_back(element);
        element.clear();
    };
    for (char c : app_id.substr(0, 200)) {
        if (c == '.')
            flush();
        else
            element += bus_name_character(c) ? c : '_';
    }
    flush();
    if (elements.empty()) return "dev.kiv.app";
    if (elements.size() == 1) elements.insert(elements.begin(), {"dev", "kiv"});
    std::string out;
    for (const auto& e : elements) out += (out.empty() ? "" : ".") + e;
    return out;
}

std::string object_path_of(const std::string& bus_name) {
    std::string path = "/";
    for (char c : bus_name) path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

namespace instance_detail {

class ApplicationObject final : public QDBusVirtualObject {
public:
    explicit ApplicationObject(QtAppInstance::Impl& impl) : m_impl(impl) {}
    QString introspect(const QString&) const override {
        return "<interface name=\"org.freedesktop.Application\">"
               "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
               "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
               "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
               "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
               "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
               "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
               "</interface>";
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QtAppInstance::Impl& m_impl;
};

// Files the toolkit says were opened with the application.
class FileOpenFilter final : public QObject {
public:
    explicit FileOpenFilter(QtAppInstance::Impl& impl) : m_impl(impl) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QtAppInstance::Impl& m_impl;
};

}  // namespace instance_detail

using instance_detail::ApplicationObject;
using instance_detail::FileOpenFilter;

struct QtAppInstance::Impl {
    QString connection_name;
    QDBusConnection bus;
    QString name;
    QString path;
    bool owner = false;
    std::function<void(std::vector<std::string>)> open;
    std::function<void()> reopen;
    ApplicationObject object{*this};
    FileOpenFilter files{*this};

    Impl(const std::string& app_id, const std::string& address, QString unique)
        : connection_name(std::move(unique)),
          bus(address.empty() ? QDBusConnection::sessionBus()
                              : QDBusConnection::connectToBus(QString::fromStdString(address), connection_name)),
          name(QString::fromStdString(bus_name_of(app_id))),
          path(QString::fromStdString(object_path_of(bus_name_of(app_id)))) {
        if (auto* app = QCoreApplication::instance()) app->installEventFilter(&files);
        if (!bus.isConnected()) return;
        // The object first, so that a launch that finds the name finds it answering.
        if (!bus.registerVirtualObject(path, &object)) return;
        auto* names = bus.interface();
        if (!names) return;
        auto reply = names->registerService(name, QDBusConnectionInterface::DontQueueService,
                                            QDBusConnectionInterface::DontAllowReplacement);
        owner = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
        if (!owner) bus.unregisterObject(path);
    }
    ~Impl() {
        if (auto* app = QCoreApplication::instance()) app->removeEventFilter(&files);
        if (owner) {
            bus.unregisterObject(path);
            if (auto* names = bus.interface()) names->unregisterService(name);
        }
        if (bus.name() == connection_name) QDBusConnection::disconnectFromBus(connection_name);
    }

    void opened(std::vector<std::string> urls) {
        if (urls.empty()) {
            if (reopen) reopen();
        } else if (open) {
            open(std::move(urls));
        }
    }
};

namespace instance_detail {

bool ApplicationObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.interface() != APPLICATION_INTERFACE) return false;
    const auto args = message.arguments();
    if (message.member() == "Activate") {
        connection.send(message.createReply());
        m_impl.opened({});
        return true;
    }
    if (message.member() == "Open" && !args.isEmpty()) {
        const QStringList uris = args[0].toStringList();
        std::vector<std::string> urls;
        for (qsizetype i = 0; i < uris.size() && i < MAX_HANDED_URLS; ++i)
            if (!uris[i].isEmpty()) urls.push_back(uris[i].toStdString());
        connection.send(message.createReply());
        m_impl.opened(std::move(urls));
        return true;
    }
    if (message.member() == "ActivateAction") {
        // The application declares no actions.
        connection.send(message.createErrorReply(QDBusError::NotSupported, "no actions"));
        return true;
    }
    return false;
}

bool FileOpenFilter::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::FileOpen) return false;
    const auto* open = static_cast<QFileOpenEvent*>(event);
    const QUrl url = open->url();
    if (url.isEmpty()) return false;
    m_impl.opened({url.toString(QUrl::FullyEncoded).toStdString()});
    return true;
}

}  // namespace instance_detail

QtAppInstance::QtAppInstance(const std::string& app_id, const std::string& bus_address) {
    static std::atomic<int> next{0};
    m_impl = std::make_unique<Impl>(app_id, bus_address, QStringLiteral("kiv-app-instance-%1").arg(++next));
}

QtAppInstance::~QtAppInstance() = default;

bool QtAppInstance::first() const { return m_impl->owner || !m_impl->bus.isConnected() || !m_impl->bus.interface(); }

bool QtAppInstance::hand_over(const std::vector<std::string>& urls) {
    if (first()) return false;
    QDBusMessage call;
    if (urls.empty()) {
        call = QDBusMessage::createMethodCall(m_impl->name, m_impl->path, APPLICATION_INTERFACE, "Activate");
        call << QVariantMap();
    } else {
        QStringList list;
        for (const auto& url : urls) list << QString::fromStdString(url);
        call = QDBusMessage::createMethodCall(m_impl->name, m_impl->path, APPLICATION_INTERFACE, "Open");
        call << list << QVariantMap();
    }
    // The instance may live in this very process (tests): its answer needs this thread's events.
    const QDBusMessage reply = m_impl->bus.call(call, QDBus::BlockWithGui, HAND_OVER_TIMEOUT_MS);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void QtAppInstance::set_handlers(std::function<void(std::vector<std::string>)> open, std::function<void()> reopen) {
    m_impl->open = std::move(open);
    m_impl->reopen = std::move(reopen);
}

}  // namespace kiv_host::qt
