#pragma once
// Reading an image element's source from a script value: an address or an imported image (through
// the image-source grammar), the empty string for no image, and blob addresses whose bytes the
// script host holds.

#include "kiv-core/element/asset/image_src.h"
#include "kiv-core/element/value.h"

namespace kiv_core::element::value {

template <>
struct JsValue<asset::ImageSrc> {
    static Decoded<asset::ImageSrc> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
