#pragma once
// Requests native code makes of the engine that take time: HTTP, image sizes, fonts, file picking,
// host calls and opening URLs. Each is a pure constructor giving the handle a task awaits and the
// `Action` to queue with `act`; the engine performs the request and delivers into the shared cell.

#include "kiv-core/element/json.h"
#include "kiv-core/element/system.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/picker/picker.h"
#include "kiv-core/platform/http.h"

#include <tl/expected.hpp>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kiv_core::element::services {

using task::Action;
using task::Answer;
using task::Context;
using task::ImageSize;

struct HttpResponse {
    platform::HttpHead head;
    std::vector<uint8_t> body;

    // Whether the status is in 200..=299.
    bool ok() const { return uint16_t(head.status - 200) < 100; }
    // The body as UTF-8, every ill-formed sequence replaced by U+FFFD.
    std::string text() const;
    bool operator==(const HttpResponse&) const = default;
};

struct FetchFailure {
    struct Network {
        std::string message;
        bool operator==(const Network&) const = default;
    };
    struct Refused {
        std::string message;
        std::string url;
        bool operator==(const Refused&) const = default;
    };
    std::variant<Network, Refused> kind;

    const std::string& message() const;
    bool operator==(const FetchFailure&) const = default;
};

using FetchResult = tl::expected<HttpResponse, FetchFailure>;

// The future of one HTTP request: a response (any status) or a failure message.
class Fetch {
public:
    explicit Fetch(Answer<FetchResult> answer) : m_answer(std::move(answer)) {}
    std::optional<tl::expected<HttpResponse, std::string>> poll(Context& cx);
    // The same answer with the failure kinds kept apart.
    task::Async<FetchResult> detailed() &&;
    const Answer<FetchResult>& answer() const { return m_answer; }

private:
    Answer<FetchResult> m_answer;
};

// The actions these requests make; the engine tells them apart with `Action::as`.
namespace action {
struct Fetch {
    std::unique_ptr<platform::HttpRequest> request;
    Answer<FetchResult> answer;
};
struct ImageSize {
    std::string src;
    Answer<tl::expected<task::ImageSize, std::string>> answer;
};
struct RegisterFont {
    std::vector<uint8_t> data;
    Answer<tl::expected<std::string, std::string>> answer;
};
struct PickFiles {
    picker::FilePickRequest request;
    Answer<std::vector<picker::PickedFile>> answer;
};
struct PickImages {
    picker::PickRequest request;
    Answer<std::vector<picker::PickedFile>> answer;
};
struct HostCall {
    std::string name;
    Json args;
    Answer<tl::expected<Json, system::JsError>> answer;
};
struct OpenUrl {
    std::string url;
    Answer<bool> answer;
};
}  // namespace action

template <typename H>
struct Request {
    H handle;
    Action action;
};

Request<Fetch> fetch(platform::HttpRequest request);
Request<Answer<tl::expected<ImageSize, std::string>>> image_size(std::string src);
Request<Answer<tl::expected<ImageSize, std::string>>> prefetch(std::string src);
Request<Answer<tl::expected<std::string, std::string>>> register_font(std::vector<uint8_t> data);
Request<Answer<std::vector<picker::PickedFile>>> pick_files(picker::FilePickRequest request);
Request<Answer<std::vector<picker::PickedFile>>> pick_images(picker::PickRequest request);
Request<Answer<tl::expected<Json, system::JsError>>> host_call(std::string name, Json args);
Request<Answer<bool>> open_url(std::string url);

// UTF-8 decoding that never fails: one U+FFFD per maximal ill-formed subpart.
std::string utf8_lossy(const uint8_t* data, size_t size);

}  // namespace kiv_core::element::services
