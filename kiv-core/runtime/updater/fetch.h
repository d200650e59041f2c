#pragma once
// Fetching a small document (the update manifest or its signature) whole through the updater host.

#include <tl/expected.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace kiv_core::runtime::updater {
class UpdaterHost;
}

namespace kiv_core::runtime::updater::native {

// Most bytes of a body `get_all` keeps (a body of exactly this many is read).
inline constexpr uint64_t GET_ALL_LIMIT = 1'048'576;

// The whole body of `url`; on any failure the text is the URL, ": " and the reason. Blocks the
// calling worker thread.
tl::expected<std::vector<uint8_t>, std::string> get_all(UpdaterHost& host, const std::string& url);

}  // namespace kiv_core::runtime::updater::native
