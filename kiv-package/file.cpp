#include "kiv-package/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kiv_package {

std::string ReadFailure::text() const {
    if (error) return error.message();
    return "the file is too large";
}

tl::expected<std::vector<uint8_t>, ReadFailure> read_file(const std::filesystem::path& path, uint64_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return tl::unexpected(ReadFailure{std::error_code(errno, std::system_category())});
    std::vector<uint8_t> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit)));
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto error = std::error_code(errno, std::system_category());
            ::close(fd);
            return tl::unexpected(ReadFailure{error});
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > limit) {
            ::close(fd);
            return tl::unexpected(ReadFailure{});
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}

}  // namespace kiv_package
