#pragma once
// The interaction states of a node, one bit each: the one definition that class conditions, the
// class environment, style-refinement variants, projected element states and the engine share.

#include <cstdint>

namespace kiv_core::classes::state {

inline constexpr uint16_t ACTIVE = 0x0001;
inline constexpr uint16_t HOVERED = 0x0002;
inline constexpr uint16_t FOCUSED = 0x0004;
inline constexpr uint16_t DISABLED = 0x0008;
inline constexpr uint16_t FOCUS_WITHIN = 0x0010;
inline constexpr uint16_t SELECTED = 0x0020;
inline constexpr uint16_t CHECKED = 0x0040;
inline constexpr uint16_t INDETERMINATE = 0x0080;
inline constexpr uint16_t EXPANDED = 0x0100;
inline constexpr uint16_t PRESSED = 0x0200;
inline constexpr uint16_t BUSY = 0x0400;
inline constexpr uint16_t FOCUS_VISIBLE = 0x0800;
inline constexpr uint16_t INVALID = 0x1000;
// The states whose change a group member or the node itself must track (not disabled, not the
// accessibility states, which arrive through props).
inline constexpr uint16_t TRACKED = 0xE817;
// What declaring a group makes its members depend on.
inline constexpr uint16_t GROUP_TRACKED = ACTIVE | HOVERED | FOCUS_WITHIN;

}  // namespace kiv_core::classes::state
