#pragma once
// The engine's books of running HTTP(S) requests: starting them on the platform network under the
// access policy, following redirects hop by hop (checked under that policy), serving `asset:` URLs
// from the application's files, cancelling, and sorting out which reported events still matter.
// Lives on the engine thread; the network reports through messages posted to the engine's inbox.

#include "kiv-core/platform/http.h"
#include "kiv-engine/net/access_rules.h"
#include "kiv-engine/net/assets.h"
#include "kiv-engine/net/network.h"
#include "kiv-engine/net/policy.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace kiv_core::core {
class Core;
}

namespace kiv_engine {

namespace driver {
class Script;
}

using kiv_core::platform::FetchEvent;
using kiv_core::platform::HttpRequest;

// Who asked: the script (owner 0) or the core (owner 1), and the owner's number for the request.
struct Requester {
    static constexpr uint32_t SCRIPT = 0;
    static constexpr uint32_t CORE = 1;
    uint32_t owner = 0;
    uint32_t number = 0;
    bool operator==(const Requester&) const = default;
};

// One running request.
struct Inflight {
    std::optional<access::Hop> hop;
    // Set while an asset is fetched from its alternative URL.
    std::optional<std::string> asset_url;
    std::unique_ptr<FetchTask> task;
    uint64_t sequence = 0;
    // Whether the network hands the body over only as fast as the engine takes it, and the body
    // bytes the engine has taken since the network was last told.
    bool paced = false;
    uint64_t taken = 0;
    // Whether the owner paused the response: nothing more comes until it resumes.
    bool paused = false;
};

// A reported event of one start of a request.
struct FetchMessage {
    Requester requester;
    uint64_t sequence = 0;
    FetchEvent event;
};

// The result of reading an asset off the engine thread.
struct AssetReadMessage {
    Requester requester;
    uint64_t sequence = 0;
    HttpRequest request;
    tl::expected<std::vector<uint8_t>, std::string> result;
};

// The engine's own inbox as the network books see it. Posting is thread-safe and never blocks; a
// post to an engine that has stopped is dropped.
class NetInbox {
public:
    virtual ~NetInbox();
    virtual void post_fetch(FetchMessage message) = 0;
    virtual void post_asset_read(AssetReadMessage message) = 0;
};

// Runs a blocking job off the engine thread (the shared task runtime's blocking workers).
using RunBlocking = std::function<void(std::function<void()> job)>;

// What the owner is handed for one booked event.
using Delivery = std::variant<FetchEvent, access::Refused>;

class Net {
public:
    struct Config {
        std::shared_ptr<NetInbox> inbox;
        std::shared_ptr<const AccessRules> rules;
        std::shared_ptr<Network> network;  // none: every request fails
        std::shared_ptr<Assets> assets;    // none: assets cannot be read
        RunBlocking run_blocking;
    };
    explicit Net(Config config);
    ~Net();
    Net(const Net&) = delete;
    Net& operator=(const Net&) = delete;

    // Once per driver turn: cancels the core's abandoned fetches, starts its queued requests (a
    // refusal answers the fetch at once), then carries out the script's queued network operations,
    // and last tells the network what body it has taken since. The core's requests of a turn thus
    // start before the script's, and a pause the script asked for reaches the network before it may
    // hand over more: the script's requests are paced (the body comes as the engine takes it), so
    // what the script leaves unread stays with the network and its server, not in the engine.
    void pump(kiv_core::core::Core& core, driver::Script* script);
    // Starts a request under the policy; the refusal when the policy does not grant it.
    std::optional<access::Refused> request(Requester who, HttpRequest request);
    // Starts a request on the platform network, with the hop state when the engine follows redirects.
    void start(Requester who, HttpRequest request, std::optional<access::Hop> hop);
    // Stops a running request; a key with nothing running is ignored.
    void cancel(Requester who);
    // Books one reported event and says what to deliver, if anything.
    std::optional<Delivery> event(const FetchMessage& message);
    // Books the result of an asset read: posts the response's events or starts the alternative URL.
    void asset_read(AssetReadMessage message);

    // The running request under a key, if any; for the owners' steering (send, finish, pause).
    FetchTask* task(Requester who);
    size_t running() const { return m_inflight.size(); }
    // The running requests whose events the engine awaits: those whose owner has not paused them.
    // A paused one waits for its owner, who resumes it only on some input of its own.
    size_t awaited() const;

private:
    struct Hash {
        size_t operator()(const Requester& r) const { return (size_t(r.owner) << 32) ^ r.number; }
    };
    void request_asset(Requester who, HttpRequest request);
    // Starts a granted request; when it follows redirects, the engine follows them itself and
    // checks every hop.
    void start_following(Requester who, HttpRequest request);
    void post_failed(Requester who, uint64_t sequence, std::string message);
    // Stores an entry, cancelling the one it replaces so that the replaced request stops downloading.
    void store(Requester who, Inflight inflight);
    void steer_script(driver::Script& script);
    // Tells each network task what the engine took of its body since the last pump.
    void report_taken();

    Config m_config;
    // Buffers of one pump, kept so that their storage is reused turn after turn.
    std::vector<std::pair<uint32_t, HttpRequest>> m_core_requests;
    std::vector<uint32_t> m_core_abandoned;
    std::vector<kiv_core::platform::FetchOp> m_script_ops;
    std::unordered_map<Requester, Inflight, Hash> m_inflight;
    // The requests with body bytes taken and not yet reported.
    std::vector<Requester> m_taking;
    uint64_t m_sequence = 0;
};

}  // namespace kiv_engine
