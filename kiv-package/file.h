#pragma once
// Reading a whole file with a cap on its length, so a file that grew without bound cannot take the
// process's memory with it.

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kiv_package {

struct ReadFailure {
    // Set when the system refused; otherwise the file was longer than the cap.
    std::error_code error;
    std::string text() const;
};

tl::expected<std::vector<uint8_t>, ReadFailure> read_file(const std::filesystem::path& path, uint64_t limit);

}  // namespace kiv_package
