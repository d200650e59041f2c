#pragma once
// HTTP records shared by the fetch service, the engine's network pump and the platform network.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::optional<std::vector<uint8_t>> body;
    // Whether redirects are followed by the network layer.
    bool follow_redirects = true;

    // A "GET" of `url` with no headers and no body.
    static HttpRequest from(std::string_view url) {
        HttpRequest r;
        r.url = std::string(url);
        return r;
    }
    bool operator==(const HttpRequest&) const = default;
};

// The head of a response; status 0 until a head arrives.
struct HttpHead {
    std::string status_text;
    std::string url;
    Headers headers;
    uint16_t status = 0;
    bool redirected = false;
    bool operator==(const HttpHead&) const = default;
};

// A report of a running request.
struct FetchEvent {
    struct Head {
        HttpHead head;
    };
    struct Data {
        std::vector<uint8_t> bytes;
    };
    struct Done {};
    struct Failed {
        std::string message;
    };
    struct Nothing {};
    std::variant<Head, Data, Done, Failed, Nothing> kind;
};

}  // namespace kiv_core::platform
