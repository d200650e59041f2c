#pragma once
// The single-choice picker: a trigger and a popup list of items (grouped, optionally filtered by a
// search field) from which the user chooses one value. On ordinary hosts the trigger is the
// caller's `trigger` slot, given the Select's behaviour and accessibility; on character-cell hosts
// the Select draws its own trigger with the chosen title, a clear mark and an arrow mark. The choice
// is the Select's own until the owner gives `value`, and the open flag likewise until it gives
// `open`; every change the Select wants reaches the owner first ("change", "openChange"). The
// popup's appearing and going are told by "open" and "close", a dismissal by "cancel".

#include "kiv-base/select/props.h"

#include "kiv-core/element/reactive/signal.h"

namespace kiv_base::select {

using kiv_core::element::reactive::Signal;

// How the popup is being opened, which decides its first highlight when the chosen item is not
// shown: nothing, the first enabled item, or the last.
enum class Opening : uint8_t { Plain, First, Last };

struct Select {
    using Props = SelectProps;
    using Event = SelectEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::select::Select";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::select
