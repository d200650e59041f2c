#include "kiv-base/lib/input_part_style.h"

namespace kiv_core::element::value {

Decoded<kiv_base::InputPartStyle> JsValue<kiv_base::InputPartStyle>::from_js(JsIn v) {
    auto style = builder::style_from_js(v);
    if (!style) return tl::make_unexpected(std::move(style.error()));
    return kiv_base::InputPartStyle{std::move(*style)};
}

}  // namespace kiv_core::element::value
