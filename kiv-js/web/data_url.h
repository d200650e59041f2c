#pragma once
// The body and media type a "data:" URL carries, as fetch answers such a URL without the network.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_js::web::fetch {

struct DataUrl {
    std::vector<uint8_t> body;
    std::string mime_type;
};

// The body and media type of a "data:" URL (the fragment dropped, "%XX" escapes decoded, a body
// marked ";base64" decoded as forgiving base64); none for a text that is no data URL or whose base64
// does not decode.
std::optional<DataUrl> data_url(std::string_view url);

}  // namespace kiv_js::web::fetch
