#include "kiv-host/qt/qt_hot_keys.h"

#include "kiv-host/window/keys.h"
#include "kiv-host/x11/xcb_hot_keys.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

namespace kiv_host::qt {

namespace {

class QtHotKeys final : public system::HotKeys, private QAbstractNativeEventFilter {
public:
    explicit QtHotKeys(xcb_connection_t* connection) : m_keys(connection, window::keysym_for_key_code) {
        qApp->installNativeEventFilter(this);
    }
    ~QtHotKeys() override { qApp->removeNativeEventFilter(this); }

    tl::expected<void, std::string> register_key(uint32_t id, system::HotKey key) override {
        return m_keys.register_key(id, key);
    }
    void unregister(uint32_t id) override { m_keys.unregister(id); }
    void set_press_listener(std::function<void(uint32_t)> listener) override {
        m_keys.set_press_listener(std::move(listener));
    }

private:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // A hot key press is ours alone; a mapping change Qt must see too.
        return m_keys.handle_event(event) && (event->response_type & 0x7f) == XCB_KEY_PRESS;
    }

    x11::XcbHotKeys m_keys;
};

}  // namespace

std::unique_ptr<system::HotKeys> make_hot_keys() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    return std::make_unique<QtHotKeys>(x11->connection());
}

}  // namespace kiv_host::qt
