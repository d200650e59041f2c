#include "kiv-core/element/asset/image_src_js.h"

#include "kiv-core/element/js.h"
#include "kiv-core/ops/image_source.h"

namespace kiv_core::element::value {

Decoded<asset::ImageSrc> JsValue<asset::ImageSrc>::from_js(JsIn v) {
    auto json = v.to_json();
    if (!json) return tl::make_unexpected(PropError(std::move(json.error())));
    auto source = ops::ImageSource::from_json(*json);
    if (!source) {
        if (json->is_string() && json->get_ref<const std::string&>().empty()) return asset::ImageSrc{};
        return tl::make_unexpected(v.expected("a URL or an imported image"));
    }
    asset::ImageSrc src;
    src.uri = source->uri;
    if (source->size) src.size = std::make_pair(source->size->width.value, source->size->height.value);
    src.scales = source->scales.bits;
    // Bytes a decoded source carries are not kept: only a blob address hands bytes over.
    if (src.uri.view().substr(0, 5) == "blob:") {
        if (auto blob = v.host.image_blob(src.uri.view())) src.data = std::move(*blob);
    }
    return src;
}

}  // namespace kiv_core::element::value
