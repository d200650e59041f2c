#pragma once
// The record a host shares with everything installed into its script context: the queues the
// engine drains each turn, the timers and frame callbacks, the stop reason, the unhandled
// rejections and the services the engine's setters hand over. Engine thread only.

#include "kiv-core/access/access.h"
#include "kiv-core/canvas/font.h"
#include "kiv-core/element/system.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/platform/http.h"
#include "kiv-js/sandbox/sandbox.h"
#include "kiv-js/timers/timers.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::runtime::io {
class TrustAnchors;
}
namespace kiv_core::url_scheme {
class AppUrlState;
}
namespace kiv_core::host_channel {
class HostBridge;
}

namespace kiv_js::scheduler {
class Scheduler;
}
namespace kiv_js::protocol {
class Warnings;
}

namespace kiv_js::host {

// A script value the host keeps past the call that gave it, released with its runtime's
// reference count.
class Kept {
public:
    Kept(JSContext* context, JSValueConst value)
        : m_runtime(JS_GetRuntime(context)), m_value(JS_DupValue(context, value)) {}
    ~Kept() { JS_FreeValueRT(m_runtime, m_value); }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    Kept(Kept&& other) noexcept : m_runtime(other.m_runtime), m_value(std::exchange(other.m_value, JS_UNDEFINED)) {}
    Kept& operator=(Kept&& other) noexcept {
        if (this != &other) {
            JS_FreeValueRT(m_runtime, m_value);
            m_runtime = other.m_runtime;
            m_value = std::exchange(other.m_value, JS_UNDEFINED);
        }
        return *this;
    }

    JSValueConst get() const { return m_value; }
    JSRuntime* runtime() const { return m_runtime; }

private:
    JSRuntime* m_runtime;
    JSValue m_value;
};

// One promise rejected with nobody to handle it (yet).
struct Rejection {
    Kept promise;
    Kept reason;
    const void* identity;
};

struct Shared {
    // What the engine takes each turn, in this order: element operations, released nodes,
    // animation operations.
    std::vector<kiv_core::ops::Op> ops;
    std::vector<uint32_t> releases;
    std::vector<std::shared_ptr<const kiv_core::animation::AnimationOp>> animation_ops;
    std::vector<kiv_core::platform::FetchOp> network;
    // Requests whose response bodies were collected unread, cancelled before the engine next takes
    // `network`.
    std::vector<uint32_t> dropped;
    std::vector<std::string> fonts;
    // The decoding warnings of the application, each text logged once.
    std::shared_ptr<protocol::Warnings> warnings;

    // The animation-frame callbacks in registration order, and the last frame id given out.
    std::vector<std::pair<uint32_t, Kept>> frames;
    uint32_t last_frame = 0;

    // The first reason the application was stopped for; later ones are dropped.
    std::optional<std::string> stop_reason;
    std::vector<Rejection> rejections;
    // Whether the engine is interrupting the running script (its budget ran out, or the engine's
    // stop flag is set): the error it throws then is no rejection of the script's.
    std::function<bool()> interrupting;
    timers::Timers timers;

    // What the engine's setters handed over.
    std::shared_ptr<const kiv_core::access::Access> access;
    std::shared_ptr<const kiv_core::access::Access> second_access;
    kiv_core::element::system::Quotas quotas;
    // The application's data directory ("${dataDir}", the updater's downloads); none without one.
    std::optional<std::string> data_dir;
    kiv_core::access::TrustedPaths system_paths;
    std::shared_ptr<kiv_core::url_scheme::AppUrlState> app_url;
    std::function<void(int32_t)> exit;
    std::shared_ptr<kiv_core::host_channel::HostBridge> bridge;
    std::shared_ptr<kiv_core::runtime::websocket::Transport> websocket;
    // The roots a wss connection of the built-in client trusts; none: the built-in public roots.
    std::shared_ptr<const kiv_core::runtime::io::TrustAnchors> tls_roots;
    kiv_core::element::system::RefuseConnections refuse_connections;
    std::shared_ptr<kiv_core::runtime::fs::FileSystem> filesystem;
    std::shared_ptr<kiv_core::runtime::updater::UpdaterHost> updater;
    std::function<void()> system_wake;
    std::function<double(const kiv_core::canvas::CanvasFont& font, std::string_view text)> measure;

    sandbox::Limits limits;
    std::weak_ptr<scheduler::Scheduler> scheduler;

    // Records the stop reason unless one is recorded; true when this one was.
    bool record_stop(std::string reason) {
        if (stop_reason) return false;
        stop_reason = std::move(reason);
        return true;
    }
};

}  // namespace kiv_js::host
