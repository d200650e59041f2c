#include "kiv-host/net/curl_network.h"
#include "kiv-host/net/response_head.h"

#include "kiv-core/fatal.h"

#include <curl/curl.h>
#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace kiv_host::net {

using kiv_core::platform::FetchEvent;
using kiv_core::platform::Headers;
using kiv_core::platform::HttpHead;
using kiv_core::platform::HttpRequest;
using kiv_core::platform::StreamedBody;
using kiv_engine::FetchCallback;

namespace {

// Most redirects a followed request takes before it fails.
constexpr long MAX_REDIRECTS = 20;

// Body bytes handed to the engine and not yet taken at which a paced transfer stops reading its
// socket: one write of libcurl's (at most 16 KiB) waits untaken, and what follows stays with the
// kernel until the engine has taken it.
constexpr uint64_t PACED_WINDOW = 1;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            kiv_core::fatal("libcurl could not be initialised.");
    });
}

// RFC 9110 token characters: what a method or a header name may consist of.
bool is_token(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        if (c >= '0' && c <= '9') return true;
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
        return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
    });
}

// A header value must not end the line it is written on, or it would add headers (or a body) of the
// caller's making to the request.
bool is_field_value(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

bool is_followed_redirect(uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Named, not file-local: the engine, a class of the library, keeps transfers in its members.
namespace curl_detail {

// One request: its easy handle and what the multi thread keeps about it.
struct Transfer {
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(header_list);
    }

    // Delivers one event unless the request was cancelled or has ended; the callback goes with the end.
    void emit(FetchEvent event) {
        std::lock_guard lock(callback_lock);
        if (!callback) return;
        bool ends = event.ends();
        callback(std::move(event));
        if (ends) callback = nullptr;
    }

    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    std::string url;
    std::vector<uint8_t> whole_body;
    bool follow = true;
    bool streamed = false;
    std::optional<uint64_t> max_body;
    char error[CURL_ERROR_SIZE] = {};

    // Held while the callback runs, so that `cancel` returns only once no event is being delivered.
    std::recursive_mutex callback_lock;
    FetchCallback callback;

    // Touched only on the multi thread.
    bool running = false;
    ResponseHeadReader head_lines;
    bool head_sent = false;
    uint64_t received = 0;
    std::optional<std::string> failure;
    std::deque<std::vector<uint8_t>> pieces;
    size_t piece_offset = 0;
    bool body_done = false;
    bool send_paused = false;
    bool receive_paused = false;
    // Whether the body is handed over only as fast as it is taken (set before the transfer starts);
    // the bytes handed over and not yet taken, and whether reading stopped for them.
    bool paced = false;
    uint64_t untaken = 0;
    bool window_paused = false;
};

}  // namespace curl_detail

using curl_detail::Transfer;

// The multi handle, its thread and the queue of commands for that thread.
class CurlNetwork::Engine {
public:
    explicit Engine(CurlOptions options) : m_options(std::move(options)) {
        global_init();
        m_multi = curl_multi_init();
        if (!m_multi) kiv_core::fatal("libcurl could not make a multi handle.");
        m_thread = std::thread([this] { run(); });
    }
    ~Engine() { curl_multi_cleanup(m_multi); }

    const CurlOptions& options() const { return m_options; }

    // Runs `command` on the multi thread; dropped once the network has stopped.
    void post(std::function<void()> command) {
        {
            std::lock_guard lock(m_lock);
            if (m_stopping) return;
            m_commands.push_back(std::move(command));
        }
        curl_multi_wakeup(m_multi);
    }

    void stop() {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        curl_multi_wakeup(m_multi);
        m_thread.join();
    }

    // Multi-thread operations.
    void add(const std::shared_ptr<Transfer>& transfer) {
        transfer->running = true;
        m_running.emplace(transfer->easy, transfer);
        curl_multi_add_handle(m_multi, transfer->easy);
        if (transfer->streamed) transfer->emit({FetchEvent::BodyWanted{}});
    }

    void remove(const std::shared_ptr<Transfer>& transfer) {
        if (!transfer->running) return;
        transfer->running = false;
        curl_multi_remove_handle(m_multi, transfer->easy);
        m_running.erase(transfer->easy);
    }

    static void update_pause(Transfer& transfer) {
        if (!transfer.running) return;
        const bool receive = transfer.receive_paused || transfer.window_paused;
        // With no streamed body still to send, sending pauses with receiving: libcurl pausing the
        // receiving alone looks at the socket once more and reads the next piece off it.
        const bool uploading = transfer.streamed && !transfer.body_done;
        const bool send = transfer.send_paused || (receive && !uploading);
        int mask = (receive ? CURLPAUSE_RECV : 0) | (send ? CURLPAUSE_SEND : 0);
        curl_easy_pause(transfer.easy, mask);
    }

private:
    void run() {
        for (;;) {
            std::vector<std::function<void()>> commands;
            {
                std::lock_guard lock(m_lock);
                if (m_stopping) break;
                commands.swap(m_commands);
            }
            for (auto& command : commands) command();

            int active = 0;
            curl_multi_perform(m_multi, &active);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                auto it = m_running.find(message->easy_handle);
                if (it == m_running.end()) continue;
                std::shared_ptr<Transfer> transfer = it->second;
                finish(*transfer, message->data.result);
                remove(transfer);
            }
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
        // Requests still running end here without a word; their callbacks go with them.
        for (auto& [easy, transfer] : m_running) {
            curl_multi_remove_handle(m_multi, easy);
            transfer->running = false;
            std::lock_guard lock(transfer->callback_lock);
            transfer->callback = nullptr;
        }
        m_running.clear();
    }

    static void finish(Transfer& transfer, CURLcode result) {
        if (transfer.failure) {
            transfer.emit({FetchEvent::Failed{*transfer.failure}});
        } else if (result != CURLE_OK) {
            std::string message =
                transfer.error[0] ? std::string(transfer.error) : std::string(curl_easy_strerror(result));
            transfer.emit({FetchEvent::Failed{std::move(message)}});
        } else {
            send_head(transfer);
            transfer.emit({FetchEvent::Finished{}});
        }
    }

public:
    static void send_head(Transfer& transfer) {
        if (transfer.head_sent) return;
        transfer.head_sent = true;
        HttpHead head = transfer.head_lines.take();
        long redirects = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_COUNT, &redirects);
        char* effective = nullptr;
        curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
        // Before any redirect the URL is the request's own text, not libcurl's normalised copy of it.
        head.url = redirects > 0 && effective ? std::string(effective) : transfer.url;
        head.redirected = head.url != transfer.url;
        transfer.emit({FetchEvent::Head{std::move(head)}});
    }

private:
    CurlOptions m_options;
    CURLM* m_multi = nullptr;
    std::thread m_thread;
    std::mutex m_lock;
    bool m_stopping = false;
    std::vector<std::function<void()>> m_commands;
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> m_running;
};

namespace {

// libcurl's callbacks, all on the multi thread.

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    if (transfer.head_sent) return length;  // trailers after the body
    if (transfer.head_lines.read(std::string_view(data, length)) != ResponseHeadReader::Line::End) return length;
    // The head is complete: an interim one is followed by another, and so is a redirect that
    // libcurl follows itself.
    const uint16_t status = transfer.head_lines.status();
    if (status / 100 == 1) return length;
    if (transfer.follow && is_followed_redirect(status) && transfer.head_lines.has("location")) return length;
    CurlNetwork::Engine::send_head(transfer);
    return length;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    CurlNetwork::Engine::send_head(transfer);
    // Paused while libcurl still had bytes of one read to hand over: it keeps them until resumed.
    if (transfer.receive_paused || transfer.window_paused) return CURL_WRITEFUNC_PAUSE;
    if (transfer.max_body && transfer.received + length > *transfer.max_body) {
        transfer.failure =
            fmt::format("the response body is larger than the limit of {} bytes", *transfer.max_body);
        return 0;  // a short count makes libcurl end the transfer with a write error
    }
    transfer.received += length;
    transfer.emit({FetchEvent::Chunk{std::vector<uint8_t>(data, data + length)}});
    if (!transfer.paced) return length;
    // The engine has not taken enough yet: reading stops here, so the next bytes wait in the
    // socket, not in libcurl, and the server is held back once the kernel's buffers are full.
    transfer.untaken += length;
    if (transfer.untaken >= PACED_WINDOW && !transfer.window_paused) {
        transfer.window_paused = true;
        CurlNetwork::Engine::update_pause(transfer);
    }
    return length;
}

// Streams the body pieces the sender passed. A piece that has gone in whole asks for the next one;
// with nothing to send and the body not finished, the upload waits.
size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t room = size * count;
    while (!transfer.pieces.empty() && transfer.pieces.front().size() == transfer.piece_offset) {
        transfer.pieces.pop_front();
        transfer.piece_offset = 0;
        transfer.emit({FetchEvent::BodyWanted{}});
    }
    if (transfer.pieces.empty()) {
        if (transfer.body_done) return 0;
        transfer.send_paused = true;
        return CURL_READFUNC_PAUSE;
    }
    const auto& piece = transfer.pieces.front();
    size_t take = std::min(room, piece.size() - transfer.piece_offset);
    std::memcpy(buffer, piece.data() + transfer.piece_offset, take);
    transfer.piece_offset += take;
    if (transfer.piece_offset == piece.size()) {
        transfer.pieces.pop_front();
        transfer.piece_offset = 0;
        transfer.emit({FetchEvent::BodyWanted{}});
    }
    return take;
}

class CurlTask final : public kiv_engine::FetchTask {
public:
    CurlTask(std::shared_ptr<CurlNetwork::Engine> engine, std::shared_ptr<Transfer> transfer)
        : m_engine(std::move(engine)), m_transfer(std::move(transfer)) {}

    // A streamed body that was not finished ends where it stands; the request itself runs on.
    ~CurlTask() override { finish(); }

    void send(std::vector<uint8_t> bytes) override {
        if (!m_transfer->streamed || m_body_ended) return;
        m_engine->post([transfer = m_transfer, bytes = std::move(bytes)]() mutable {
            transfer->pieces.push_back(std::move(bytes));
            resume_upload(*transfer);
        });
    }

    void finish() override {
        if (!m_transfer->streamed || m_body_ended) return;
        m_body_ended = true;
        m_engine->post([transfer = m_transfer] {
            transfer->body_done = true;
            resume_upload(*transfer);
        });
    }

    void pause(bool paused) override {
        m_engine->post([transfer = m_transfer, paused] {
            transfer->receive_paused = paused;
            CurlNetwork::Engine::update_pause(*transfer);
        });
    }

    void taken(uint64_t bytes) override {
        if (!m_transfer->paced || bytes == 0) return;
        m_engine->post([transfer = m_transfer, bytes] {
            transfer->untaken -= std::min(bytes, transfer->untaken);
            if (!transfer->window_paused || transfer->untaken >= PACED_WINDOW) return;
            transfer->window_paused = false;
            CurlNetwork::Engine::update_pause(*transfer);
        });
    }

    void cancel() override {
        {
            std::lock_guard lock(m_transfer->callback_lock);
            m_transfer->callback = nullptr;
        }
        m_body_ended = true;
        m_engine->post([engine = m_engine.get(), transfer = m_transfer] { engine->remove(transfer); });
    }

private:
    static void resume_upload(Transfer& transfer) {
        if (!transfer.send_paused) return;
        transfer.send_paused = false;
        CurlNetwork::Engine::update_pause(transfer);
    }

    std::shared_ptr<CurlNetwork::Engine> m_engine;
    std::shared_ptr<Transfer> m_transfer;
    bool m_body_ended = false;
};

std::unique_ptr<kiv_engine::FetchTask> fail_at_once(FetchCallback& on_event, std::string message) {
    on_event(FetchEvent{FetchEvent::Failed{std::move(message)}});
    return std::make_unique<kiv_engine::FailedTask>();
}

bool parses_as_url(const std::string& url) {
    CURLU* parsed = curl_url();
    bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    curl_url_cleanup(parsed);
    return ok;
}

}  // namespace

CurlNetwork::CurlNetwork(CurlOptions options) : m_engine(std::make_shared<Engine>(std::move(options))) {}

CurlNetwork::~CurlNetwork() { m_engine->stop(); }

std::unique_ptr<kiv_engine::FetchTask> CurlNetwork::fetch(HttpRequest request, FetchCallback on_event) {
    return start(std::move(request), std::move(on_event), false);
}

std::unique_ptr<kiv_engine::FetchTask> CurlNetwork::fetch_paced(HttpRequest request, FetchCallback on_event) {
    return start(std::move(request), std::move(on_event), true);
}

std::unique_ptr<kiv_engine::FetchTask> CurlNetwork::start(HttpRequest request, FetchCallback on_event,
                                                          bool paced) {
    if (!parses_as_url(request.url))
        return fail_at_once(on_event, fmt::format("invalid URL `{}`", request.url));
    if (!is_token(request.method))
        return fail_at_once(on_event, fmt::format("invalid HTTP method `{}`", request.method));
    for (const auto& [name, value] : request.headers)
        if (!is_token(name) || !is_field_value(value))
            return fail_at_once(on_event, fmt::format("invalid HTTP header `{}`", name));

    auto transfer = std::make_shared<Transfer>();
    transfer->easy = curl_easy_init();
    if (!transfer->easy) return fail_at_once(on_event, "libcurl could not make a transfer");
    transfer->url = request.url;
    transfer->follow = request.follow_redirects;
    transfer->streamed = request.streams_body();
    transfer->max_body = m_engine->options().max_body_bytes;
    transfer->paced = paced;
    transfer->callback = std::move(on_event);

    CURL* easy = transfer->easy;
    Transfer* user = transfer.get();
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, user);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Only the web's schemes, also for redirects: a server must not steer a request to a local file.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, user);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, user);

    const CurlOptions& options = m_engine->options();
    if (options.connect_timeout)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(options.connect_timeout->count()));
    if (options.total_timeout)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(options.total_timeout->count()));
    if (options.trusted_certificates_pem) {
        curl_blob blob{const_cast<char*>(options.trusted_certificates_pem->data()),
                       options.trusted_certificates_pem->size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }

    if (auto* bytes = std::get_if<std::vector<uint8_t>>(&request.body)) {
        transfer->whole_body = std::move(*bytes);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer->whole_body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->whole_body.data());
    } else if (transfer->streamed) {
        // Of unknown length: sent in chunked coding as the pieces come.
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(-1));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(easy, CURLOPT_READDATA, user);
    }
    if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.has_body() ? request.method != "POST" : request.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    bool has_expect = false;
    bool has_content_type = false;
    for (const auto& [name, value] : request.headers) {
        has_expect = has_expect || iequals(name, "expect");
        has_content_type = has_content_type || iequals(name, "content-type");
        // "Name;" is libcurl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        transfer->header_list = curl_slist_append(transfer->header_list, line.c_str());
    }
    // libcurl would otherwise hold a body back for a second waiting for "100 Continue".
    if (!has_expect) transfer->header_list = curl_slist_append(transfer->header_list, "Expect:");
    // libcurl labels every body it posts as a form unless told otherwise; a body goes with the type
    // its sender gave it, or with none.
    if (request.has_body() && !has_content_type)
        transfer->header_list = curl_slist_append(transfer->header_list, "Content-Type:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->header_list);

    m_engine->post([engine = m_engine.get(), transfer] { engine->add(transfer); });
    return std::make_unique<CurlTask>(m_engine, std::move(transfer));
}

}  // namespace kiv_host::net
