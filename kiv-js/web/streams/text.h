#pragma once
// TextEncoderStream and TextDecoderStream: transform streams over the text codecs.

#include "kiv-js/web/streams/mod.h"

#include <span>

namespace kiv_js::web::streams::text {

std::span<const Spec> classes();

}  // namespace kiv_js::web::streams::text
