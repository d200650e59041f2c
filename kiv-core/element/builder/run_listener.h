#pragma once
// Calling an element's listener the way the engine does: under the owner that was current when the
// listener was made, so that signals, effects and tasks the handler creates belong to it. The
// previous owner comes back however the handler ends.

#include "kiv-core/element/builder/listener.h"

namespace kiv_core::element::builder {

template <typename T>
void run_listener(const Listener<T>& listener, const T& value) {
    // A copy: the handler may drop the listener it was called through.
    if (const std::optional<reactive::Owner> owner = listener.owner()) {
        owner->scope([&] { listener(value); });
    } else {
        listener(value);
    }
}

}  // namespace kiv_core::element::builder
