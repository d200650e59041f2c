#pragma once
// The meeting point of the embedding application and the script application it runs. The embedding
// app registers named handlers (for the script's `host.call` and `host.post`), fake answers for
// script module functions, start parameters and a URL opener, and posts named events to the script.
// One channel lives as long as its last holder and outlives any single engine thread: an engine
// attaches when its driver starts and detaches when it ends, and events posted meanwhile wait in the
// channel (at most 256, the oldest dropped first) for the next engine.
//
// One mutex guards the channel's state. It is never held while a handler or the URL opener runs, so
// those may use the channel again; handlers may answer from any thread, since a `HostReply` and an
// `OpenUrlRequest` carry their own sender of the engine inbox.

#include "kiv-core/host_channel/host_bridge.h"
#include "kiv-core/host_channel/host_inbox.h"
#include "kiv-engine/driver/inbox.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kiv_engine::host_channel {

using kiv_core::host_channel::HostBridge;
using kiv_core::host_channel::HostEvent;
using kiv_core::host_channel::HostInbox;
using kiv_core::host_channel::Json;
using kiv_core::host_channel::ModuleFake;

// The one answer to a script's `host.call`. Answering sends it to the engine; a reply dropped
// unanswered (a handler that forgot it, or failed) answers with the "did not answer" error itself,
// so every call ends exactly once.
class HostReply {
public:
    HostReply(driver::InboxSender sender, std::string name, uint64_t id);
    HostReply(HostReply&& other) noexcept;
    HostReply& operator=(HostReply&&) = delete;
    HostReply(const HostReply&) = delete;
    HostReply& operator=(const HostReply&) = delete;
    ~HostReply();

    void answer(tl::expected<Json, std::string> result) &&;
    const std::string& name() const { return m_name; }
    uint64_t id() const { return m_id; }

private:
    std::optional<driver::InboxSender> m_sender;
    std::string m_name;
    uint64_t m_id = 0;
};

// What a handler receives: the reply for a call, none for a post.
struct HostCall {
    std::optional<HostReply> reply;
    std::string name;
    Json args;
};

// A URL the engine offers to the embedding app; `answer` tells the engine whether the app handled it.
struct OpenUrlRequest {
    driver::InboxSender sender;
    uint32_t id = 0;
    std::string url;

    void answer(bool handled) const;
};

using Handler = std::shared_ptr<const std::function<void(HostCall)>>;
using UrlOpener = std::shared_ptr<const std::function<void(OpenUrlRequest)>>;

Handler handler_of(std::function<void(HostCall)> body);
UrlOpener url_opener_of(std::function<void(OpenUrlRequest)> body);

class HostChannel;

// The engine's hold on the channel while its driver runs; ending it (its destruction) detaches.
class HostAttachment {
public:
    // `inbox` is the engine inbox's receiver; it must outlive the attachment.
    HostAttachment(driver::InboxReceiver& inbox, std::shared_ptr<HostChannel> channel, uint64_t number);
    HostAttachment(HostAttachment&& other) noexcept;
    HostAttachment& operator=(HostAttachment&&) = delete;
    HostAttachment(const HostAttachment&) = delete;
    HostAttachment& operator=(const HostAttachment&) = delete;
    ~HostAttachment();

    uint64_t number() const { return m_number; }

private:
    driver::InboxReceiver* m_inbox;
    std::shared_ptr<HostChannel> m_channel;
    uint64_t m_number = 0;
};

// The engine's side of the channel as the script host sees it.
class EngineBridge final : public HostBridge {
public:
    EngineBridge(driver::InboxSender sender, std::vector<std::tuple<std::string, std::string, ModuleFake>> fakes,
                 Json params, std::shared_ptr<HostChannel> channel);

    bool available() const override;
    Json params() const override { return m_params; }
    tl::expected<void, std::string> call(uint64_t id, const std::string& name, Json args) override;
    void post(const std::string& name, Json args) override;
    std::vector<std::pair<std::string, ModuleFake>> module_fakes(const std::string& module) const override;
    tl::expected<void, std::string> call_module_fake(uint64_t id, const std::string& handler, Json args) override;

private:
    driver::InboxSender m_sender;
    std::vector<std::tuple<std::string, std::string, ModuleFake>> m_fakes;
    Json m_params;
    std::shared_ptr<HostChannel> m_channel;
};

class HostChannel : public std::enable_shared_from_this<HostChannel> {
public:
    static std::shared_ptr<HostChannel> make();

    // --- the embedding app's side ---
    void set_handler(std::string name, Handler handler);
    void set_fake_handler(std::string name, Handler handler);
    void add_fake(std::string module, std::string function, ModuleFake fake);
    void set_params(Json params);
    void set_url_opener(UrlOpener opener);
    void set_available(bool available);
    // Sends the event to the attached engine, or keeps it for the next one.
    void post_event(std::string name, Json value);

    // --- the engine's side ---
    HostAttachment attach(driver::InboxSender sender, driver::InboxReceiver& inbox);
    std::shared_ptr<EngineBridge> bridge(driver::InboxSender sender);
    Handler handler(const std::string& name) const;
    Handler fake_handler(const std::string& name) const;
    bool available() const;
    // Whether the embedding app took the URL (also when its opener failed); false without an opener.
    bool open_url(uint32_t id, std::string url, const driver::InboxSender& sender);
    // The engine's first stop, when the application has quit listeners.
    void request_shutdown(const driver::InboxSender& sender);
    // The final stop: sets the stop flag the script driver reads, then sends the stop message.
    void shutdown(const driver::InboxSender& sender, const std::shared_ptr<std::atomic<bool>>& stop_flag);

    // What tests and the embedding app read.
    bool attached() const;
    size_t waiting_events() const;

private:
    friend class HostAttachment;
    HostChannel() = default;
    void detach(uint64_t number, driver::InboxReceiver& inbox);

    mutable std::mutex m_lock;
    uint64_t m_generation = 0;
    std::optional<driver::InboxSender> m_engine;
    Json m_params;
    HostInbox m_inbox;
    std::vector<std::tuple<std::string, std::string, ModuleFake>> m_fakes;
    std::map<std::string, Handler, std::less<>> m_handlers;
    std::map<std::string, Handler, std::less<>> m_fake_handlers;
    UrlOpener m_open_url;
    uint64_t m_attachments = 0;
    bool m_available = false;
};

// Runs a handler on the calling thread, outside the channel's lock. A handler that fails is logged;
// the call it took is dropped with it, so its reply answers "did not answer".
void run_handler(const Handler& handler, HostCall call);

}  // namespace kiv_engine::host_channel
