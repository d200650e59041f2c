#include "kiv-core/element/services.h"

#include "kiv-core/text/unicode.h"

#include <cstring>

namespace kiv_core::element::services {

std::string utf8_lossy(const uint8_t* s, size_t n) {
    const std::string_view text(reinterpret_cast<const char*>(s), n);
    // Documents are mostly ASCII: the leading ASCII run is copied as it is, eight bytes a test, and
    // only what follows it is read character by character. An ASCII byte never continues a
    // character, so the cut splits none.
    constexpr uint64_t high_bits = 0x8080808080808080ull;
    size_t ascii = 0;
    for (uint64_t word; ascii + sizeof word <= n; ascii += sizeof word) {
        std::memcpy(&word, s + ascii, sizeof word);
        if (word & high_bits) break;
    }
    while (ascii < n && s[ascii] < 0x80) ++ascii;
    std::string out(text.substr(0, ascii));
    if (ascii < n) out += kiv_core::text::to_valid_utf8(text.substr(ascii));
    return out;
}

std::string HttpResponse::text() const { return utf8_lossy(body.data(), body.size()); }

const std::string& FetchFailure::message() const {
    return std::visit([](const auto& k) -> const std::string& { return k.message; }, kind);
}

std::optional<tl::expected<HttpResponse, std::string>> Fetch::poll(Context& cx) {
    std::optional<FetchResult> value = m_answer.poll(cx);
    if (!value) return std::nullopt;
    if (value->has_value()) return tl::expected<HttpResponse, std::string>(std::move(**value));
    return tl::expected<HttpResponse, std::string>(tl::make_unexpected(value->error().message()));
}

namespace {
// Takes the answer by value: a coroutine runs only when first polled, after the `Fetch` may be gone.
task::Async<FetchResult> await_answer(Answer<FetchResult> answer) { co_return co_await answer; }
}  // namespace

task::Async<FetchResult> Fetch::detailed() && { return await_answer(std::move(m_answer)); }

Request<Fetch> fetch(platform::HttpRequest request) {
    Answer<FetchResult> answer;
    Action a = Action::of(action::Fetch{std::make_unique<platform::HttpRequest>(std::move(request)), answer});
    return {Fetch(std::move(answer)), std::move(a)};
}

Request<Answer<tl::expected<ImageSize, std::string>>> image_size(std::string src) {
    Answer<tl::expected<ImageSize, std::string>> answer;
    Action a = Action::of(action::ImageSize{std::move(src), answer});
    return {std::move(answer), std::move(a)};
}

Request<Answer<tl::expected<ImageSize, std::string>>> prefetch(std::string src) { return image_size(std::move(src)); }

Request<Answer<tl::expected<std::string, std::string>>> register_font(std::vector<uint8_t> data) {
    Answer<tl::expected<std::string, std::string>> answer;
    Action a = Action::of(action::RegisterFont{std::move(data), answer});
    return {std::move(answer), std::move(a)};
}

Request<Answer<std::vector<picker::PickedFile>>> pick_files(picker::FilePickRequest request) {
    Answer<std::vector<picker::PickedFile>> answer;
    Action a = Action::of(action::PickFiles{std::move(request), answer});
    return {std::move(answer), std::move(a)};
}

Request<Answer<std::vector<picker::PickedFile>>> pick_images(picker::PickRequest request) {
    Answer<std::vector<picker::PickedFile>> answer;
    Action a = Action::of(action::PickImages{std::move(request), answer});
    return {std::move(answer), std::move(a)};
}

Request<Answer<tl::expected<Json, system::JsError>>> host_call(std::string name, Json args) {
    Answer<tl::expected<Json, system::JsError>> answer;
    Action a = Action::of(action::HostCall{std::move(name), std::move(args), answer});
    return {std::move(answer), std::move(a)};
}

Request<Answer<bool>> open_url(std::string url) {
    Answer<bool> answer;
    Action a = Action::of(action::OpenUrl{std::move(url), answer});
    return {std::move(answer), std::move(a)};
}

}  // namespace kiv_core::element::services
