#include "kiv-core/element/builder/children_prop.h"

namespace kiv_core::element::prop {

builder::ElNode into_element(const Prop<builder::Children>& children) {
    children.with_untracked([](const builder::Children&) {});
    return builder::Children::into_element();
}

}  // namespace kiv_core::element::prop
