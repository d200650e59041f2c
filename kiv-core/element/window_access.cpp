#include "kiv-core/element/window_access.h"

#include "kiv-core/access/access.h"
#include "kiv-core/element/ambient.h"

namespace kiv_core::element::ambient {

std::shared_ptr<const access::Access> window_access() {
    std::shared_ptr<const access::Access> rules = global<WindowAccess>().get().rules;
    return rules ? rules : access::Access::all();
}

}  // namespace kiv_core::element::ambient
