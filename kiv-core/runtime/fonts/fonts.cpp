#include "kiv-core/runtime/fonts/fonts.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/services.h"
#include "kiv-core/element/system.h"
#include "kiv-core/element/thrown.h"

#include <fmt/format.h>

namespace kiv_core::runtime::fonts {

namespace {

namespace module = element::module;
namespace task = element::task;
namespace services = element::services;
using element::Json;
using element::Thrown;
using element::js::JsHost;
using element::js::JsKind;
using element::system::JsError;
using module::CallResult;

tl::expected<FontSource, Thrown> source_arg(const JsHost& host) {
    const element::js::JsRaw raw = host.arg(0);
    if (host.kind(raw) == JsKind::String) {
        if (auto text = host.string(raw)) return FontSource{std::move(*text)};
    } else if (auto bytes = host.bytes(raw)) {
        return FontSource{std::move(*bytes)};
    }
    return tl::unexpected(element::class_::bad_arg(
        element::value::PropError::expected_text("a URL or a Uint8Array", host.describe(raw)), "registerFont",
        "source"));
}

CallResult rejected(JsError error) { return tl::unexpected(Thrown(std::move(error))); }

// Fetches a URL source, registers the bytes and answers {"family": name}.
task::Async<CallResult> register_source(FontSource source) {
    std::vector<uint8_t> bytes;
    if (auto* url = std::get_if<std::string>(&source.form)) {
        auto request = services::fetch(platform::HttpRequest::from(std::string_view(*url)));
        element::ambient::act(std::move(request.action));
        services::FetchResult fetched = co_await std::move(request.handle).detailed();
        if (!fetched) {
            const auto& failure = fetched.error();
            if (auto* refused = std::get_if<services::FetchFailure::Refused>(&failure.kind))
                co_return rejected(JsError::access_denied(fmt::format("registerFont: {}", refused->message), "network",
                                                          refused->url));
            co_return rejected(JsError::error(fmt::format("registerFont: {}: {}", *url, failure.message())));
        }
        if (!fetched->ok())
            co_return rejected(JsError::error(fmt::format("registerFont: {}: status {}", *url, fetched->head.status)));
        bytes = std::move(fetched->body);
    } else {
        bytes = std::move(std::get<std::vector<uint8_t>>(source.form));
    }
    auto registration = services::register_font(std::move(bytes));
    element::ambient::act(std::move(registration.action));
    auto family = co_await std::move(registration.handle);
    if (!family) co_return rejected(JsError::error(fmt::format("registerFont: {}", family.error())));
    co_return CallResult(element::call::to_js_box(Json{{"family", std::move(*family)}}));
}

tl::expected<module::Starter, Thrown> register_font(const JsHost& host) {
    auto source = source_arg(host);
    if (!source) return tl::unexpected(std::move(source.error()));
    return module::Starter([source = std::move(*source)]() mutable -> task::BoxFuture<CallResult> {
        return register_source(std::move(source)).boxed();
    });
}

constexpr module::ArgDecl SOURCE[] = {{"source"}};

}  // namespace

const module::Function Fonts::FUNCTIONS[1] = {
    {module::Start{register_font}, "registerFont",
     "Registers a font file (its bytes, or a URL to fetch) and answers its family name.", SOURCE, nullptr, {},
     module::no_type, false},
};

}  // namespace kiv_core::runtime::fonts
