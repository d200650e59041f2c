#include "kiv-core/runtime/device/device.h"

#include "kiv-core/access/url.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/system.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/element/thrown.h"
#include "kiv-core/element/value.h"
#include "kiv-core/open_url/open_url.h"

#include <string>

namespace kiv_core::runtime::device {

namespace {

namespace module = element::module;
namespace task = element::task;
using element::Thrown;
using element::js::JsHost;
using element::system::JsError;
using element::system::Later;
using Opened = tl::expected<OpenUrlResult, JsError>;

tl::expected<module::Starter, Thrown> open_url_call(const JsHost& host) {
    auto url = element::class_::arg<std::string>(host, 0, "openUrl", "url");
    if (!url) return tl::unexpected(std::move(url.error()));
    return element::system::start_result(Device::open_url(*url, host.system()));
}

constexpr module::ArgDecl URL_ARG[] = {{"url"}};

}  // namespace

tl::expected<Later<OpenUrlResult>, JsError> Device::open_url(std::string_view url,
                                                             const element::system::System& system) {
    if (auto checked = open_url::check_url(url); !checked) return tl::unexpected(JsError::error(checked.error()));
    if (!access::allows_open_url(*system.access, url)) return tl::unexpected(open_url::not_granted(url));
    // The engine checks the request again and asks the platform; whatever stops it there answers
    // false, so the promise never rejects from here on.
    return Later<OpenUrlResult>(task::poll_fn<Opened>(
        [url = std::string(url), answer = std::optional<task::Answer<bool>>()](task::Context& cx) mutable
        -> std::optional<Opened> {
            if (!answer) answer = element::ambient::open_url(std::move(url));
            auto ready = answer->poll(cx);
            if (!ready) return std::nullopt;
            return Opened(OpenUrlResult{*ready});
        }));
}

const module::Function Device::FUNCTIONS[1] = {
    {module::Start{open_url_call}, "openUrl",
     "Hands a URL to the system to open, and answers whether it did.", URL_ARG, nullptr, {}, module::no_type, false},
};

}  // namespace kiv_core::runtime::device

namespace kiv_core::element::value {

Result<JsOwned> JsValue<runtime::device::OpenUrlResult>::to_js(const runtime::device::OpenUrlResult& result,
                                                               const JsHost& host) {
    return JsValue<Json>::to_js(Json{{"opened", result.opened}}, host);
}

}  // namespace kiv_core::element::value
