#include "kiv-base/lib/bind_ref.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/element_ref.h"

namespace kiv_base {

void bind_ref(kiv_core::element::builder::ElNode& element,
              const kiv_core::element::element_ref::ElementRef& ref) {
    if (auto target = ref.target()) element.attrs.mut().target = *target;
}

}  // namespace kiv_base
