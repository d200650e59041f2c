#include "kiv-package/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kiv_package {

namespace {

ReadFailure system_failure(int error) {
    return ReadFailure{ReadFailure::Kind::System, std::error_code(error, std::system_category())};
}

}  // namespace

std::string ReadFailure::text() const {
    switch (kind) {
    case Kind::System: return error.message();
    case Kind::TooLarge: return "the file is too large";
    case Kind::NotRegular: return "not a regular file";
    }
    return {};
}

tl::expected<int, ReadFailure> open_regular(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A symbolic link in the file's place is no regular file either.
        if (errno == ELOOP) return tl::unexpected(ReadFailure{ReadFailure::Kind::NotRegular, {}});
        return tl::unexpected(system_failure(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        return tl::unexpected(system_failure(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return tl::unexpected(ReadFailure{ReadFailure::Kind::NotRegular, {}});
    }
    return fd;
}

tl::expected<std::vector<uint8_t>, ReadFailure> read_file(const std::filesystem::path& path, uint64_t limit) {
    auto opened = open_regular(path);
    if (!opened) return tl::unexpected(opened.error());
    const int fd = *opened;
    std::vector<uint8_t> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        if (static_cast<uint64_t>(st.st_size) > limit) {
            ::close(fd);
            return tl::unexpected(ReadFailure{ReadFailure::Kind::TooLarge, {}});
        }
        out.reserve(static_cast<size_t>(st.st_size));
    }
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto failure = system_failure(errno);
            ::close(fd);
            return tl::unexpected(failure);
        }
        if (n == 0) break;
        // The file may grow while it is read: the cap holds whatever its size said.
        if (out.size() + static_cast<size_t>(n) > limit) {
            ::close(fd);
            return tl::unexpected(ReadFailure{ReadFailure::Kind::TooLarge, {}});
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}

}  // namespace kiv_package
