#pragma once
// The application's own files, addressed by `asset:` URLs, and the task recorded for a request that
// reads one.

#include "kiv-engine/net/network.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_engine {

// The platform's reader of the application's files. Thread-safe; `read` blocks.
class Assets {
public:
    virtual ~Assets();
    // The bytes of the asset named by an `asset:` URL without its query, or why it cannot be read.
    virtual tl::expected<std::vector<uint8_t>, std::string> read(std::string_view url) = 0;
    // Another URL the asset can be fetched from, when the reader knows one.
    virtual std::optional<std::string> url(std::string_view path) = 0;
    // Where the reader reads from.
    virtual std::string base() = 0;
};

// The task of an asset request while its read runs: the read cannot be steered, so every operation
// does nothing (a stale result is dropped by its sequence number instead).
class AssetTask final : public FetchTask {
public:
    void send(std::vector<uint8_t> bytes) override;
    void finish() override;
    void pause(bool paused) override;
    void cancel() override;
};

// The URL up to its first "?": the file an asset URL names.
std::string_view asset_file(std::string_view url);

// Whether `url` is an `asset:` URL (the scheme in any ASCII case).
bool is_asset_url(std::string_view url);

// The form an asset URL is read under: the scheme in lower case and no fragment.
std::string normalized_asset_url(std::string_view url);

}  // namespace kiv_engine
