#pragma once
// Small helpers the input module's files share.

#include "kiv-core/input/gate.h"
#include "kiv-core/ops/payload.h"
#include "kiv-host/geometry/geometry.h"
#include "kiv-platform-macos/view/kiv_view.h"

namespace kiv_platform_macos::input::detail {

inline kiv_core::ops::PagePoint page(kiv_host::geometry::Point p) {
    return {kiv_core::geometry::Points(float(p.x)), kiv_core::geometry::Points(float(p.y))};
}

// Points travel as 32-bit floats, as the engine stores them.
inline kiv_host::geometry::Point narrow(kiv_host::geometry::Point p) { return {double(float(p.x)), double(float(p.y))}; }

inline bool listens(const view::KivView& view, kiv_core::ops::EventKind kind) {
    return view.state().listeners.has(kind);
}

// The node takes presses: it listens to any of the press events.
inline bool listens_to_press(const view::KivView& view) { return kiv_core::input::has_press(view.state().listeners); }

}  // namespace kiv_platform_macos::input::detail
