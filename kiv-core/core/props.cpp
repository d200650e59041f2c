// Setting one property on a node.

#include "kiv-core/core/core.h"

#include "kiv-core/ops/prop.h"

namespace kiv_core::core {

ApplyResult Core::set_prop(uint32_t id, const ops::Prop& prop) {
    auto found = key(id);
    if (!found) return tl::unexpected(found.error());
    (void)prop;
    return {};
}

}  // namespace kiv_core::core
