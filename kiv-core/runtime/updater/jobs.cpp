#include "kiv-core/runtime/updater/jobs.h"

#include "kiv-core/runtime/updater/fetch.h"
#include "kiv-core/runtime/updater/host.h"
#include "kiv-updater/download.h"
#include "kiv-updater/version.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kiv_core::runtime::updater::native {

namespace {

JsError plain(std::string message) { return JsError::error(std::move(message)); }
JsError of(const kiv_updater::Error& error) { return plain(error.text()); }
std::string os_text(int error) { return std::system_category().message(error); }

// The manifest and, when the configuration names one, its signature.
struct Fetched {
    std::vector<uint8_t> manifest;
    std::optional<std::vector<uint8_t>> signature;
};

Outcome<Fetched> fetch(UpdaterHost& host, const kiv_updater::Config& config) {
    auto manifest = get_all(host, config.manifest_url());
    if (!manifest) return tl::unexpected(plain(std::move(manifest.error())));
    Fetched fetched{std::move(*manifest), std::nullopt};
    if (auto url = config.signature_url()) {
        auto signature = get_all(host, *url);
        if (!signature) return tl::unexpected(plain(std::move(signature.error())));
        fetched.signature = std::move(*signature);
    }
    return fetched;
}

std::optional<std::span<const uint8_t>> span_of(const std::optional<std::vector<uint8_t>>& bytes) {
    if (!bytes) return std::nullopt;
    return std::span<const uint8_t>(*bytes);
}

// A file written block by block; closed on destruction.
class Output {
public:
    explicit Output(int fd) : m_fd(fd) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { close(); }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    // The operating system's text of a failed write.
    std::optional<std::string> write(std::span<const uint8_t> bytes) const {
        while (!bytes.empty()) {
            ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return os_text(errno);
            bytes = bytes.subspan(static_cast<size_t>(n));
        }
        return std::nullopt;
    }
    std::optional<std::string> sync() const {
        if (::fsync(m_fd) != 0) return os_text(errno);
        return std::nullopt;
    }

private:
    int m_fd;
};

// A new file at `path` for writing only; fails when one exists.
tl::expected<int, std::string> create_new(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return tl::unexpected(os_text(errno));
    return fd;
}

std::optional<std::string> make_directories(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return error.message();
    return std::nullopt;
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Streams `url` through `download` into `out`, sending progress with the expected size, else the
// announced length.
tl::expected<void, std::string> stream(UpdaterHost& host, const std::string& url, kiv_updater::Download& download,
                                       const Output& out, std::optional<uint64_t> size,
                                       const ProgressSender& progress) {
    return host.get(url, [&](const std::vector<uint8_t>& block,
                             std::optional<uint64_t> announced) -> tl::expected<void, std::string> {
        auto received = download.update(block);
        if (!received) return tl::unexpected(received.error().text());
        if (auto failed = out.write(block)) return tl::unexpected(std::move(*failed));
        progress.send(UpdateProgress{*received, size ? size : announced});
        return {};
    });
}

}  // namespace

Outcome<std::optional<FoundRelease>> check_release(UpdaterHost& host) {
    auto bytes = host.config();
    if (!bytes) return std::nullopt;
    auto config = kiv_updater::Config::parse(*bytes);
    if (!config) return tl::unexpected(of(config.error()));
    if (auto installation = kiv_updater::Installation::current(config->id, *bytes)) installation->remove_leftovers();
    auto fetched = fetch(host, *config);
    if (!fetched) return tl::unexpected(std::move(fetched.error()));
    auto available = config->check(fetched->manifest, span_of(fetched->signature), kiv_updater::platform());
    if (!available) return tl::unexpected(of(available.error()));
    if (!*available) return std::nullopt;
    if (auto running = host.running_package();
        running && kiv_updater::version_at_least(running->first, (*available)->version))
        return std::nullopt;
    return FoundRelease{std::move(*bytes), std::move(*config), std::move(**available)};
}

std::optional<kiv_updater::Installation> replaceable(const std::string& id, const std::vector<uint8_t>& config) {
    auto installation = kiv_updater::Installation::current(id, config);
    if (!installation || !installation->can_install()) return std::nullopt;
    return installation;
}

Outcome<std::optional<FoundPackage>> check_package(UpdaterHost& host) {
    auto bytes = host.config();
    if (!bytes) return std::nullopt;
    auto config = kiv_updater::Config::parse(*bytes);
    if (!config) return tl::unexpected(of(config.error()));
    if (config->package_roots().empty()) return std::nullopt;
    uint64_t build = config->build.value_or(1);
    if (auto running = host.running_package()) build = running->second;
    auto fetched = fetch(host, *config);
    if (!fetched) return tl::unexpected(std::move(fetched.error()));
    auto available = config->check_package(fetched->manifest, span_of(fetched->signature), build, KIV_VERSION);
    if (!available) return tl::unexpected(of(available.error()));
    if (!*available) return std::nullopt;
    return FoundPackage{std::move(*config), std::move(**available), build};
}

Outcome<std::filesystem::path> download_app(const AppDownload& job, const ProgressSender& progress) {
    if (auto failed = make_directories(job.updates)) return tl::unexpected(plain(std::move(*failed)));
    std::filesystem::path path = job.updates / job.file_name;
    auto fd = create_new(path);
    if (!fd) return tl::unexpected(plain(std::move(fd.error())));
    Output out(*fd);
    kiv_updater::Download download(job.sha256, job.size, kiv_updater::ARCHIVE_LIMIT);
    if (auto got = stream(*job.host, job.url, download, out, job.size, progress); !got) {
        remove_quietly(path);
        return tl::unexpected(plain(std::move(got.error())));
    }
    if (auto finished = std::move(download).finish(); !finished) {
        remove_quietly(path);
        return tl::unexpected(of(finished.error()));
    }
    return path;
}

Outcome<element::task::Unit> download_package(const PendingPackage& pending, const ProgressSender& progress) {
    if (auto failed = make_directories(pending.updates)) return tl::unexpected(plain(std::move(*failed)));
    std::filesystem::path part = pending.updates / NEXT_PACKAGE_PART;
    remove_quietly(part);
    auto fd = create_new(part);
    if (!fd) return tl::unexpected(plain(std::move(fd.error())));
    Output out(*fd);
    auto refused = [&](std::string text) {
        remove_quietly(part);
        return tl::unexpected(plain("package refused: " + text));
    };
    const auto& available = pending.available;
    kiv_updater::Download download(available.sha256, available.size, kiv_updater::PACKAGE_LIMIT);
    if (auto got = stream(*pending.host, available.url, download, out, available.size, progress); !got)
        return refused(std::move(got.error()));
    if (auto failed = out.sync()) return refused(std::move(*failed));
    if (auto finished = std::move(download).finish(); !finished) return refused(finished.error().text());
    auto verified =
        pending.host->verify_package(part, pending.updates, pending.app_id, pending.roots, pending.current_build);
    if (!verified) return refused(std::move(verified.error()));
    // The accepted build is written down before the package takes its place, so a package older than
    // it never starts, whatever is put at "next.kivpkg" later. When it cannot be written the package
    // is not taken.
    if (auto recorded = pending.host->record_package(pending.updates, pending.app_id, *verified); !recorded)
        return refused(std::move(recorded.error()));
    std::error_code error;
    std::filesystem::rename(part, pending.updates / NEXT_PACKAGE, error);
    if (error) return refused(error.message());
    return element::task::Unit{};
}

Outcome<element::task::Unit> install(const kiv_updater::Installation& installation, const AppInstall& archive) {
    if (auto installed = installation.install(archive.archive, archive.sha256, archive.size); !installed)
        return tl::unexpected(of(installed.error()));
    remove_quietly(archive.archive);
    return element::task::Unit{};
}

}  // namespace kiv_core::runtime::updater::native
