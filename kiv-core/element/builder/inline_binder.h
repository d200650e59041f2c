#pragma once
// The attribute binder of a bound inline style. An element whose only bound attribute is its inline
// style read through a getter changes nothing else when the getter's value changes, so the engine
// follows such an element by the patch alone instead of building its whole attribute record anew.

#include "kiv-core/element/builder/style.h"

namespace kiv_core::element::builder {

// Sets the inline style to the patch of each read and nothing else.
struct InlineStyleBinder {
    StyleGetter getter;
    void operator()(Attrs& a) const;
};

// Attaches an inline style read through `getter` as `apply_bound_style` does with the inline
// style's setter, its binder an `InlineStyleBinder`.
void apply_bound_inline_style(ElNode& element, StyleGetter getter, bool always_bound = false);

}  // namespace kiv_core::element::builder
