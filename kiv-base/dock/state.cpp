#include "kiv-base/dock/state.h"

namespace kiv_base::dock::state {

std::string_view placement_name(DockPlacement placement) {
    switch (placement) {
        case DockPlacement::Center: return "center";
        case DockPlacement::Left: return "left";
        case DockPlacement::Bottom: return "bottom";
        case DockPlacement::Right: return "right";
    }
    return "center";
}

}  // namespace kiv_base::dock::state
