// Unpacking a release archive beneath a staging directory. libarchive reads; every entry is made here,
// one path component at a time relative to the staging directory's descriptor, never following a
// symbolic link (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, and O_NOFOLLOW on the last
// component), so no entry can reach outside it, whatever links earlier entries made.

#include "kiv-updater/installation.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kiv_updater {

namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

// libarchive's complaint about its last failure; it sets none for some damaged archives.
std::string archive_complaint(struct archive* a, std::string_view otherwise) {
    const char* text = archive_error_string(a);
    return text ? std::string(text) : std::string(otherwise);
}

// Opens one name beneath `dir` without following any link; falls back to O_NOFOLLOW where the kernel
// has no openat2 (the name is a single component, so it cannot climb either way).
int open_beneath(int dir, const char* name, int flags, mode_t mode = 0) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, dir, name, &how, sizeof how));
    if (fd < 0 && errno == ENOSYS) fd = ::openat(dir, name, flags | O_CLOEXEC | O_NOFOLLOW, mode);
    return fd;
}

using Components = std::vector<std::string>;

std::string joined(const Components& c) {
    std::string out;
    for (size_t i = 0; i < c.size(); ++i) {
        if (i) out += '/';
        out += c[i];
    }
    return out;
}

Components split(std::string_view path) {
    Components out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        out.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// A tar path inside the staging directory: leading "/" and "." components dropped; nothing when the
// entry is to be skipped (a ".." anywhere, or nothing left).
std::optional<Components> tar_path(std::string_view path) {
    Components out;
    for (std::string& c : split(path)) {
        if (c.empty() || c == ".") continue;
        if (c == "..") return std::nullopt;
        out.push_back(std::move(c));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// A zip name folded to plain components; an absolute name or a ".." past the top fails.
tl::expected<Components, std::string> zip_path(std::string_view path) {
    if (path.starts_with("/")) return tl::unexpected(fmt::format("`{}` is an absolute path", path));
    Components out;
    for (std::string& c : split(path)) {
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (out.empty()) return tl::unexpected(fmt::format("`{}` climbs out of the archive", path));
            out.pop_back();
            continue;
        }
        out.push_back(std::move(c));
    }
    return out;
}

struct PendingDirectory {
    Components path;
    mode_t mode;
    time_t mtime;
    long mtime_ns;
};

class Unpacker {
public:
    explicit Unpacker(int root) : m_root(root) {}

    tl::expected<void, std::string> count_entry() {
        if (++m_entries > UNPACK_ENTRY_LIMIT)
            return tl::unexpected(fmt::format("more than {} entries", UNPACK_ENTRY_LIMIT));
        return {};
    }

    tl::expected<void, std::string> entry(struct archive* a, struct archive_entry* e,
                                          const Components& path) {
        const std::string name = joined(path);
        const char* hardlink = archive_entry_hardlink(e);
        mode_t type = archive_entry_filetype(e);
        if (hardlink != nullptr) return hard_link(path, name, hardlink);
        switch (type) {
        case AE_IFDIR:
            m_directories.push_back(
                {path, archive_entry_perm(e), archive_entry_mtime(e), archive_entry_mtime_nsec(e)});
            return {};
        case AE_IFREG: return file(a, e, path, name);
        case AE_IFLNK: return symbolic_link(e, path, name);
        default: return tl::unexpected(fmt::format("`{}` is neither a file, a directory nor a link", name));
        }
    }

    // Directories last, children before parents, so each gets its own recorded mode and time.
    tl::expected<void, std::string> finish() {
        std::sort(m_directories.begin(), m_directories.end(),
                  [](const PendingDirectory& x, const PendingDirectory& y) {
                      return joined(x.path) > joined(y.path);
                  });
        for (const PendingDirectory& d : m_directories) {
            auto dir = open_directory(d.path, d.path.size(), joined(d.path));
            if (!dir) return tl::unexpected(dir.error());
            // The owner keeps full access, so the updater can always list and remove what it made.
            ::fchmod(dir->get(), (d.mode & 0777) | 0700);
            struct timespec times[2] = {{0, UTIME_OMIT}, {d.mtime, d.mtime_ns}};
            ::futimens(dir->get(), times);
        }
        return {};
    }

private:
    tl::expected<Fd, std::string> fail_errno(const std::string& name) {
        int error = errno;
        if (error == ELOOP || error == EXDEV)
            return tl::unexpected(fmt::format("`{}` would be written through a link", name));
        return tl::unexpected(fmt::format("`{}`: {}", name, std::strerror(error)));
    }

    // The directory of the first `depth` components, made where missing.
    tl::expected<Fd, std::string> open_directory(const Components& path, size_t depth,
                                                 const std::string& name, bool create = true) {
        Fd current(::fcntl(m_root, F_DUPFD_CLOEXEC, 0));
        if (!current) return fail_errno(name);
        for (size_t i = 0; i < depth; ++i) {
            const char* c = path[i].c_str();
            int fd = open_beneath(current.get(), c, O_RDONLY | O_DIRECTORY);
            if (fd < 0 && errno == ENOENT && create) {
                if (::mkdirat(current.get(), c, 0700) != 0 && errno != EEXIST) return fail_errno(name);
                fd = open_beneath(current.get(), c, O_RDONLY | O_DIRECTORY);
            }
            if (fd < 0) {
                int error = errno;
                struct stat st {};
                if (::fstatat(current.get(), c, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                    return tl::unexpected(fmt::format("`{}` would be written through a link", name));
                }
                errno = error;
                return fail_errno(name);
            }
            current = Fd(fd);
        }
        return current;
    }

    // Makes room for a new entry: whatever file or link had the name goes.
    tl::expected<void, std::string> clear(int dir, const std::string& leaf, const std::string& name) {
        if (::unlinkat(dir, leaf.c_str(), 0) != 0 && errno != ENOENT) {
            return tl::unexpected(fmt::format("`{}`: {}", name, std::strerror(errno)));
        }
        return {};
    }

    tl::expected<void, std::string> file(struct archive* a, struct archive_entry* e, const Components& path,
                                         const std::string& name) {
        // A size the header declares past the bound is refused before anything is written; the bytes
        // that do arrive are counted again below, whatever the header said.
        la_int64_t declared = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
        if (declared < 0 || uint64_t(declared) > UNPACK_BYTE_LIMIT - std::min(m_bytes, UNPACK_BYTE_LIMIT)) {
            return tl::unexpected(fmt::format("more than {} bytes unpacked", UNPACK_BYTE_LIMIT));
        }
        auto dir = open_directory(path, path.size() - 1, name);
        if (!dir) return tl::unexpected(dir.error());
        if (auto ok = clear(dir->get(), path.back(), name); !ok) return ok;
        Fd out(open_beneath(dir->get(), path.back().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        if (!out) return tl::unexpected(fail_errno(name).error());
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            int r = archive_read_data_block(a, &block, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r < ARCHIVE_WARN)
                return tl::unexpected(fmt::format("`{}`: {}", name, archive_complaint(a, "its data cannot be read")));
            m_bytes += size;
            if (m_bytes > UNPACK_BYTE_LIMIT || offset < 0 || uint64_t(offset) + size > UNPACK_BYTE_LIMIT) {
                return tl::unexpected(fmt::format("more than {} bytes unpacked", UNPACK_BYTE_LIMIT));
            }
            const char* p = static_cast<const char*>(block);
            size_t left = size;
            off_t at = static_cast<off_t>(offset);
            while (left > 0) {
                ssize_t n = ::pwrite(out.get(), p, left, at);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return tl::unexpected(fmt::format("`{}`: {}", name, std::strerror(errno)));
                }
                p += n;
                at += n;
                left -= static_cast<size_t>(n);
            }
        }
        // A file whose last part is a hole still has its full length.
        la_int64_t length = archive_entry_size(e);
        if (archive_entry_size_is_set(e) && length > 0 && uint64_t(length) <= UNPACK_BYTE_LIMIT) {
            struct stat st {};
            if (::fstat(out.get(), &st) == 0 && st.st_size < length)
                ::ftruncate(out.get(), static_cast<off_t>(length));
        }
        ::fchmod(out.get(), archive_entry_perm(e) & 0777);
        struct timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
        ::futimens(out.get(), times);
        return {};
    }

    // A link may only point within its own top-level directory (the app): relative, with every ".."
    // first (so it climbs only through real directories this unpacking made) and not above that
    // directory.
    tl::expected<void, std::string> symbolic_link(struct archive_entry* e, const Components& path,
                                                  const std::string& name) {
        const char* target_text = archive_entry_symlink(e);
        std::string_view target = target_text ? target_text : "";
        if (target.empty()) return tl::unexpected(fmt::format("`{}` links to nothing", name));
        if (target.front() == '/') return tl::unexpected(fmt::format("`{}` links to an absolute path", name));
        Components resolved(path.begin(), path.end() - 1);
        bool named = false;
        for (const std::string& c : split(target)) {
            if (c.empty() || c == ".") continue;
            if (c == "..") {
                if (named || resolved.size() <= 1)
                    return tl::unexpected(fmt::format("`{}` links outside the app", name));
                resolved.pop_back();
                continue;
            }
            named = true;
            resolved.push_back(c);
        }
        if (resolved.empty() || resolved.front() != path.front()) {
            return tl::unexpected(fmt::format("`{}` links outside the app", name));
        }
        auto dir = open_directory(path, path.size() - 1, name);
        if (!dir) return tl::unexpected(dir.error());
        if (auto ok = clear(dir->get(), path.back(), name); !ok) return ok;
        if (::symlinkat(target_text, dir->get(), path.back().c_str()) != 0) {
            return tl::unexpected(fmt::format("`{}`: {}", name, std::strerror(errno)));
        }
        return {};
    }

    tl::expected<void, std::string> hard_link(const Components& path, const std::string& name,
                                              std::string_view target_text) {
        if (target_text.starts_with("/"))
            return tl::unexpected(fmt::format("`{}` links to an absolute path", name));
        Components target;
        for (std::string& c : split(target_text)) {
            if (c.empty() || c == ".") continue;
            if (c == "..") return tl::unexpected(fmt::format("`{}` links outside the app", name));
            target.push_back(std::move(c));
        }
        if (target.size() < 2 || target.front() != path.front())
            return tl::unexpected(fmt::format("`{}` links outside the app", name));
        auto from = open_directory(target, target.size() - 1, name, false);
        if (!from) return tl::unexpected(from.error());
        auto dir = open_directory(path, path.size() - 1, name);
        if (!dir) return tl::unexpected(dir.error());
        if (auto ok = clear(dir->get(), path.back(), name); !ok) return ok;
        if (::linkat(from->get(), target.back().c_str(), dir->get(), path.back().c_str(), 0) != 0) {
            return tl::unexpected(fmt::format("`{}`: {}", name, std::strerror(errno)));
        }
        return {};
    }

    int m_root;
    uint64_t m_entries = 0;
    uint64_t m_bytes = 0;
    std::vector<PendingDirectory> m_directories;
};

struct ArchiveCloser {
    void operator()(struct archive* a) const { archive_read_free(a); }
};

}  // namespace

tl::expected<void, std::string> unpack(const std::filesystem::path& archive_path, ArchiveKind kind,
                                       const std::filesystem::path& dir) {
    Fd archive(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!archive) return tl::unexpected(fmt::format("{}: {}", archive_path.string(), std::strerror(errno)));
    return unpack(archive.get(), kind, dir);
}

tl::expected<void, std::string> unpack(int archive_fd, ArchiveKind kind, const std::filesystem::path& dir) {
    Fd root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return tl::unexpected(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
    std::unique_ptr<struct archive, ArchiveCloser> a(archive_read_new());
    if (kind == ArchiveKind::TarGz) {
        archive_read_support_filter_gzip(a.get());
        archive_read_support_format_tar(a.get());
        archive_read_support_format_gnutar(a.get());
    } else {
        archive_read_support_format_zip_seekable(a.get());
    }
    if (::lseek(archive_fd, 0, SEEK_SET) != 0) return tl::unexpected(std::string(std::strerror(errno)));
    if (archive_read_open_fd(a.get(), archive_fd, 65536) != ARCHIVE_OK) {
        return tl::unexpected(archive_complaint(a.get(), "cannot open the archive"));
    }
    Unpacker unpacker(root.get());
    for (;;) {
        struct archive_entry* e = nullptr;
        int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return tl::unexpected(archive_complaint(a.get(), "an entry's header cannot be read"));
        if (auto ok = unpacker.count_entry(); !ok) return ok;
        const char* raw = archive_entry_pathname_utf8(e);
        if (raw == nullptr) raw = archive_entry_pathname(e);
        if (raw == nullptr) return tl::unexpected(std::string("an entry's name cannot be read"));
        std::string_view name = raw;
        Components path;
        if (kind == ArchiveKind::TarGz) {
            // macOS metadata companions ("._name") are not part of the app.
            std::string last;
            for (std::string& c : split(name)) {
                if (!c.empty()) last = std::move(c);
            }
            if (last.starts_with("._")) continue;
            auto tar = tar_path(name);
            if (!tar) continue;
            path = std::move(*tar);
        } else {
            auto zip = zip_path(name);
            if (!zip) return tl::unexpected(zip.error());
            if (zip->empty()) continue;
            path = std::move(*zip);
        }
        if (auto ok = unpacker.entry(a.get(), e, path); !ok) return ok;
    }
    return unpacker.finish();
}

}  // namespace kiv_updater
