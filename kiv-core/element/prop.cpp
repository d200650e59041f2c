#include "kiv-core/element/prop.h"

#include "kiv-core/log/log.h"

namespace kiv_core::element::prop {

PropError of_another_type(std::string_view name) {
    return PropError(fmt::format("`{}`: a value of another type", name));
}

void refuse_binding_for_held() {
    log::error("js", "a component's prop takes a binding only when its element is made");
}

}  // namespace kiv_core::element::prop
