#include "kiv-core/element/builder/listener.h"

#include "kiv-core/element/reactive/runtime.h"

namespace kiv_core::element::builder {

std::optional<reactive::Owner> listener_owner() {
    if (!reactive::NativeHost::try_graph()) return std::nullopt;
    return reactive::Owner::current_or_detached();
}

}  // namespace kiv_core::element::builder
