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

// A request body that is not known up front: the network asks for pieces with `BodyWanted` and the
// sender passes them with `FetchTask::send`, then ends the body with `FetchTask::finish`.
struct StreamedBody {
    bool operator==(const StreamedBody&) const = default;
};

// No body, the whole body, or a streamed one.
using HttpBody = std::variant<std::monostate, std::vector<uint8_t>, StreamedBody>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    HttpBody body;
    // Whether the network follows redirects itself; when clear, a redirect's own head is reported.
    bool follow_redirects = true;

    // A "GET" of `url` with no headers and no body.
    static HttpRequest from(std::string_view url) { return make("GET", url); }
    static HttpRequest from(const char* url) { return make("GET", url); }
    // The same, taking the text over as the URL.
    static HttpRequest from(std::string&& url) {
        HttpRequest r;
        r.url = std::move(url);
        return r;
    }
    // A request of `method` (ASCII letters upper-cased, every other byte as given) for `url` with no
    // headers and no body.
    static HttpRequest make(std::string_view method, std::string_view url) {
        HttpRequest r;
        r.method = std::string(method);
        for (char& c : r.method)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        r.url = std::string(url);
        return r;
    }
    bool has_body() const { return !std::holds_alternative<std::monostate>(body); }
    bool streams_body() const { return std::holds_alternative<StreamedBody>(body); }
    bool operator==(const HttpRequest&) const = default;
};

// The head of a response; status 0 until a head arrives.
struct HttpHead {
    std::string status_text;
    // The URL of the final response, falling back to the request's URL.
    std::string url;
    Headers headers;
    uint16_t status = 0;
    // The final URL differs from the requested one.
    bool redirected = false;
    bool operator==(const HttpHead&) const = default;
};

// A report of a running request. For one request: `BodyWanted` any number of times while a streamed
// body is being sent, `Head` at most once, `Chunk` zero or more times, then exactly one of `Finished`
// or `Failed`, after which nothing more.
struct FetchEvent {
    // The network can take the next piece of a streamed request body.
    struct BodyWanted {
        bool operator==(const BodyWanted&) const = default;
    };
    struct Head {
        HttpHead head;
        bool operator==(const Head&) const = default;
    };
    // A piece of the response body.
    struct Chunk {
        std::vector<uint8_t> bytes;
        bool operator==(const Chunk&) const = default;
    };
    struct Finished {
        bool operator==(const Finished&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    using Kind = std::variant<BodyWanted, Head, Chunk, Finished, Failed>;
    Kind kind;

    // Whether this report ends its request.
    bool ends() const {
        return std::holds_alternative<Finished>(kind) || std::holds_alternative<Failed>(kind);
    }
    bool operator==(const FetchEvent&) const = default;
};

// What a script queues for one of its requests; the network pump carries the operations out in order.
struct FetchOp {
    struct Start {
        HttpRequest request;
        bool operator==(const Start&) const = default;
    };
    // A piece of a streamed request body.
    struct Send {
        std::vector<uint8_t> bytes;
        bool operator==(const Send&) const = default;
    };
    // The streamed request body is complete.
    struct Finish {
        bool operator==(const Finish&) const = default;
    };
    // Pauses (true) or resumes (false) the delivery of the response.
    struct Pause {
        bool paused = false;
        bool operator==(const Pause&) const = default;
    };
    struct Cancel {
        bool operator==(const Cancel&) const = default;
    };
    using Kind = std::variant<Start, Send, Finish, Pause, Cancel>;
    // The script's number for the request.
    uint32_t number = 0;
    Kind kind;
    bool operator==(const FetchOp&) const = default;
};

}  // namespace kiv_core::platform
