#include "kiv-core/image/http.h"

#include "kiv-core/access/access.h"
#include "kiv-core/url/url.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace kiv_core::image::loader {

namespace {

std::mutex transport_lock;
std::shared_ptr<Transport> process_transport;

std::string larger_than() { return fmt::format("larger than {} bytes", MAX_BODY); }

}  // namespace

void init_client() {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void set_transport(std::shared_ptr<Transport> transport) {
    std::lock_guard guard(transport_lock);
    if (!process_transport) process_transport = std::move(transport);
}

std::shared_ptr<Transport> installed_transport() {
    std::lock_guard guard(transport_lock);
    return process_transport;
}

tl::expected<Fetched, std::string> download(std::string_view url, const Context& context, const HeaderPairs& headers,
                                            bool revalidating, const std::atomic<bool>& cancelled,
                                            const Progress& progress) {
    std::shared_ptr<Transport> transport = context.transport ? context.transport : installed_transport();
    tl::expected<Fetched, std::string> got;
    if (transport) {
        GetRequest request{std::string(url), headers, context.access, &cancelled, progress, revalidating};
        got = transport->get(request);
    } else {
        got = http::download(url, context.access.get(), headers, cancelled, progress);
    }
    if (!got) return got;
    if (cancelled.load()) return tl::unexpected(std::string("cancelled"));
    if (got->body.size() > MAX_BODY) return tl::unexpected(larger_than());
    return got;
}

tl::expected<std::string, std::string> redirect(const access::Access* rules, std::string_view from, std::string_view to) {
    static const access::Access unrestricted;
    auto target = (rules ? *rules : unrestricted).media_redirect(from, to);
    if (!target) return target;
    if (from.substr(0, 8) == "https://" && target->substr(0, 8) != "https://")
        return tl::unexpected(fmt::format("redirect from https to `{}` refused", *target));
    return target;
}

ReadResult read_url(std::string_view url, const Context& context, const std::atomic<bool>& cancelled,
                    const Progress& progress) {
    auto wrap = [&](const std::string& message) { return tl::unexpected(fmt::format("{}: {}", url, message)); };
    if (context.disk_cache) {
        auto loaded = context.disk_cache->load(url, [&](const HeaderPairs& extra) {
            return download(url, context, extra, true, cancelled, progress);
        });
        if (!loaded) return wrap(loaded.error());
        return loaded;
    }
    auto got = download(url, context, {}, false, cancelled, progress);
    if (!got) return wrap(got.error());
    if (got->status < 200 || got->status > 299) return wrap(fmt::format("HTTP {}", got->status));
    return ImageData::from(std::move(got->body));
}

namespace http {

bool is_loopback(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed || !parsed->host) return false;
    const std::string& host = *parsed->host;
    switch (parsed->host_kind) {
    case url::HostKind::Domain: {
        std::string lower = host;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        return lower == "localhost";
    }
    case url::HostKind::Ipv4: return host.substr(0, 4) == "127.";
    case url::HostKind::Ipv6: return host == "[::1]";
    default: return false;
    }
}

namespace {

// A connection pool with its own settings: one for this machine (never through a proxy), one for
// everything else (through the proxy the environment names).
struct Agent {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
    bool loopback = false;

    explicit Agent(bool is_loopback) : loopback(is_loopback) {
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Agent::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Agent::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Agent*>(self)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Agent*>(self)->locks[data].unlock(); }
};

Agent& agent(bool loopback) {
    init_client();
    // Kept for the life of the process: connections stay open for reuse.
    static Agent* local = new Agent(true);
    static Agent* other = new Agent(false);
    return loopback ? *local : *other;
}

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// One response as it arrives.
struct Exchange {
    const std::atomic<bool>* cancelled = nullptr;
    const Progress* progress = nullptr;
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    uint64_t announced = 0;
    bool read_body = false;
    std::optional<std::string> stopped;  // why the transfer was ended on purpose
    bool head_done = false;
    std::vector<uint8_t> body;

    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        auto& ex = *static_cast<Exchange*>(self);
        const size_t n = size * count;
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.substr(0, 5) == "HTTP/") {
            ex.headers.clear();
            ex.status = 0;
            ex.announced = 0;
            ex.head_done = false;
            const size_t space = line.find(' ');
            if (space != std::string_view::npos) ex.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
            return n;
        }
        if (line.empty()) {
            // 1xx interim heads are followed by the real one.
            if (ex.status >= 100 && ex.status < 200) return n;
            ex.head_done = true;
            if (ex.status < 300) {
                if (ex.announced > MAX_BODY) {
                    ex.stopped = larger_than();
                    return 0;
                }
                ex.read_body = true;
                if (ex.announced > 0) ex.body.reserve(size_t(ex.announced));
                return n;
            }
            // Redirects and error statuses are answered by their head alone.
            ex.stopped = std::string();
            return 0;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return n;
        std::string name(line.substr(0, colon));
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        if (name == "content-length") {
            uint64_t length = 0;
            bool ok = !value.empty();
            for (char c : value) {
                if (c < '0' || c > '9' || length > UINT64_MAX / 10) {
                    ok = false;
                    break;
                }
                length = length * 10 + uint64_t(c - '0');
            }
            if (ok) ex.announced = length;
        }
        ex.headers.emplace_back(std::move(name), std::string(value));
        return n;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        auto& ex = *static_cast<Exchange*>(self);
        const size_t n = size * count;
        if (!ex.read_body) {
            ex.stopped = std::string();
            return 0;
        }
        if (ex.cancelled && ex.cancelled->load()) {
            ex.stopped = std::string("cancelled");
            return 0;
        }
        if (ex.body.size() + n > MAX_BODY) {
            ex.stopped = larger_than();
            return 0;
        }
        ex.body.insert(ex.body.end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
        if (n > 0 && ex.progress && *ex.progress) (*ex.progress)(ex.body.size(), ex.announced);
        return n;
    }

    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto& ex = *static_cast<Exchange*>(self);
        if (ex.cancelled && ex.cancelled->load()) {
            ex.stopped = std::string("cancelled");
            return 1;
        }
        return 0;
    }
};

bool visible(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

}  // namespace

tl::expected<Fetched, std::string> download(std::string_view start, const access::Access* rules,
                                            const HeaderPairs& headers, const std::atomic<bool>& cancelled,
                                            const Progress& progress) {
    std::string current(start);
    uint32_t followed = 0;
    for (;;) {
        Agent& chosen = agent(is_loopback(current));
        CURL* easy = curl_easy_init();
        if (!easy) return tl::unexpected(std::string("cannot start an HTTP request"));
        Exchange ex;
        ex.cancelled = &cancelled;
        ex.progress = &progress;
        curl_slist* list = nullptr;
        for (const auto& [name, value] : headers) list = curl_slist_append(list, fmt::format("{}: {}", name, value).c_str());
        curl_easy_setopt(easy, CURLOPT_URL, current.c_str());
        curl_easy_setopt(easy, CURLOPT_SHARE, chosen.share);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, 60L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 16384L);
        if (chosen.loopback) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Exchange::on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &ex);
        const CURLcode code = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        curl_slist_free_all(list);
        if (ex.stopped && !ex.stopped->empty()) return tl::unexpected(*ex.stopped);
        if (code != CURLE_OK && !ex.stopped) {
            if (cancelled.load()) return tl::unexpected(std::string("cancelled"));
            return tl::unexpected(std::string(curl_easy_strerror(code)));
        }
        if (!ex.head_done) return tl::unexpected(std::string("the response ended before its head"));
        const auto status = uint16_t(std::clamp<long>(ex.status, 0, 999));
        auto values = [&](std::string_view name) {
            std::vector<std::string> out;
            for (const auto& [n, v] : ex.headers)
                if (n == name && visible(v)) out.push_back(v);
            return out;
        };
        if (is_redirect(status)) {
            const std::string* location = nullptr;
            for (const auto& [n, v] : ex.headers)
                if (n == "location") {
                    location = &v;
                    break;
                }
            if (!location || !visible(*location)) return tl::unexpected(fmt::format("{}: redirect without a Location", current));
            auto next = loader::redirect(rules, current, *location);
            if (!next) return tl::unexpected(next.error());
            if (followed >= MAX_REDIRECTS) return tl::unexpected(std::string("too many redirects"));
            current = std::move(*next);
            ++followed;
            continue;
        }
        Fetched out;
        out.headers = CacheHeaders::from_lookup(values);
        out.status = status;
        if (status < 300) out.body = std::move(ex.body);
        return out;
    }
}

}  // namespace http

}  // namespace kiv_core::image::loader
