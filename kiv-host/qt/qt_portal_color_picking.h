#pragma once
// Whether the desktop can pick a colour from the screen: the desktop portal's Screenshot interface
// offers PickColor from its version 2 on, so a sampler is shown only where the portal answers a
// version of at least 2. The portal is asked once, when the sampler is made; until it answers, and
// without a bus or a portal, there is nothing to pick with.

#include "kiv-host/system/color_sampler.h"

#include <memory>
#include <optional>
#include <string>

namespace kiv_host::qt {

// `sampler` shown only while the portal on the bus at `bus_address` (empty: the session bus) says it
// can pick colours; otherwise a pick is answered at once without a colour.
std::unique_ptr<system::ColorSampler> portal_checked_sampler(std::unique_ptr<system::ColorSampler> sampler,
                                                             const std::string& bus_address = {});

// What the portal's Screenshot "version" means for picking: PickColor came with version 2.
bool portal_can_pick(std::optional<uint32_t> screenshot_version);

}  // namespace kiv_host::qt
