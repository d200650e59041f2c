#pragma once
// The core's generic decoders run over a script value: a fresh `Reads` with the caller's remaining
// item budget, the decoder over a `Js` view, the budget handed back, then a failure recorded while
// reading becomes the result's error (the script sees the same exception).

#include "kiv-core/animation/motion.h"
#include "kiv-core/animation/ops.h"
#include "kiv-core/ops/values.h"
#include "kiv-js/protocol/read.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace kiv_js::protocol {

template <class Decoder>
auto decode_host(JSContext* ctx, JSValueConst value, uint32_t& budget, Decoder&& decoder)
    -> Result<std::invoke_result_t<Decoder, const Js&>> {
    Reads reads(ctx, budget);
    const Js in = Js::borrow(reads, value);
    auto output = std::forward<Decoder>(decoder)(in);
    budget = reads.budget();
    if (auto checked = reads.checked(); !checked) return tl::unexpected(checked.error());
    return output;
}

// The instances the animation decoders use.
Result<std::optional<kiv_core::animation::ops::Easing>> decode_easing(JSContext* ctx, JSValueConst value, uint32_t& budget);
Result<std::optional<kiv_core::animation::motion::MotionSpec>> decode_motion_spec(JSContext* ctx, JSValueConst value,
                                                                                 uint32_t& budget);
// The options of the `reveal` command, read through the value host: absent when the value is none;
// a read that threw is the error, with the exception pending.
Result<std::optional<kiv_core::ops::RevealOptions>> decode_reveal_options(JSContext* ctx, JSValueConst value,
                                                                         uint32_t& budget);
// The "keyframes" list and the timing of `value`, as the composite that plays them on `node`.
Result<kiv_core::animation::ops::Composite> decode_keyframes(JSContext* ctx, JSValueConst value, uint32_t node, uint32_t& budget);

}  // namespace kiv_js::protocol
