#include "kiv-js/protocol/host.h"

#include "kiv-core/js/animation/decode.h"
#include "kiv-core/ops/decode.h"
#include "kiv-js/classes/call_host.h"
#include "kiv-js/protocol/animation_input.h"

namespace kiv_js::protocol {

namespace decode = kiv_core::js::animation::decode;


Result<std::optional<kiv_core::animation::ops::Easing>> decode_easing(JSContext* ctx, JSValueConst value, uint32_t& budget) {
    return decode_host(ctx, value, budget, [](const Js& in) { return decode::easing(AnimationInput(in)); });
}

Result<std::optional<kiv_core::animation::motion::MotionSpec>> decode_motion_spec(JSContext* ctx, JSValueConst value,
                                                                                 uint32_t& budget) {
    return decode_host(ctx, value, budget, [](const Js& in) { return decode::motion_spec(AnimationInput(in)); });
}

Result<std::optional<kiv_core::ops::RevealOptions>> decode_reveal_options(JSContext* ctx, JSValueConst value,
                                                                         uint32_t& budget) {
    // The core's decoder reads through the value host; the entries it reads are charged to the
    // caller's budget like array items.
    classes::CallHost host(ctx);
    std::optional<kiv_core::ops::RevealOptions> options =
        kiv_core::ops::decode_reveal_options(kiv_core::element::js::JsIn{host, classes::raw_of(value)});
    const uint64_t read = host.entries();
    budget = read >= budget ? 0 : budget - uint32_t(read);
    if (host.thrown()) return web::js::thrown();
    return options;
}

Result<kiv_core::animation::ops::Composite> decode_keyframes(JSContext* ctx, JSValueConst value, uint32_t node, uint32_t& budget) {
    return decode_host(ctx, value, budget, [node](const Js& in) {
        const AnimationInput input(in);
        std::vector<kiv_core::animation::motion::Keyframe> list;
        if (auto frames = input.field("keyframes")) list = decode::keyframe_list(*frames);
        return kiv_core::animation::motion::keyframes(node, list, decode::keyframe_timing(input));
    });
}

}  // namespace kiv_js::protocol
