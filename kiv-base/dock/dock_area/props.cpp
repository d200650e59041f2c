#include "kiv-base/dock/dock_area/props.h"

#include "kiv-base/lib/prop_rows.h"

namespace kiv_base::dock::dock_area {

KIV_PROPS_DEFINE(DockAreaProps, KIV_DOCK_AREA_PROPS)

}  // namespace kiv_base::dock::dock_area
