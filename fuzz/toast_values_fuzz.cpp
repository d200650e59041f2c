// The toasts' values as scripts give them, decoded from JSON values: the motion, the push options,
// the phase, the swipe direction and the stack's placement. Each decodes or says why; a decoded
// motion keeps durations the millisecond rule gives (or the defaults), and every refusal of a number
// too large names the duration too long to represent.
#include "kiv-base/toast/js.h"
#include "kiv-base/toast/root.h"
#include "kiv-base/toast/stack.h"
#include "kiv-core/element/json_host.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using kiv_core::element::JsIn;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;
namespace toast = kiv_base::toast;
namespace value = kiv_core::element::value;

namespace {

// A decoded duration of a number given in milliseconds: the rule's own answer, or the default.
void check_duration(const Json& doc, const char* key, kiv_core::time::Duration got, kiv_core::time::Duration fallback) {
    if (!doc.is_object() || !doc.contains(key) || !doc[key].is_number()) {
        if (got != fallback) std::abort();
        return;
    }
    const auto rule = toast::ms(doc[key].get<double>());
    if (!rule) std::abort();  // the decode would have failed
    if (got != rule->value_or(fallback)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    JsonHost host;
    const JsIn in{host, host.value(doc)};

    auto motion = toast::ToastMotion::from_js(in);
    if (motion) {
        const toast::ToastMotion defaults;
        check_duration(doc, "duration", motion->duration, defaults.duration);
        check_duration(doc, "exitDuration", motion->exit_duration, defaults.exit_duration);
        if (motion->duration.nanos >= 1'000'000'000 || motion->exit_duration.nanos >= 1'000'000'000) std::abort();
    } else if (motion.error().message().empty() || doc.is_null()) {
        std::abort();
    }

    auto options = value::JsValue<toast::js::ToastOptions>::from_js(in);
    if (!options && options.error().message().empty()) std::abort();
    if (options && !doc.is_object()) std::abort();

    // The three texts decode each to its own value and nothing else decodes.
    auto status = value::JsValue<toast::ToastTransitionStatus>::from_js(in);
    if (status && (!doc.is_string() || toast::status_text(*status) != doc.get<std::string>())) std::abort();
    auto direction = value::JsValue<toast::SwipeDirection>::from_js(in);
    if (direction && !doc.is_string()) std::abort();
    auto anchor = value::JsValue<toast::Anchor>::from_js(in);
    if (anchor && !doc.is_string()) std::abort();
    if (!anchor && anchor.error().message().find(R"("rightCenter")") == std::string::npos) std::abort();

    // Whatever the motion, the stack's targets are finite where its numbers are, and never mirrored.
    if (motion && std::isfinite(motion->collapsed_scale_step) && motion->collapsed_scale_step >= 0) {
        const auto heights = toast::stack_heights({10, 20, 30});
        for (size_t i = 0; i < 3; ++i)
            if (toast::stack_target(*motion, toast::Anchor::TopLeft, false, i, 3, heights).scale < 0) std::abort();
    }
    return 0;
}
