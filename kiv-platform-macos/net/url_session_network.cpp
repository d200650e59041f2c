#include "kiv-platform-macos/net/url_session_network.h"

#include "kiv-host/loop/channel.h"
#include "kiv-host/net/curl_network.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kiv_platform_macos::net {

using kiv_core::platform::FetchEvent;
using kiv_core::platform::HttpRequest;
using BodyPiece = std::optional<std::vector<uint8_t>>;

namespace detail {

// One request's way back to the engine. Reports are delivered under `lock`, one at a time; a
// cancelled request delivers nothing more. The lock is recursive so that an engine callback that
// cancels its own request from inside a report does not wait on itself.
struct Request {
    std::recursive_mutex lock;
    kiv_engine::FetchCallback callback;
    bool cancelled = false;

    // Streaming the body: the session asked for the next piece (`room`), or the request is over.
    std::mutex body_lock;
    std::condition_variable body_changed;
    bool room = false;
    bool over = false;

    // The session's task. The body thread and the engine both steer it, so calls into it are serialised.
    std::mutex task_lock;
    std::unique_ptr<kiv_engine::FetchTask> task;

    void deliver(FetchEvent event) {
        std::lock_guard guard(lock);
        if (cancelled || !callback) return;
        bool ends = event.ends();
        // A callback that cancels its own request drops `callback` while it runs: the call goes
        // through a copy, which lives until it returns.
        const kiv_engine::FetchCallback running = callback;
        running(std::move(event));
        if (ends) callback = nullptr;
    }

    void mark_cancelled() {
        std::lock_guard guard(lock);
        cancelled = true;
        callback = nullptr;
    }

    void signal_room() {
        {
            std::lock_guard guard(body_lock);
            room = true;
        }
        body_changed.notify_all();
    }

    void signal_over() {
        {
            std::lock_guard guard(body_lock);
            over = true;
        }
        body_changed.notify_all();
    }

    // Waits until the session wants a piece; false once the request is over.
    bool wait_for_room() {
        std::unique_lock guard(body_lock);
        body_changed.wait(guard, [&] { return room || over; });
        if (over) return false;
        room = false;
        return true;
    }

    template <typename Step>
    void with_task(Step step) {
        std::lock_guard guard(task_lock);
        if (task) step(*task);
    }
};

// Feeds a streamed body into the session: asks the engine for a piece, waits for it, hands it to the
// session, and asks again only once the session has taken it whole.
void stream_body(const std::shared_ptr<Request>& request, kiv_host::loop::Receiver<BodyPiece>& pieces) {
    while (request->wait_for_room()) {
        request->deliver(FetchEvent{FetchEvent::BodyWanted{}});
        auto received = pieces.receive();
        // The end of the body, or a task dropped without finishing it: the body ends where it stands.
        if (!received.value || !*received.value) break;
        request->with_task([&](kiv_engine::FetchTask& task) { task.send(std::move(**received.value)); });
    }
    request->with_task([](kiv_engine::FetchTask& task) { task.finish(); });
}

}  // namespace detail

using detail::Request;

struct UrlSessionNetwork::Table {
    using Key = std::pair<bool, uint64_t>;  // (follows redirects, task id)

    std::mutex lock;
    std::map<Key, std::shared_ptr<Request>> entries;
    // Each session numbers its own tasks, so the two may hand out the same number.
    std::atomic<uint64_t> next_id[2] = {1, 1};

    void add(Key key, std::shared_ptr<Request> request) {
        std::shared_ptr<Request> replaced;
        std::lock_guard guard(lock);
        auto& slot = entries[key];
        replaced = std::exchange(slot, std::move(request));
    }

    std::shared_ptr<Request> remove(Key key) {
        std::lock_guard guard(lock);
        auto found = entries.find(key);
        if (found == entries.end()) return nullptr;
        auto request = std::move(found->second);
        entries.erase(found);
        return request;
    }

    // The entry is only looked up under the table's lock: the engine's callback runs after the lock is
    // released, so a slow or re-entrant callback holds up no other request.
    void report(Key key, FetchEvent event) {
        std::shared_ptr<Request> request;
        {
            std::lock_guard guard(lock);
            auto found = entries.find(key);
            if (found == entries.end()) return;
            request = found->second;
            if (event.ends()) entries.erase(found);
        }
        if (std::holds_alternative<FetchEvent::BodyWanted>(event.kind)) {
            // The session took the last piece whole; the body thread asks the engine for the next.
            request->signal_room();
            return;
        }
        if (event.ends()) request->signal_over();
        request->deliver(std::move(event));
    }
};

namespace {

class Task final : public kiv_engine::FetchTask {
public:
    Task(std::weak_ptr<UrlSessionNetwork::Table> table, UrlSessionNetwork::Table::Key key,
         std::shared_ptr<Request> request, std::optional<kiv_host::loop::Sender<BodyPiece>> body)
        : m_table(std::move(table)), m_key(key), m_request(std::move(request)), m_body(std::move(body)) {}

    void send(std::vector<uint8_t> bytes) override {
        if (m_body) (void)m_body->send(BodyPiece(std::move(bytes)));
    }

    void finish() override {
        if (!m_body) return;
        (void)m_body->send(BodyPiece());
        m_body.reset();
    }

    void pause(bool paused) override {
        m_request->with_task([&](kiv_engine::FetchTask& task) { task.pause(paused); });
    }

    void taken(uint64_t bytes) override {
        m_request->with_task([&](kiv_engine::FetchTask& task) { task.taken(bytes); });
    }

    void cancel() override {
        if (auto table = m_table.lock()) table->remove(m_key);
        m_request->mark_cancelled();
        finish();
        m_request->signal_over();
        m_request->with_task([](kiv_engine::FetchTask& task) { task.cancel(); });
    }

private:
    std::weak_ptr<UrlSessionNetwork::Table> m_table;
    UrlSessionNetwork::Table::Key m_key;
    std::shared_ptr<Request> m_request;
    std::optional<kiv_host::loop::Sender<BodyPiece>> m_body;
};

}  // namespace

UrlSessionNetwork::UrlSessionNetwork(std::shared_ptr<kiv_engine::Network> following,
                                     std::shared_ptr<kiv_engine::Network> manual, ThreadStarter start_thread)
    : m_following(std::move(following)),
      m_manual(std::move(manual)),
      m_start_thread(std::move(start_thread)),
      m_table(std::make_shared<Table>()) {}

UrlSessionNetwork::~UrlSessionNetwork() = default;

std::shared_ptr<UrlSessionNetwork> UrlSessionNetwork::shared() {
    static const std::shared_ptr<UrlSessionNetwork> network = std::make_shared<UrlSessionNetwork>(
        std::make_shared<kiv_host::net::CurlNetwork>(), std::make_shared<kiv_host::net::CurlNetwork>());
    return network;
}

bool UrlSessionNetwork::start_detached_thread(const std::string& name, std::function<void()> body) {
    try {
        std::thread([name, body = std::move(body)] {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            body();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

size_t UrlSessionNetwork::running() const {
    std::lock_guard guard(m_table->lock);
    return m_table->entries.size();
}

std::unique_ptr<kiv_engine::FetchTask> UrlSessionNetwork::fetch(HttpRequest request,
                                                                kiv_engine::FetchCallback on_event) {
    return start(std::move(request), std::move(on_event), false);
}

std::unique_ptr<kiv_engine::FetchTask> UrlSessionNetwork::fetch_paced(HttpRequest request,
                                                                      kiv_engine::FetchCallback on_event) {
    return start(std::move(request), std::move(on_event), true);
}

std::unique_ptr<kiv_engine::FetchTask> UrlSessionNetwork::start(HttpRequest request, kiv_engine::FetchCallback on_event,
                                                                bool paced) {
    bool follow = request.follow_redirects;
    bool streamed = request.streams_body();
    Table::Key key{follow, m_table->next_id[follow ? 1 : 0].fetch_add(1)};

    auto entry = std::make_shared<Request>();
    entry->callback = std::move(on_event);
    // Registered before the session starts, so no report of the request can come before its entry.
    m_table->add(key, entry);

    std::weak_ptr<Table> weak = m_table;
    auto& session = follow ? m_following : m_manual;
    auto report = [weak, key](FetchEvent event) {
        if (auto table = weak.lock()) table->report(key, std::move(event));
    };
    auto task = paced ? session->fetch_paced(std::move(request), std::move(report))
                      : session->fetch(std::move(request), std::move(report));
    {
        std::lock_guard guard(entry->task_lock);
        entry->task = std::move(task);
    }
    if (!streamed) return std::make_unique<Task>(m_table, key, entry, std::nullopt);

    auto [sender, receiver] = kiv_host::loop::channel<BodyPiece>();
    auto pieces = std::make_shared<kiv_host::loop::Receiver<BodyPiece>>(std::move(receiver));
    bool started = m_start_thread("kiv-net-body", [entry, pieces] { detail::stream_body(entry, *pieces); });
    if (!started) {
        // Without a thread nothing can feed the body: the request fails instead of hanging.
        m_table->remove(key);
        entry->deliver(FetchEvent{FetchEvent::Failed{"no stream for the request body"}});
        entry->mark_cancelled();
        entry->with_task([](kiv_engine::FetchTask& t) { t.cancel(); });
        return std::make_unique<kiv_engine::FailedTask>();
    }
    return std::make_unique<Task>(m_table, key, entry, std::move(sender));
}

}  // namespace kiv_platform_macos::net
