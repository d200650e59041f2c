// The animation decoders over JSON text: easings, keyframe lists, keyframe timing and motion specs,
// and the composite a decoded motion becomes, in full and reduced.
#include "kiv-core/js/animation.h"

#include "kiv-core/element/json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace animation = kiv_core::js::animation;
namespace motion = kiv_core::animation::motion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = kiv_core::element::Json::parse(text, nullptr, false);
    if (value.is_discarded()) return 0;
    (void)animation::easing(value);
    (void)animation::keyframe_value(value);
    (void)animation::keyframe_list(value);
    (void)animation::keyframe_timing(value);
    if (auto spec = animation::motion_spec(value)) {
        const motion::ChannelNodes nodes{1, 2, 3, 4, 5, 6, 7, 8, 9};
        (void)spec->composite(nodes, false);
        (void)spec->composite(nodes, true);
    }
    return 0;
}
