#include "kiv-base/text_view/view_values.h"

#include "kiv-core/element/value.h"

namespace kiv_base::text_view::view {

kiv_core::element::js::Result<kiv_core::element::js::JsOwned> TextViewMath::to_js(
    const TextViewMath& math, const kiv_core::element::js::JsHost& host) {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    kiv_core::element::js::JsOwned object = host.own(*made);
    auto tex = kiv_core::element::value::to_js(math.tex, host);
    if (!tex) return tl::make_unexpected(std::move(tex.error()));
    if (auto set = host.set_field(object.raw(), "tex", std::move(*tex).into_raw()); !set)
        return tl::make_unexpected(std::move(set.error()));
    auto display = kiv_core::element::value::to_js(math.display, host);
    if (!display) return tl::make_unexpected(std::move(display.error()));
    if (auto set = host.set_field(object.raw(), "display", std::move(*display).into_raw()); !set)
        return tl::make_unexpected(std::move(set.error()));
    return object;
}

}  // namespace kiv_base::text_view::view
