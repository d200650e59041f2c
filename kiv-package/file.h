#pragma once
// Reading a whole file with a cap on its length, so a file that grew without bound cannot take the
// process's memory with it. Only a regular file is read: the last name is never followed when it is
// a symbolic link, and the open never waits, so a FIFO or a device put in a file's place is refused
// at once instead of holding the reader for good.

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kiv_package {

struct ReadFailure {
    enum class Kind : uint8_t { System, TooLarge, NotRegular };
    Kind kind = Kind::System;
    // The system's refusal, for `System`.
    std::error_code error;
    // The system's text, "the file is too large" or "not a regular file".
    std::string text() const;
};

// Opens `path` for reading without following a last symbolic link and without waiting; the
// descriptor of the regular file found there, which the caller closes.
tl::expected<int, ReadFailure> open_regular(const std::filesystem::path& path);

tl::expected<std::vector<uint8_t>, ReadFailure> read_file(const std::filesystem::path& path, uint64_t limit);

}  // namespace kiv_package
