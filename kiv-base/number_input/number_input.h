#pragma once
// The number field: a one-line text input holding a number as text, with a decrement and an
// increment button (on either side, or together after the field with `controlsRight`), a prefix
// and a suffix. What typing, stepping and committing do is its controller's (controller.h); the field
// adds the keys while it has focus (up and down step, page up and page down step ten times), the
// buttons' presses, the "increment" and "decrement" actions of assistive technology, and "focus",
// "blur" and "submit". It brings no look of its own beyond what its class and style props give.

#include "kiv-base/number_input/props.h"

#include "kiv-core/element/builder/el_node.h"

#include <cstdint>
#include <string_view>

namespace kiv_base::number_input {

struct NumberInput {
    using Props = NumberInputProps;
    using Event = NumberInputEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::number_input::NumberInput";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::number_input
