#pragma once
// Built-in scroll bars: scroll views, lists and multi-line inputs get a bar that the engine makes
// itself, as a component instance on a node of its own. The round decides per host whether a bar
// is wanted, makes, keeps or removes it, and keeps each bar sized to its host.

#include "kiv-core/core/store/node.h"
#include "kiv-core/element/call.h"

#include <functional>
#include <memory>
#include <optional>

namespace kiv_core::element::builder {
struct ElNode;
}
namespace kiv_core::element::component {
struct BuiltInScrollbar;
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

// A component library's or a script's bar hook: the element of one bar, or none.
using BarHook = std::optional<element::builder::ElNode> (*)(const element::component::BuiltInScrollbar& bar);

namespace scrollbars {

inline constexpr std::string_view TARGET = "kiv_core::core::scrollbars";

// Gives the core its bar makers; the scroll views, lists and inputs made afterwards are checked.
void set_makers(Core& core, BarMakers makers);
// The component library's hook: it makes the bars of hosts that bring a bar object of their own.
void use_hook(Core& core, BarHook hook);
// The hook and theme a script installed, which make the bars of hosts with the default setting;
// without a theme nothing is installed. The bars that depend on the installed pair are made again.
void install(Core& core, BarHook hook, std::optional<element::call::AnyValue> theme);
// Removes the host's bar, if it has one: its component instance and its node are released.
void release(Core& core, Key host);
// The host's bar setting changed: the host's view hears it.
void changed(Core& core, Key host);

}  // namespace scrollbars
}  // namespace kiv_core::core
