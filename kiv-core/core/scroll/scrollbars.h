#pragma once
// Built-in scroll bars: scroll views, lists and multi-line inputs get a bar that the engine makes
// itself, as a component instance on a node of its own. The round decides per host whether a bar
// is wanted, makes, keeps or removes it, and keeps each bar sized to its host.

#include "kiv-core/core/store/node.h"

#include <functional>
#include <memory>
#include <optional>

namespace kiv_core::element::builder {
struct ElNode;
}

namespace kiv_core::core {

class Core;

// Makes the element of a bar from (the setting's JSON, none for the default; the maker's context;
// the host's id; whether the host scrolls horizontally). No element: no bar.
using BarMaker = std::function<std::optional<element::builder::ElNode>(
    const std::optional<element::Json>& setting, const std::shared_ptr<const void>& context, uint32_t host,
    bool horizontal)>;

struct BarMakers {
    // Makes bars for the default setting, and for custom ones when no registered maker exists.
    BarMaker built_in;
    std::shared_ptr<const void> context;
    // The component library's maker, used for custom settings.
    BarMaker registered;
};

namespace scrollbars {

inline constexpr std::string_view TARGET = "kiv_core::core::scrollbars";

// Gives the core its bar makers; the scroll views, lists and inputs made afterwards are checked.
void set_makers(Core& core, BarMakers makers);
// Removes the host's bar, if it has one: its component instance and its node are released.
void release(Core& core, Key host);
// The host's bar setting changed: the host's view hears it.
void changed(Core& core, Key host);

}  // namespace scrollbars
}  // namespace kiv_core::core
