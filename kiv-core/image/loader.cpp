#include "kiv-core/image/loader.h"

#include "kiv-core/access/access.h"
#include "kiv-core/access/assets.h"
#include "kiv-core/access/media.h"
#include "kiv-core/access/paths.h"
#include "kiv-core/access/url.h"
#include "kiv-core/image/data_uri.h"
#include "kiv-core/image/http.h"
#include "kiv-core/log/log.h"
#include "kiv-core/runtime/fs/confined.h"

#include <fcntl.h>
#include <pthread.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <queue>

namespace kiv_core::image::loader {

namespace {

constexpr std::string_view LOADER_TARGET = "kiv_core::image::loader";

bool loader_starts(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// --- locations ---

std::optional<std::filesystem::path> AssetBase::file(std::string_view rest) const {
    if (const auto* dir = std::get_if<Dir>(&form)) return dir->dir / std::string(rest);
    if (const auto* dirs = std::get_if<Dirs>(&form)) {
        if (dirs->dirs.empty()) return std::nullopt;
        for (const auto& d : dirs->dirs) {
            struct stat st {};
            const auto joined = d / std::string(rest);
            if (::stat(joined.c_str(), &st) == 0) return joined;
        }
        return dirs->dirs.front() / std::string(rest);
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> AssetBase::directories() const {
    if (const auto* dir = std::get_if<Dir>(&form)) return {dir->dir};
    if (const auto* dirs = std::get_if<Dirs>(&form)) return dirs->dirs;
    return {};
}

std::string Location::key() const {
    return std::visit(
        [](const auto& f) -> std::string {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, Url>) return f.url;
            else if constexpr (std::is_same_v<F, File>) return "file://" + f.path;
            else if constexpr (std::is_same_v<F, DataUri>) return f.text;
            else if constexpr (std::is_same_v<F, Memory>) return f.uri ? *f.uri : std::string();
            else return fmt::format("{}#{}", f.text, fmt::ptr(f.reader.get()));
        },
        form);
}

float Location::density() const {
    if (const auto* url = std::get_if<Url>(&form)) return loader::density(url->url);
    if (const auto* file = std::get_if<File>(&form)) return loader::density(file->path);
    if (const auto* asset = std::get_if<Asset>(&form)) return loader::density(asset->text);
    return 1.0f;
}

float density(std::string_view text) {
    const size_t slash = text.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    const size_t at = name.rfind('@');
    if (at == std::string_view::npos || at + 1 >= name.size() || name.back() != 'x') return 1.0f;
    const std::string number(name.substr(at + 1, name.size() - at - 2));
    if (number.empty() || number.find_first_not_of("0123456789.eE+-") != std::string::npos) return 1.0f;
    char* end = nullptr;
    const float value = std::strtof(number.c_str(), &end);
    if (end != number.c_str() + number.size() || !(value > 0) || !std::isfinite(value)) return 1.0f;
    return value;
}

std::optional<Location> resolve(std::string_view text, const std::optional<AssetBase>& base) {
    if (text.size() >= 7 && loader_starts(text, "asset:/")) {
        std::string_view rest = text.substr(7);
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        // A parent reference or a separator in disguise would name something above the assets.
        if (!access::is_inside_assets("asset:/" + std::string(rest))) return std::nullopt;
        if (!base) return std::nullopt;
        if (const auto* url = std::get_if<AssetBase::Url>(&base->form)) {
            const std::string_view sep = !url->prefix.empty() && url->prefix.back() == '/' ? "" : "/";
            return Location{Location::Url{fmt::format("{}{}{}", url->prefix, sep, rest)}};
        }
        auto file = base->file(rest);
        if (!file) return std::nullopt;
        return Location{Location::File{file->string()}};
    }
    if (loader_starts(text, "http://") || loader_starts(text, "https://")) return Location{Location::Url{std::string(text)}};
    if (loader_starts(text, "data:")) return Location{Location::DataUri{std::string(text)}};
    if (loader_starts(text, "file:")) {
        auto local = access::local_file(text);
        if (const auto* path = std::get_if<std::string>(&local)) return Location{Location::File{*path}};
        return std::nullopt;
    }
    if (loader_starts(text, "/")) return Location{Location::File{std::string(text)}};
    return std::nullopt;
}

Context Context::make_default() {
    Context c;
    c.access = access::Access::all();
    c.media_files = std::make_shared<const access::MediaFiles>();
    return c;
}

std::optional<Location> Context::resolve(std::string_view text) const {
    if (text.size() > 6 && loader_starts(text, "asset:/") && !asset_base) {
        if (!asset_reader || !access::is_inside_assets(text)) return std::nullopt;
        return Location{Location::Asset{asset_reader, std::string(text)}};
    }
    return loader::resolve(text, asset_base);
}

std::optional<Location> Context::locate(const Source& source) const {
    if (source.data) return Location{Location::Memory{source.uri ? source.uri : std::make_shared<const std::string>(), *source.data}};
    return resolve(source.uri ? std::string_view(*source.uri) : std::string_view());
}

namespace {

Context& current_context() {
    thread_local Context current = Context::make_default();
    return current;
}

}  // namespace

Context context() { return current_context(); }
void set_context(Context context) { current_context() = std::move(context); }

// --- reading ---

namespace {

std::string os_error(int error) { return element::system::IoError::os(error).text(); }

// The open file read whole, at most MAX_FILE bytes, straight into the one buffer the bytes then
// travel in: a file of the size it announced is read in one pass and never copied.
tl::expected<ImageData, std::string> read_whole(int fd) {
    struct stat st {};
    size_t capacity = 64 * 1024;
    // One byte more than announced, so that the end is seen without a second buffer.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= MAX_FILE) capacity = size_t(st.st_size) + 1;
    auto buffer = std::make_shared_for_overwrite<uint8_t[]>(capacity);
    size_t length = 0;
    for (;;) {
        if (length == capacity) {
            // The file grew, or announced no size: a larger buffer, up to one byte past the cap.
            const size_t larger = size_t(std::min<uint64_t>(uint64_t(capacity) * 2, MAX_FILE + 1));
            if (larger <= capacity) return tl::unexpected(fmt::format("larger than {} bytes", MAX_FILE));
            auto grown = std::make_shared_for_overwrite<uint8_t[]>(larger);
            std::memcpy(grown.get(), buffer.get(), length);
            buffer = std::move(grown);
            capacity = larger;
        }
        const ssize_t got = ::read(fd, buffer.get() + length, capacity - length);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(os_error(errno));
        }
        length += size_t(got);
        if (length > MAX_FILE) return tl::unexpected(fmt::format("larger than {} bytes", MAX_FILE));
    }
    const std::span<const uint8_t> view(buffer.get(), length);
    return ImageData::shared(std::move(buffer), view);
}

// Whether `path` lies lexically inside `dir`; the path beneath it when it does.
std::optional<std::string> beneath(const std::string& path, const std::filesystem::path& dir) {
    const std::string p = access::lexical(path), d = access::lexical(dir.string());
    if (d == "/") return p.size() > 1 ? std::optional(p.substr(1)) : std::nullopt;
    if (p.size() <= d.size() + 1 || p.compare(0, d.size(), d) != 0 || p[d.size()] != '/') return std::nullopt;
    return p.substr(d.size() + 1);
}

tl::expected<ImageData, std::string> read_file(const std::string& path, const Context& context) {
    std::optional<runtime::fs::Fd> file;
    if (context.asset_base) {
        for (const auto& dir : context.asset_base->directories()) {
            auto rest = beneath(path, dir);
            if (!rest) continue;
            // Opened beneath the asset directory: no link inside it leads the read out.
            auto root = runtime::fs::confined::open_root(access::lexical(dir.string()));
            if (!root) return tl::unexpected(root.error().text());
            auto opened = runtime::fs::confined::open_beneath(*root, *rest, O_RDONLY);
            if (!opened) return tl::unexpected(opened.error().text());
            file = std::move(*opened);
            break;
        }
    }
    if (!file) {
        std::optional<tl::expected<runtime::fs::Fd, element::system::IoError>> opened;
        if (context.media_files) opened = context.media_files->open(path);
        if (opened) {
            if (!*opened) return tl::unexpected(opened->error().text());
            file = std::move(**opened);
        } else {
            // No folder is granted: only rules that restrict nothing read any file by its path.
            if (context.access && !context.access->is_unrestricted()) return tl::unexpected(std::string("not granted"));
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return tl::unexpected(os_error(errno));
            file.emplace(fd);
        }
    }
    return read_whole(file->get());
}

}  // namespace

ReadResult read(const Location& location, const Context& context, const std::atomic<bool>& cancelled,
                const Progress& progress) {
    if (const auto* data = std::get_if<Location::DataUri>(&location.form)) {
        auto decoded = decode_data_uri(data->text);
        if (!decoded) return tl::unexpected(decoded.error());
        return ImageData::from(std::move(decoded->bytes));
    }
    if (const auto* memory = std::get_if<Location::Memory>(&location.form)) return memory->data;
    if (const auto* asset = std::get_if<Location::Asset>(&location.form)) {
        if (!asset->reader || !*asset->reader) return tl::unexpected(std::string("no asset reader"));
        auto bytes = (*asset->reader)(asset->text);
        if (!bytes) return tl::unexpected(bytes.error());
        return ImageData::from(std::move(*bytes));
    }
    if (const auto* file = std::get_if<Location::File>(&location.form)) {
        auto bytes = read_file(file->path, context);
        if (!bytes) return tl::unexpected(fmt::format("{}: {}", file->path, bytes.error()));
        return std::move(*bytes);
    }
    return read_url(std::get<Location::Url>(location.form).url, context, cancelled, progress);
}

// --- the loader ---

uint32_t decode_threads(uint32_t hardware) {
    const int64_t n = int64_t(hardware == 0 ? 2 : hardware) - 1;
    return uint32_t(std::clamp<int64_t>(n, 1, 4));
}

// The loader's own records (named, since the loader's state holds them).
namespace jobs {

struct ReadWaiter {
    Done done;
    uint64_t id = 0;
    std::shared_ptr<const Progress> progress;
    Priority priority = 1;
};

struct ReadJob {
    Context context;
    Location location;
    std::string host;
    std::vector<ReadWaiter> waiters;
    std::shared_ptr<std::atomic<bool>> cancelled;
    uint64_t seq = 0;
    Priority priority = 1;
    bool started = false;

    void reprioritize() {
        Priority p = 0;
        for (const auto& w : waiters) p = std::max(p, w.priority);
        priority = waiters.empty() ? Priority(1) : p;
    }
};

struct DecodeItem {
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::shared_ptr<std::function<void()>> job;
    uint64_t seq = 0;
    Priority priority = 0;
};

struct DecodeOrder {
    // The top is the highest priority, the earliest among equals.
    bool operator()(const DecodeItem& a, const DecodeItem& b) const {
        return a.priority != b.priority ? a.priority < b.priority : a.seq > b.seq;
    }
};

std::string host_of(const Location& location) {
    const auto* url = std::get_if<Location::Url>(&location.form);
    if (!url) return {};
    auto parts = access::parse_url(url->url);
    return parts ? parts->host : std::string();
}

const std::string TOO_MANY = "too many images are loading";

}  // namespace jobs

using namespace jobs;

struct Loader::State {
    time::Clock clock;
    uint32_t hardware = 0;

    std::mutex reads_lock;
    std::condition_variable reads_ready;
    std::unordered_map<std::string, ReadJob> jobs;
    std::unordered_map<std::string, uint32_t> hosts;
    uint32_t running = 0;
    uint64_t ticket_counter = 0;

    std::mutex failed_lock;
    std::unordered_map<std::string, std::pair<time::Instant, std::string>> failures;

    std::mutex decodes_lock;
    std::condition_variable decodes_ready;
    std::priority_queue<DecodeItem, std::vector<DecodeItem>, DecodeOrder> decodes;

    struct Encoded {
        std::unordered_map<std::string, std::pair<ImageData, uint64_t>> entries;
        uint64_t total = 0;
        uint64_t uses = 0;
    };
    std::mutex encoded_lock;
    Encoded encoded;

    std::once_flag started;
    std::atomic<uint64_t> seq{0};
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;

    std::optional<ImageData> encoded_get(const std::string& key) {
        std::lock_guard guard(encoded_lock);
        const uint64_t stamp = ++encoded.uses;
        auto it = encoded.entries.find(key);
        if (it == encoded.entries.end()) return std::nullopt;
        it->second.second = stamp;
        return it->second.first;
    }

    void encoded_put(const std::string& key, const ImageData& data) {
        const uint64_t n = data.size();
        if (n > ENCODED_CAPACITY / 4) return;
        std::lock_guard guard(encoded_lock);
        const uint64_t stamp = ++encoded.uses;
        if (auto it = encoded.entries.find(key); it != encoded.entries.end()) {
            encoded.total -= it->second.first.size();
            encoded.entries.erase(it);
        }
        encoded.entries.emplace(key, std::pair{data, stamp});
        encoded.total += n;
        while (encoded.total > ENCODED_CAPACITY && !encoded.entries.empty()) {
            auto oldest = std::min_element(encoded.entries.begin(), encoded.entries.end(),
                                           [](const auto& a, const auto& b) { return a.second.second < b.second.second; });
            encoded.total -= oldest->second.first.size();
            encoded.entries.erase(oldest);
        }
    }

    std::optional<std::string> failed_get(const std::string& key) {
        std::lock_guard guard(failed_lock);
        auto it = failures.find(key);
        if (it == failures.end()) return std::nullopt;
        if (clock.now().saturating_since(it->second.first) >= time::Duration::from_secs(FAILURE_SECONDS)) {
            failures.erase(it);
            return std::nullopt;
        }
        return it->second.second;
    }

    void failed_put(const std::string& key, std::string message) {
        std::lock_guard guard(failed_lock);
        failures[key] = {clock.now(), std::move(message)};
    }

    // The next job an input/output thread may take, under the reads lock.
    ReadJob* next_read(const std::string** key_out) {
        ReadJob* best = nullptr;
        for (auto& [key, job] : jobs) {
            if (job.started || job.cancelled->load()) continue;
            if (!job.host.empty()) {
                auto h = hosts.find(job.host);
                if (h != hosts.end() && h->second >= PER_HOST) continue;
            }
            if (!best || job.priority > best->priority || (job.priority == best->priority && job.seq < best->seq)) {
                best = &job;
                *key_out = &key;
            }
        }
        return best;
    }

    void io_loop() {
        for (;;) {
            std::string key;
            Location location;
            Context context;
            std::string host;
            std::shared_ptr<std::atomic<bool>> cancelled;
            uint64_t seq_of = 0;
            {
                std::unique_lock guard(reads_lock);
                ReadJob* job = nullptr;
                const std::string* found_key = nullptr;
                reads_ready.wait(guard, [&] {
                    if (stopping) return true;
                    if (running >= IO_THREADS) return false;
                    job = next_read(&found_key);
                    return job != nullptr;
                });
                if (stopping) return;
                job->started = true;
                key = *found_key;
                location = job->location;
                context = job->context;
                host = job->host;
                cancelled = job->cancelled;
                seq_of = job->seq;
                ++running;
                ++hosts[host];
            }
            // Progress goes to whoever waits on the job at the time, at most every 100 ms but for the
            // final report.
            std::optional<time::Instant> last;
            Progress fan_out = [&](uint64_t received, uint64_t expected) {
                const time::Instant now = clock.now();
                const bool final_report = expected > 0 && received >= expected;
                if (!final_report && last &&
                    now.saturating_since(*last) < time::Duration::from_millis(PROGRESS_EVERY_MS))
                    return;
                last = now;
                std::vector<std::shared_ptr<const Progress>> callbacks;
                {
                    std::lock_guard guard(reads_lock);
                    auto it = jobs.find(key);
                    if (it == jobs.end()) return;
                    for (const auto& w : it->second.waiters)
                        if (w.progress) callbacks.push_back(w.progress);
                }
                for (const auto& callback : callbacks) (*callback)(received, expected);
            };
            ReadResult result = loader::read(location, context, *cancelled, fan_out);
            if (!result && !cancelled->load()) failed_put(key, result.error());
            if (result && !location.is_data() && !location.is_memory()) encoded_put(key, *result);
            std::vector<ReadWaiter> waiters;
            {
                std::lock_guard guard(reads_lock);
                --running;
                if (auto h = hosts.find(host); h != hosts.end() && --h->second == 0) hosts.erase(h);
                if (auto it = jobs.find(key); it != jobs.end() && it->second.seq == seq_of) {
                    waiters = std::move(it->second.waiters);
                    jobs.erase(it);
                }
            }
            reads_ready.notify_all();
            if (cancelled->load()) continue;
            for (auto& w : waiters)
                if (w.done) w.done(result);
        }
    }

    void decode_loop() {
        for (;;) {
            std::shared_ptr<std::function<void()>> job;
            {
                std::unique_lock guard(decodes_lock);
                for (;;) {
                    if (stopping) return;
                    if (decodes.empty()) {
                        decodes_ready.wait(guard);
                        continue;
                    }
                    DecodeItem top = decodes.top();
                    decodes.pop();
                    if (top.cancelled->load()) continue;
                    job = std::move(top.job);
                    break;
                }
            }
            if (job && *job) (*job)();
        }
    }
};

Loader::Loader(time::Clock clock, uint32_t hardware) : m_state(std::make_shared<State>()) {
    m_state->clock = std::move(clock);
    m_state->hardware = hardware;
}

Loader::~Loader() {
    {
        std::lock_guard a(m_state->reads_lock);
        std::lock_guard b(m_state->decodes_lock);
        m_state->stopping = true;
    }
    m_state->reads_ready.notify_all();
    m_state->decodes_ready.notify_all();
    for (auto& t : m_state->threads)
        if (t.joinable()) t.join();
}

void Loader::start() {
    std::call_once(m_state->started, [this] {
        init_client();
        State* state = m_state.get();
        auto spawn = [state](std::string name, std::function<void()> body) {
            try {
                state->threads.emplace_back([name, body = std::move(body)] {
                    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
                    body();
                });
            } catch (const std::system_error& e) {
                log::error(LOADER_TARGET, "cannot start an image loader thread: {}", e.what());
            }
        };
        for (uint32_t i = 0; i < IO_THREADS; ++i) spawn(fmt::format("kiv-image-io-{}", i), [state] { state->io_loop(); });
        const uint32_t hardware = state->hardware ? state->hardware : std::thread::hardware_concurrency();
        const uint32_t decoders = decode_threads(hardware);
        for (uint32_t i = 0; i < decoders; ++i)
            spawn(fmt::format("kiv-image-decode-{}", i), [state] { state->decode_loop(); });
    });
}

std::optional<ImageData> Loader::encoded(const std::string& key) { return m_state->encoded_get(key); }
std::optional<std::string> Loader::failed(const std::string& key) { return m_state->failed_get(key); }

std::optional<Ticket> Loader::read(const Location& location, const Context& context, Priority priority,
                                   std::shared_ptr<const Progress> progress, Done done) {
    State& s = *m_state;
    const std::string key = location.key();
    if (const auto* memory = std::get_if<Location::Memory>(&location.form)) {
        done(memory->data);
        return std::nullopt;
    }
    if (auto hit = s.encoded_get(key)) {
        done(std::move(*hit));
        return std::nullopt;
    }
    if (auto message = s.failed_get(key)) {
        done(tl::unexpected(std::move(*message)));
        return std::nullopt;
    }
    start();
    std::vector<ReadWaiter> evicted;
    uint64_t id = 0;
    {
        std::unique_lock guard(s.reads_lock);
        auto existing = s.jobs.find(key);
        if (existing == s.jobs.end()) {
            if (auto hit = s.encoded_get(key)) {
                guard.unlock();
                done(std::move(*hit));
                return std::nullopt;
            }
            if (auto message = s.failed_get(key)) {
                guard.unlock();
                done(tl::unexpected(std::move(*message)));
                return std::nullopt;
            }
        }
        id = ++s.ticket_counter;
        if (existing != s.jobs.end() && !existing->second.cancelled->load()) {
            existing->second.waiters.push_back({std::move(done), id, std::move(progress), priority});
            existing->second.reprioritize();
        } else {
            size_t waiting = 0;
            for (const auto& [k, job] : s.jobs)
                if (!job.started) ++waiting;
            if (waiting >= MAX_WAITING) {
                // Room is made by the least urgent waiting job, the one queued last among equals.
                auto victim = s.jobs.end();
                for (auto it = s.jobs.begin(); it != s.jobs.end(); ++it) {
                    const ReadJob& job = it->second;
                    if (job.started || job.priority >= priority) continue;
                    if (victim == s.jobs.end() || job.priority < victim->second.priority ||
                        (job.priority == victim->second.priority && job.seq > victim->second.seq))
                        victim = it;
                }
                if (victim == s.jobs.end()) {
                    guard.unlock();
                    done(tl::unexpected(TOO_MANY));
                    return std::nullopt;
                }
                victim->second.cancelled->store(true);
                evicted = std::move(victim->second.waiters);
                s.jobs.erase(victim);
            }
            ReadJob job;
            job.context = context;
            job.location = location;
            job.host = host_of(location);
            job.waiters.push_back({std::move(done), id, std::move(progress), priority});
            job.cancelled = std::make_shared<std::atomic<bool>>(false);
            job.seq = ++s.seq;
            job.priority = priority;
            s.jobs.insert_or_assign(key, std::move(job));
        }
    }
    for (auto& w : evicted)
        if (w.done) w.done(tl::unexpected(TOO_MANY));
    s.reads_ready.notify_all();

    std::weak_ptr<State> weak = m_state;
    auto cancel = [weak, key, id] {
        auto state = weak.lock();
        if (!state) return;
        std::lock_guard guard(state->reads_lock);
        auto it = state->jobs.find(key);
        if (it == state->jobs.end()) return;
        ReadJob& job = it->second;
        std::erase_if(job.waiters, [id](const ReadWaiter& w) { return w.id == id; });
        job.reprioritize();
        if (job.waiters.empty()) {
            job.cancelled->store(true);
            if (!job.started) state->jobs.erase(it);
        }
    };
    auto reprioritize = std::make_shared<std::function<void(Priority)>>([weak, key, id](Priority p) {
        auto state = weak.lock();
        if (!state) return;
        std::lock_guard guard(state->reads_lock);
        auto it = state->jobs.find(key);
        if (it == state->jobs.end()) return;
        for (auto& w : it->second.waiters)
            if (w.id == id) w.priority = p;
        it->second.reprioritize();
    });
    return Ticket(std::move(cancel), std::move(reprioritize));
}

Ticket Loader::decode(Priority priority, std::function<void()> job) {
    start();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard guard(m_state->decodes_lock);
        m_state->decodes.push({cancelled, std::make_shared<std::function<void()>>(std::move(job)), ++m_state->seq, priority});
    }
    m_state->decodes_ready.notify_one();
    return Ticket([cancelled] { cancelled->store(true); }, nullptr);
}

Loader& loader() {
    static Loader* process = new Loader();
    return *process;
}

ReadResult read_now(const Location& location, const Context& context) {
    if (auto hit = loader().encoded(location.key())) return std::move(*hit);
    const std::atomic<bool> never{false};
    return read(location, context, never, [](uint64_t, uint64_t) {});
}

}  // namespace kiv_core::image::loader
