#include "kiv-core/ops/prop_types.h"

#include "kiv-core/keymap/keymap.h"
#include "kiv-core/style/patch.h"

namespace kiv_core::ops {

bool operator==(const StyleDecls& a, const StyleDecls& b) {
    if (a.patch == b.patch) return true;
    if (!a.patch || !b.patch) return false;
    return a.patch->decls() == b.patch->decls();
}

size_t KeyBindingList::size() const { return bindings ? bindings->size() : 0; }

bool operator==(const KeyBindingList& a, const KeyBindingList& b) {
    if (a.bindings == b.bindings) return true;
    if (a.size() != b.size()) return false;
    if (a.size() == 0) return true;
    return *a.bindings == *b.bindings;
}

}  // namespace kiv_core::ops
