// What gestures and scroll views feed the animator shows at once: the values bound to a pan, a pinch
// or a scroll offset follow the finger in the same frame, not at the next display-link tick.

#include "kiv-platform-macos/surface/surface.h"

namespace kiv_platform_macos::surface {

void Surface::write_gesture_values() {
    // A batch being applied writes the values itself when it ends.
    if (m_mounter_busy) return;
    write_animations();
    needs_display();
    ensure_ticking();
}

}  // namespace kiv_platform_macos::surface
