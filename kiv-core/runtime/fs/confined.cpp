#include "kiv-core/runtime/fs/confined.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kiv_core::runtime::fs {

void Fd::reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

std::chrono::sys_time<std::chrono::nanoseconds> time(double ms) {
    if (!(ms > 0)) ms = 0;
    const double whole = std::floor(ms / 1000.0);
    const auto seconds = std::chrono::seconds(static_cast<int64_t>(whole));
    const auto nanos = std::chrono::nanoseconds(static_cast<int64_t>(std::llround((ms - whole * 1000.0) * 1e6)));
    return std::chrono::sys_time<std::chrono::nanoseconds>(seconds + nanos);
}

double date_ms(double ms) {
    const auto since = time(ms).time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    return static_cast<double>(seconds.count()) * 1000.0 + static_cast<double>(nanos.count()) / 1e6;
}

uint64_t FileData::length() const {
    return std::visit(
        [](const auto& f) -> uint64_t {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, Text>)
                return f.text.size();
            else if constexpr (std::is_same_v<F, Bytes>)
                return f.bytes.size();
            else
                return f.length;
        },
        form);
}

}  // namespace kiv_core::runtime::fs

namespace kiv_core::runtime::fs::confined {

using element::system::IoErrorKind;

namespace {

IoError last_os_error() { return IoError::os(errno); }

IoError invalid_input() { return IoError::of_kind(IoErrorKind::InvalidInput, "invalid input parameter"); }

long open_how(int dir, const char* path, int flags, unsigned mode) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
    } while (fd < 0 && (errno == EAGAIN || errno == EINTR));
    return fd;
}

FileType type_of(uint32_t mode) {
    switch (mode & S_IFMT) {
    case S_IFLNK: return FileType::Symlink;
    case S_IFBLK: return FileType::BlockDevice;
    case S_IFCHR: return FileType::CharDevice;
    case S_IFIFO: return FileType::Fifo;
    case S_IFSOCK: return FileType::Socket;
    case S_IFDIR: return FileType::Directory;
    case S_IFREG: return FileType::Regular;
    default: return FileType::Other;
    }
}

Io<Metadata> from_statx(int dir, const char* path, int flags) {
    struct statx info {};
    if (::statx(dir, path, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return tl::unexpected(last_os_error());
    Metadata out;
    out.length = info.stx_size;
    out.mode = info.stx_mode;
    out.type = type_of(info.stx_mode);
    if (info.stx_mask & STATX_MTIME) out.modified = Timestamp{info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec};
    if (info.stx_mask & STATX_ATIME) out.accessed = Timestamp{info.stx_atime.tv_sec, info.stx_atime.tv_nsec};
    if (info.stx_mask & STATX_BTIME) out.created = Timestamp{info.stx_btime.tv_sec, info.stx_btime.tv_nsec};
    return out;
}

double millis(const std::optional<Timestamp>& at) {
    if (!at || at->seconds < 0) return 0;
    return (static_cast<double>(at->seconds) + static_cast<double>(at->nanoseconds) / 1e9) * 1000.0;
}

}  // namespace

IoError outside() { return IoError::of_kind(IoErrorKind::PermissionDenied, "a path led outside of the filesystem"); }

namespace {

// One directory of a root's path opened without following a link: a link there is ELOOP, any
// other entry that is no directory ENOTDIR.
Io<Fd> open_component(const Fd& dir, const std::string& name, int flags) {
    Fd fd(::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return tl::unexpected(last_os_error());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return tl::unexpected(last_os_error());
    if (S_ISLNK(info.st_mode)) return tl::unexpected(IoError::os(ELOOP));
    if (!S_ISDIR(info.st_mode)) return tl::unexpected(IoError::os(ENOTDIR));
    return fd;
}

}  // namespace

Io<Fd> open_root(std::string_view path) {
    if (!path.starts_with("/")) return tl::unexpected(invalid_input());
    Fd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current) return tl::unexpected(last_os_error());
    // The names between slashes; the leading root is skipped.
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view name = path.substr(start, slash - start);
        if (!name.empty()) {
            if (name == "." || name == ".." || name.find('\0') != std::string_view::npos)
                return tl::unexpected(invalid_input());
            names.emplace_back(name);
        }
        start = slash + 1;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        // The directories above a root need only search permission; the root itself is read.
        auto next = open_component(current, names[i], last ? O_RDONLY : O_PATH);
        if (!next && !last && next.error().raw_os_error() == EACCES) next = open_component(current, names[i], O_RDONLY);
        if (!next) return next;
        current = std::move(*next);
    }
    return current;
}

Io<Fd> create_root(std::string_view path) {
    if (!path.starts_with("/")) return tl::unexpected(invalid_input());
    Fd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current) return tl::unexpected(last_os_error());
    size_t start = 1;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string name(path.substr(start, slash - start));
        start = slash + 1;
        if (name.empty()) continue;
        if (name == "." || name == ".." || name.find('\0') != std::string::npos) return tl::unexpected(invalid_input());
        auto next = open_component(current, name, O_RDONLY);
        if (!next && next.error().raw_os_error() == ENOENT) {
            if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return tl::unexpected(last_os_error());
            next = open_component(current, name, O_RDONLY);
        }
        if (!next) return next;
        current = std::move(*next);
    }
    return current;
}

Io<Fd> open_beneath(const Fd& dir, std::string_view path, int flags, unsigned mode) {
    if (path.find('\0') != std::string_view::npos) return tl::unexpected(invalid_input());
    const std::string text = path.empty() ? std::string(".") : std::string(path);
    const long fd = open_how(dir.get(), text.c_str(), flags, mode);
    if (fd < 0) {
        if (errno == EXDEV) return tl::unexpected(outside());
        return tl::unexpected(last_os_error());
    }
    return Fd(static_cast<int>(fd));
}

Io<Fd> open_file(const Fd& dir, std::string_view path, bool write) {
    const int flags = write ? (O_WRONLY | O_CREAT | O_NONBLOCK) : (O_RDONLY | O_NONBLOCK);
    auto file = open_beneath(dir, path, flags, 0644);
    // A directory opened for writing is refused by the system before its type can be looked at.
    if (!file && file.error().raw_os_error() == EISDIR)
        return tl::unexpected(IoError::of_kind(IoErrorKind::IsADirectory, "not a regular file"));
    if (!file) return file;
    auto info = metadata(*file);
    if (!info) return tl::unexpected(std::move(info.error()));
    if (info->type == FileType::Regular) return file;
    if (info->type == FileType::Directory)
        return tl::unexpected(IoError::of_kind(IoErrorKind::IsADirectory, "not a regular file"));
    return tl::unexpected(IoError::of_kind(IoErrorKind::InvalidInput, "not a regular file"));
}

Io<Metadata> metadata(const Fd& file) { return from_statx(file.get(), "", AT_EMPTY_PATH); }

Io<Metadata> metadata_at(const Fd& dir, std::string_view name, bool follow) {
    if (name.find('\0') != std::string_view::npos) return tl::unexpected(invalid_input());
    if (follow) {
        // A final link is followed by the confined resolution, so it cannot lead out either.
        auto target = open_beneath(dir, name, O_PATH);
        if (!target) return tl::unexpected(std::move(target.error()));
        return metadata(*target);
    }
    const std::string text(name);
    return from_statx(dir.get(), text.c_str(), AT_SYMLINK_NOFOLLOW);
}

Stats stats(const Metadata& m) {
    Stats s;
    s.size = static_cast<double>(m.length);
    s.mtime_ms = millis(m.modified);
    s.atime_ms = millis(m.accessed);
    s.birthtime_ms = millis(m.created);
    s.mode = m.mode;
    s.is_file = m.type == FileType::Regular;
    s.is_directory = m.type == FileType::Directory;
    s.is_symbolic_link = m.type == FileType::Symlink;
    return s;
}

std::optional<std::pair<std::string, std::string>> split_last(std::string_view path) {
    while (path.size() > 1 && path.ends_with("/")) path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::string parent = slash == std::string_view::npos ? "." : std::string(path.substr(0, slash));
    if (parent.empty()) parent.push_back('/');
    return std::pair{std::move(parent), std::string(name)};
}

}  // namespace kiv_core::runtime::fs::confined
