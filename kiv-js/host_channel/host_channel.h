#pragma once
// The script side of the conversation with the embedding app ("kiv/host"): calls the app answers
// later (each a promise with a time-out), posts, the app's events for named script listeners (kept
// until a listener exists, at most 256), its start parameters, and the module fakes with which it
// replaces exports of script modules. The channel talks only to the `HostBridge` the engine installs.

#include "kiv-js/web/js.h"

#include "kiv-core/time/time.h"

#include "kiv-core/element/json.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::host_channel {
class HostBridge;
struct ModuleFake;
}  // namespace kiv_core::host_channel
namespace kiv_core::access {
class Access;
}

namespace kiv_js::host_channel {

using Json = kiv_core::element::Json;
using web::js::Result;
using web::js::V;

inline constexpr size_t KEPT_EVENTS = 256;
inline constexpr size_t MAX_PENDING_CALLS = 1024;
inline constexpr double DEFAULT_TIMEOUT_MS = 30000;
inline constexpr size_t MAX_NAME_BYTES = 256;

// An error the channel rejects a promise with: a message, a code and optional access fields.
struct ChannelError {
    std::string message;
    std::string code;
    std::string permission;
    std::string resource;
};

class HostChannel {
public:
    struct Listener {
        std::string name;
        V function;
        uint32_t id = 0;
    };
    struct PendingCall {
        web::js::Deferred deferred;
        std::string name;
        std::optional<kiv_core::time::Instant> deadline;
        double timeout_ms = 0;
    };

    HostChannel();
    ~HostChannel();

    // The rules `capabilities.host` grants calls and posts by; until the host sets the application's
    // own, those of an application that declared nothing.
    void set_access(std::shared_ptr<const kiv_core::access::Access> access);
    const kiv_core::access::Access& access() const { return *m_access; }

    // Releases every script value held: listeners, and pending calls without settling them.
    void free_all();

    std::vector<Listener> listeners;
    std::deque<std::pair<std::string, Json>> inbox;
    std::map<uint64_t, PendingCall> pending;
    uint64_t next_call_id = 0;
    uint32_t next_listener_id = 0;

private:
    std::shared_ptr<const kiv_core::access::Access> m_access;
};

HostChannel* channel_of(JSContext* ctx);
std::shared_ptr<kiv_core::host_channel::HostBridge> bridge(JSContext* ctx);

// Wraps the module object's native `call`, `on` and `post` and adds `params`.
Result<V> extend(JSContext* ctx, V module);
Result<V> begin_call(JSContext* ctx, const std::string& name, Json payload,
                     std::optional<kiv_core::time::Instant> deadline, bool through_fake, double timeout_ms);
// Settles the pending call with that id; an unknown id is dropped without a trace.
void finish(JSContext* ctx, uint64_t id, const tl::expected<Json, ChannelError>& outcome);
// The app's error text as the error a call rejects with.
ChannelError host_error(std::string text);
void deliver(JSContext* ctx, const std::string& name, const Json& payload);
std::optional<kiv_core::time::Instant> next_deadline(JSContext* ctx);
void expire(JSContext* ctx, kiv_core::time::Instant now);
// The replacement of one faked export or member.
Result<V> stand_in(JSContext* ctx, JSValueConst value, const kiv_core::host_channel::ModuleFake& fake);

// Script values to JSON (undefined is null; at most 64 levels and 1,048,576 entries) and back.
Result<Json> to_json(JSContext* ctx, JSValueConst value);
JSValue json_to_js(JSContext* ctx, const Json& json);
V error_value(JSContext* ctx, const ChannelError& error);

}  // namespace kiv_js::host_channel
