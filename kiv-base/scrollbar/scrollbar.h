#pragma once
// The library's custom scrollbar: a bar that follows any scroll view, sizes and places its thumb
// from that view's metrics, shows and hides by its mode, fades and slides by its motion, and
// scrolls the view when its thumb is dragged or its track pressed. It sets no size, place or colour
// of its own: where it sits and how thick it is come from the class and style its element is
// given, and the thumb's look only from `thumbClass` and `thumbStyle`. In character-cell hosts it
// is an empty placeholder.

#include "kiv-base/scrollbar/props.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"

#include <cstdint>
#include <string_view>

namespace kiv_base::scrollbar {

struct Scrollbar {
    using Props = ScrollbarProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::scrollbar::Scrollbar";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::scrollbar
