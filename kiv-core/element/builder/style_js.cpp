#include "kiv-core/element/builder/style_js.h"

namespace kiv_core::element::builder {

value::Decoded<Style> style_from_js(JsIn value) {
    if (value.is_nullish()) return Style{};
    auto patch = value.host.style(value.raw);
    if (!patch) return tl::make_unexpected(value::PropError(std::move(patch.error())));
    Style out;
    out.patch = std::move(*patch);
    return out;
}

}  // namespace kiv_core::element::builder
