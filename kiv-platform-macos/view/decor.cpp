#include "kiv-platform-macos/view/decor.h"

#include "kiv-platform-macos/decor/decor.h"
#include "kiv-platform-macos/image/image_view.h"
#include "kiv-platform-macos/view/kiv_view.h"

namespace kiv_platform_macos::view {

bool clips(const KivView& view) {
    switch (view.kind()) {
    case ViewKind::Image:
    case ViewKind::Scroll:
    case ViewKind::Input:
    case ViewKind::Stack: return true;
    default: return view.id() == 1 || view.state().style->overflow != 0;
    }
}

void apply_decoration(KivView& view) {
    decor::apply(view);
    // An image view starts its owed load once its frame gives it a size, or looks for a sharper picture.
    if (view.kind() == ViewKind::Image) image::resume(view);
}

}  // namespace kiv_platform_macos::view
