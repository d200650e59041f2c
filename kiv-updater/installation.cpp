#include "kiv-updater/installation.h"

#include "kiv-package/file.h"
#include "kiv-package/text.h"
#include "kiv-updater/download.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>

namespace kiv_updater {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t SMALL_FILE_LIMIT = 16u * 1024 * 1024;

std::string lossy(const fs::path& path) {
    std::string text = path.string();
    if (kiv_package::valid_utf8(text)) return text;
    std::string out;
    for (char c : text)
        out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : std::string("\xef\xbf\xbd");
    return out;
}

// The open archive; closed with it.
struct ArchiveFile {
    explicit ArchiveFile(int f) : fd(f) {}
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    ~ArchiveFile() { ::close(fd); }
    int fd;
};

// Reads the open archive from its start as a download is checked: no more than `size` (when given)
// or the largest archive, then its length and digest against the manifest's.
tl::expected<void, Error> verify_again(int fd, std::string_view sha256, std::optional<uint64_t> size) {
    Download check(sha256, size, ARCHIVE_LIMIT);
    std::vector<uint8_t> buffer(1 << 16);
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return tl::unexpected(Error::io_error(std::error_code(errno, std::system_category())));
        if (n == 0) break;
        if (auto taken = check.update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n))); !taken)
            return tl::unexpected(taken.error());
        at += n;
    }
    return std::move(check).finish();
}

}  // namespace

std::optional<std::string> package_id(const fs::path& app) {
    auto bytes =
        kiv_package::read_file(app / "Contents" / "Resources" / "kiv" / "app.json", SMALL_FILE_LIMIT);
    if (!bytes) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!kiv_package::valid_utf8(text)) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    auto id = value.find("id");
    if (id == value.end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

tl::expected<fs::path, Error> staging(const fs::path& dir) {
    for (int n = 0; n < 100; ++n) {
        fs::path candidate = dir / fmt::format(".kiv-updater-{}-{}", ::getpid(), n);
        if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
        if (errno != EEXIST)
            return tl::unexpected(Error::io_error(std::error_code(errno, std::system_category())));
    }
    return tl::unexpected(Error::io_error("no free staging directory"));
}

std::optional<Installation> Installation::current(std::string_view id, std::span<const uint8_t> config) {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    std::string text = lossy(exe);
    constexpr std::string_view DELETED = " (deleted)";
    if (std::string_view(text).ends_with(DELETED)) exe = text.substr(0, text.size() - DELETED.size());
    return of(exe, id, config);
}

std::optional<Installation> Installation::of(const fs::path& exe, std::string_view id,
                                             std::span<const uint8_t> config) {
    fs::path bundle = exe.parent_path().parent_path().parent_path();
    std::error_code error;
    for (const fs::path& p : {exe.parent_path(), exe.parent_path().parent_path(), bundle}) {
        if (p.empty() || !fs::exists(p, error)) return std::nullopt;
    }
    if (bundle.extension() != ".app") return std::nullopt;
    fs::path relative = exe.lexically_relative(bundle);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    auto bytes = kiv_package::read_file(
        bundle / "Contents" / "Resources" / "kiv" / "assets" / "kiv-updater.json", SMALL_FILE_LIMIT);
    if (!bytes || !std::equal(bytes->begin(), bytes->end(), config.begin(), config.end()))
        return std::nullopt;
    auto recorded = package_id(bundle);
    if (!recorded || *recorded != id) return std::nullopt;
    return Installation{bundle, relative, std::string(id)};
}

bool Installation::can_install() const {
    fs::path parent = app.has_parent_path() ? app.parent_path() : app;
    auto dir = staging(parent);
    if (!dir) return false;
    return ::rmdir(dir->c_str()) == 0;
}

void Installation::remove_leftovers() const {
    fs::path current = app;
    std::vector<fs::path> steps(exe.begin(), exe.end());
    if (!steps.empty()) steps.pop_back();
    size_t next = 0;
    for (;;) {
        std::error_code error;
        for (fs::directory_iterator it(current, error), end; !error && it != end; it.increment(error)) {
            if (lossy(it->path().filename()).find(".kiv-updater-old-") == std::string::npos) continue;
            std::error_code ignored;
            // remove_all never follows a link: a link is removed as itself.
            fs::remove_all(it->path(), ignored);
        }
        if (next == steps.size()) break;
        current /= steps[next++];
    }
}

tl::expected<void, Error> Installation::install(const fs::path& archive, std::string_view sha256,
                                                std::optional<uint64_t> size) const {
    auto opened = kiv_package::open_regular(archive);
    if (!opened) {
        const kiv_package::ReadFailure& failure = opened.error();
        if (failure.kind == kiv_package::ReadFailure::Kind::System) return tl::unexpected(Error::io_error(failure.error));
        return tl::unexpected(Error::io_error(fmt::format("{}: {}", archive.string(), failure.text())));
    }
    ArchiveFile file(*opened);
    if (auto verified = verify_again(file.fd, sha256, size); !verified) return tl::unexpected(verified.error());
    fs::path parent = app.has_parent_path() ? app.parent_path() : app;
    auto stage = staging(parent);
    if (!stage) return tl::unexpected(stage.error());
    auto swap = [&]() -> tl::expected<void, Error> {
        uint8_t magic[2] = {};
        ssize_t got = ::pread(file.fd, magic, 2, 0);
        if (got < 0) return tl::unexpected(Error::io_error(std::error_code(errno, std::system_category())));
        if (got != 2) return tl::unexpected(Error::io_error("the archive is too short to tell its kind"));
        ArchiveKind kind;
        if (static_cast<uint8_t>(magic[0]) == 0x1f && static_cast<uint8_t>(magic[1]) == 0x8b) {
            kind = ArchiveKind::TarGz;
        } else if (magic[0] == 'P' && magic[1] == 'K') {
            kind = ArchiveKind::Zip;
        } else {
            return tl::unexpected(Error::install("not a .tar.gz or .zip"));
        }
        if (auto ok = unpack(file.fd, kind, *stage); !ok)
            return tl::unexpected(Error::install("unpack: " + ok.error()));

        std::error_code error;
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(*stage, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        if (error) return tl::unexpected(Error::io_error(error));
        if (entries.size() != 1 || !fs::is_directory(entries[0], error)) {
            return tl::unexpected(Error::install("the archive must hold one directory, the app"));
        }
        const fs::path& fresh = entries[0];
        auto fresh_id = package_id(fresh);
        if (!fresh_id || *fresh_id != id) {
            std::string shown =
                fresh_id ? fmt::format("Some({})", kiv_package::debug_string(*fresh_id)) : "None";
            return tl::unexpected(Error::install(
                fmt::format("the archive holds {}, this app is {}", shown, kiv_package::debug_string(id))));
        }
        fs::path fresh_exe = fresh / exe;
        if (!fs::is_regular_file(fresh_exe, error))
            return tl::unexpected(Error::install(fmt::format("the archive has no {}", exe.string())));
        struct stat st {};
        if (::stat(fresh_exe.c_str(), &st) != 0)
            return tl::unexpected(Error::io_error(std::error_code(errno, std::system_category())));
        if ((st.st_mode & 0111) == 0) return tl::unexpected(Error::install("the new app is not executable"));
        // No code-signing check runs here: the manifest's strict signature and the archive's digest
        // are what vouch for the archive.
        if (!app.has_filename()) return tl::unexpected(Error::install("the app has no directory name"));
        fs::path old =
            app.parent_path() / fmt::format(".kiv-updater-old-{}-{}", ::getpid(), lossy(app.filename()));
        if (::rename(app.c_str(), old.c_str()) != 0)
            return tl::unexpected(Error::io_error(std::error_code(errno, std::system_category())));
        if (::rename(fresh.c_str(), app.c_str()) != 0) {
            std::error_code first(errno, std::system_category());
            if (::rename(old.c_str(), app.c_str()) == 0) return tl::unexpected(Error::io_error(first));
            return tl::unexpected(Error::io_error(std::error_code(errno, std::system_category())));
        }
        std::error_code ignored;
        fs::remove_all(old, ignored);
        return {};
    };
    auto outcome = swap();
    std::error_code ignored;
    fs::remove_all(*stage, ignored);
    return outcome;
}

}  // namespace kiv_updater
