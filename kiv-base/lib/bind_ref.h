#pragma once
// Ties an element to a reference a component keeps, so that once the element is placed the
// reference reaches its node (for focus, scrolling, measuring and the like).

namespace kiv_core::element::builder {
struct ElNode;
}
namespace kiv_core::element::element_ref {
class ElementRef;
}

namespace kiv_base {

// Nothing changes when the reference's owner is gone.
void bind_ref(kiv_core::element::builder::ElNode& element,
              const kiv_core::element::element_ref::ElementRef& ref);

}  // namespace kiv_base
