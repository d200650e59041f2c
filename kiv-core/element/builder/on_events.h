#pragma once
// The listener-registering methods of interactive element builders (`on_press`, `on_layout`, …),
// one mixin composed by every builder that offers `Interactive`. Each method reaches the element
// description through `detail::node_of(*this)` and returns `detail::moved(*this)`, as the mixins of
// interfaces.h do.

#include "kiv-core/element/builder/interfaces.h"

namespace kiv_core::element::builder {

template <class Self>
struct OnEvents {};

}  // namespace kiv_core::element::builder
