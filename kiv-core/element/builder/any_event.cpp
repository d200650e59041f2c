#include "kiv-core/element/builder/any_event.h"

#include "kiv-core/element/js.h"

namespace kiv_core::element::builder {

tl::expected<js::JsOwned, std::string> AnyEvent::data_js(const js::JsHost& host) const {
    return host.own(host.undefined());
}

}  // namespace kiv_core::element::builder
