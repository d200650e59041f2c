#pragma once
// The displays: their frames in desktop coordinates (points, origin at the top-left of the primary
// display, y down), what identifies each monitor across restarts, and a notification when they change.

#include "kiv-host/geometry/geometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiv_host::window {

struct Screen {
    uint32_t number = 0;  // the display number, stable while the display stays connected; 0 when none
    std::string name;     // localised name
    geometry::Rect frame;
    geometry::Rect visible_frame;  // without panels and docks
    double scale = 1;              // backing pixels per point
    double refresh_rate = 0;       // maximum frames per second; 0 when the display reports none
    // From the monitor's EDID where the system exposes it, else 0.
    uint32_t vendor = 0;
    uint32_t model = 0;
    uint32_t serial = 0;
    uint32_t unit = 0;  // the display's unit number, telling identical monitors apart
    bool operator==(const Screen&) const = default;
};

class Screens {
public:
    virtual ~Screens() = default;
    // Every screen, the primary first; empty when there is no display at all.
    virtual std::vector<Screen> screens() const = 0;
    // Called on the main thread after screens were added, removed or changed. One observer; a new one
    // replaces the old.
    virtual void on_change(std::function<void()> observer) = 0;
};

}  // namespace kiv_host::window
