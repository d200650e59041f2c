#pragma once
// The props of an anchored popup's own box, as the hover card, the popover and the menu declare
// them (one entry each in their props lists, see `kiv-base/lib/props_list.h`): its class and style,
// and those it enters and leaves with.

#define KIV_POPUP_PART_PROPS(X)                                                                           \
    X(value, popup_class, "popupClass", std::optional<SharedString>, std::nullopt, "string")              \
    X(value, popup_style, "popupStyle", Style, Style{}, "Style")                                          \
    X(value, popup_starting_class, "popupStartingClass",                                                  \
      std::optional<SharedString>, std::nullopt, "string")                                                \
    X(value, popup_starting_style, "popupStartingStyle", Style, Style{}, "Style")                         \
    X(value, popup_ending_class, "popupEndingClass", std::optional<SharedString>, std::nullopt, "string") \
    X(value, popup_ending_style, "popupEndingStyle", Style, Style{}, "Style")
