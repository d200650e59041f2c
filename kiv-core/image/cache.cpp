#include "kiv-core/image/cache.h"

#include "kiv-core/log/log.h"

#include <dirent.h>
#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace kiv_core::image::cache {

namespace {

constexpr std::string_view TARGET = "kiv_core::image::cache";
// Temporary files older than this are what a crashed store left behind.
constexpr int64_t ABANDONED_AFTER = 3600;
// Last use is stamped at most this often.
constexpr int64_t TOUCH_EVERY = 600;

int64_t now_seconds() {
    const auto t = std::chrono::system_clock::now().time_since_epoch();
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(t).count());
}

std::string error_text(int error) { return std::strerror(error); }

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads up to `n` bytes at the current position; fewer only at the end of the file or on an error.
bool read_exact(int fd, uint8_t* out, size_t n) {
    while (n > 0) {
        const ssize_t got = ::read(fd, out, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        n -= size_t(got);
    }
    return true;
}

bool write_all(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        n -= size_t(put);
    }
    return true;
}

// The prefix and header text of an open entry, or none.
std::optional<std::vector<uint8_t>> read_prefix(int fd) {
    std::vector<uint8_t> bytes(entry::PREFIX);
    if (!read_exact(fd, bytes.data(), bytes.size())) return std::nullopt;
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | bytes[8 + size_t(i)];
    if (length > entry::MAX_HEADER) return std::nullopt;
    bytes.resize(entry::PREFIX + length);
    if (!read_exact(fd, bytes.data() + entry::PREFIX, length)) return std::nullopt;
    return bytes;
}

void touch(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    const int64_t now = now_seconds();
    if (st.st_mtim.tv_sec > now || now - st.st_mtim.tv_sec < TOUCH_EVERY) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {now, 0}};
    ::futimens(fd, times);
    ::close(fd);
}

struct Record {
    int64_t mtime;
    uint64_t size;
    std::string name;
};

}  // namespace

struct DiskCache::Inner {
    std::filesystem::path dir;
    uint64_t limit = 0;
    std::mutex lock;
    std::optional<uint64_t> total;

    std::filesystem::path path(std::string_view url) const { return dir / entry::file_name(url); }

    void drop_corrupt(const std::filesystem::path& path) const {
        log::debug(TARGET, "image cache: dropping corrupt entry {}", path.string());
        ::unlink(path.c_str());
    }

    struct Stored {
        entry::Meta meta;
        std::vector<uint8_t> file;
        size_t body_at = 0;
        std::span<const uint8_t> body() const { return std::span(file).subspan(body_at); }
        // The body, sharing the bytes read rather than copying them out of the entry file.
        ImageData take_body() && {
            auto whole = std::make_shared<const std::vector<uint8_t>>(std::move(file));
            const auto view = std::span<const uint8_t>(*whole).subspan(body_at);
            return ImageData::shared(std::move(whole), view);
        }
    };

    std::optional<Stored> read(std::string_view url) const {
        const auto where = path(url);
        std::optional<Stored> out;
        bool corrupt = false;
        {
            Fd file(::open(where.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            if (file.fd < 0) return std::nullopt;
            struct stat st {};
            // A file longer than the largest entry this cache stores cannot be one of its entries.
            const uint64_t largest = entry::FRAME + entry::MAX_HEADER + std::max<uint64_t>(limit >> 3, 1);
            if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
            if (uint64_t(st.st_size) > largest) {
                corrupt = true;
            } else {
                std::vector<uint8_t> bytes(size_t(st.st_size));
                if (!read_exact(file.fd, bytes.data(), bytes.size())) {
                    corrupt = true;
                } else if (uint8_t extra; ::read(file.fd, &extra, 1) != 0) {
                    corrupt = true;  // grew while read
                } else if (auto found = entry::read(bytes)) {
                    const size_t at = size_t(found->body.data() - bytes.data());
                    out = Stored{std::move(found->meta), std::move(bytes), at};
                } else {
                    corrupt = true;
                }
            }
        }
        if (corrupt) {
            drop_corrupt(where);
            return std::nullopt;
        }
        if (out && out->meta.url != url) return std::nullopt;
        return out;
    }

    void remove(std::string_view url) const { ::unlink(path(url).c_str()); }

    void write(std::string_view url, const CacheHeaders& headers, uint64_t fresh, bool strict,
               std::span<const uint8_t> body) {
        static std::atomic<uint64_t> counter{0};
        const std::string header = entry::write_header({std::string(url), headers, fresh, strict});
        const auto file = entry::frame(header, body);
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        // Entries are the user's own: the directory is theirs alone, whatever made its parents.
        if (!ec && ::chmod(dir.c_str(), 0700) != 0) ec = std::error_code(errno, std::generic_category());
        if (ec) {
            log::debug(TARGET, "image cache: cannot store {}: {}", url, ec.message());
            return;
        }
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        const auto temp = dir / fmt::format(".tmp-{}-{}-{}", ::getpid(), counter.fetch_add(1),
                                            nanos > 0 ? nanos % 1000000000 : 0);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        int error = 0;
        if (fd < 0) {
            error = errno;
        } else {
            if (!write_all(fd, file.data(), file.size())) error = errno ? errno : EIO;
            if (::close(fd) != 0 && !error) error = errno;
            if (!error && ::rename(temp.c_str(), path(url).c_str()) != 0) error = errno;
        }
        if (error) {
            ::unlink(temp.c_str());
            log::debug(TARGET, "image cache: cannot store {}: {}", url, error_text(error));
            return;
        }
        {
            std::lock_guard guard(lock);
            if (total) {
                *total += file.size();
                if (*total <= limit) return;
            }
        }
        scan();
    }

    // Counts the directory, deletes abandoned temporary files and trims the oldest entries down to
    // three quarters of the limit. Only regular files are ever deleted; links are not followed.
    void scan() {
        Fd handle(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (handle.fd < 0) return;
        DIR* listing = ::fdopendir(handle.fd);
        if (!listing) return;
        handle.fd = -1;  // the listing owns it now
        const int dfd = ::dirfd(listing);
        const int64_t now = now_seconds();
        std::vector<Record> records;
        uint64_t sum = 0;
        while (const dirent* item = ::readdir(listing)) {
            const std::string_view name = item->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (::fstatat(dfd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            const int64_t mtime = st.st_mtim.tv_sec;
            if (name.front() == '.') {
                if (mtime < now && now - mtime > ABANDONED_AFTER) ::unlinkat(dfd, item->d_name, 0);
                continue;
            }
            records.push_back({mtime, uint64_t(st.st_size), std::string(name)});
            sum += uint64_t(st.st_size);
        }
        if (sum > limit) {
            std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.mtime < b.mtime; });
            const uint64_t target = limit / 4 * 3;
            for (const Record& r : records) {
                if (sum <= target) break;
                // Checked again right before: a name that became a link or a directory stays.
                struct stat st {};
                if (::fstatat(dfd, r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                    ::unlinkat(dfd, r.name.c_str(), 0);
                sum -= std::min(sum, r.size);
            }
        }
        ::closedir(listing);
        std::lock_guard guard(lock);
        total = sum;
    }

    std::optional<ImageData> stale(std::string_view url) const {
        auto stored = read(url);
        if (!stored || stored->meta.strict) return std::nullopt;
        log::debug(TARGET, "image cache: serving {} stale", url);
        return std::move(*stored).take_body();
    }
};

std::optional<DiskCache> DiskCache::open(const std::filesystem::path& dir, uint64_t limit) {
    if (limit == 0) return std::nullopt;
    static std::mutex registry_lock;
    static std::vector<std::weak_ptr<Inner>> registry;
    std::lock_guard guard(registry_lock);
    std::erase_if(registry, [](const std::weak_ptr<Inner>& weak) { return weak.expired(); });
    for (const auto& weak : registry)
        if (auto inner = weak.lock(); inner && inner->dir == dir && inner->limit == limit) return DiskCache(inner);
    auto inner = std::make_shared<Inner>();
    inner->dir = dir;
    inner->limit = limit;
    registry.push_back(inner);
    return DiskCache(std::move(inner));
}

std::filesystem::path DiskCache::path(std::string_view url) const { return m_inner->path(url); }
const std::filesystem::path& DiskCache::dir() const { return m_inner->dir; }
uint64_t DiskCache::limit() const { return m_inner->limit; }

Lookup DiskCache::lookup(std::string_view url) const {
    const int64_t now = now_seconds();
    const auto where = path(url);
    std::optional<entry::Meta> meta;
    {
        Fd file(::open(where.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (file.fd < 0) return Miss{};
        auto prefix = read_prefix(file.fd);
        if (auto header = prefix ? entry::read_header(*prefix) : std::nullopt) meta = entry::decode_header(*header);
    }
    if (!meta) {
        m_inner->drop_corrupt(where);
        return Miss{};
    }
    if (meta->url != url) return Miss{};
    if (uint64_t(now) < meta->fresh) {
        auto stored = m_inner->read(url);
        if (!stored) return Miss{};
        touch(where);
        return Fresh{std::move(*stored).take_body()};
    }
    return Stale{Validators{meta->headers.etag, meta->headers.last_modified}};
}

tl::expected<ImageData, std::string> DiskCache::load(std::string_view url, const Fetch& fetch) const {
    HeaderPairs extra;
    auto found = lookup(url);
    if (auto* fresh = std::get_if<Fresh>(&found)) return fresh->body;
    if (auto* stale = std::get_if<Stale>(&found)) extra = stale->validators.headers();
    return complete(url, fetch(extra));
}

tl::expected<ImageData, std::string> DiskCache::complete(std::string_view url, Outcome outcome) const {
    const auto now = uint64_t(now_seconds());
    Inner& inner = *m_inner;
    if (!outcome) {
        if (auto body = inner.stale(url)) return *body;
        return tl::unexpected(std::move(outcome.error()));
    }
    Fetched& got = *outcome;
    const uint16_t status = got.status;
    if (status == 200 || status == 203) {
        const Policy policy = Policy::of(got.headers, now);
        if (policy.store && got.body.size() <= (inner.limit >> 3))
            inner.write(url, got.headers, policy.fresh, policy.strict, got.body);
        else
            inner.remove(url);
        return ImageData::from(std::move(got.body));
    }
    if (status == 304) {
        auto stored = inner.read(url);
        if (!stored) return tl::unexpected(std::string("HTTP 304 without a cached copy"));
        CacheHeaders merged = stored->meta.headers;
        std::optional<std::string> CacheHeaders::*const slots[] = {
            &CacheHeaders::cache_control, &CacheHeaders::expires, &CacheHeaders::date, &CacheHeaders::age,
            &CacheHeaders::etag,          &CacheHeaders::last_modified, &CacheHeaders::vary, &CacheHeaders::pragma};
        for (auto slot : slots)
            if (got.headers.*slot) merged.*slot = got.headers.*slot;
        const Policy policy = Policy::of(merged, now);
        const auto body = stored->body();
        if (policy.store)
            inner.write(url, merged, policy.fresh, policy.strict, body);
        else
            inner.remove(url);
        touch(path(url));
        return std::move(*stored).take_body();
    }
    if (status >= 200 && status <= 299) return ImageData::from(std::move(got.body));
    if (status >= 500 && status <= 599) {
        if (auto body = inner.stale(url)) return *body;
        return tl::unexpected(fmt::format("HTTP {}", status));
    }
    if (status >= 300 && status <= 399) return tl::unexpected(fmt::format("redirect refused (HTTP {})", status));
    inner.remove(url);
    return tl::unexpected(fmt::format("HTTP {}", status));
}

}  // namespace kiv_core::image::cache
