#pragma once
// The mounted forms of a node's rarely used records that the engine itself reads: view props (for
// the hidden flag of spare cells and views hidden in text) and the native props of web views and
// videos. The property families add their settings to these records.

#include <array>
#include <cstdint>
#include <optional>

#include "kiv-core/element/shared_string.h"
#include "kiv-core/style/color.h"

namespace kiv_core::mount {

struct ViewProps {
    // Hidden without leaving the tree: spare list cells, views inside a text block, views left behind.
    bool hidden = false;
    // 0 both the view and its children take presses; 1 neither; 2 only the children; 3 only the view.
    uint8_t pointer_events = 0;
    std::optional<element::SharedString> accessibility_label;
    std::optional<element::SharedString> test_id;
    bool operator==(const ViewProps&) const = default;
};

struct NativeProps {
    bool video = false;  // else a web view
    bool incognito = false;
    bool operator==(const NativeProps&) const = default;
};

// Records the property families fill in; the engine carries them to the platform as they are.
struct InputConfig {
    bool operator==(const InputConfig&) const = default;
};
struct ScreenConfig {
    // The navigation header's background, text and border colours.
    std::array<std::optional<style::Color>, 3> header_colors;
    // The ids of the header's left, right, title and search items.
    std::array<std::optional<uint32_t>, 4> header_items;
    std::optional<element::SharedString> title;
    std::optional<element::SharedString> back_title;
    std::optional<element::SharedString> right_symbol;
    std::optional<element::SharedString> left_symbol;
    float header_offset = 0.0f;
    bool header_visible = true;
    bool large_title = false;
    bool transparent = false;
    bool hides_bottom_bar = false;
    bool back_visible = true;
    bool pop_on_swipe = true;
    bool pop_on_back_blocked = false;
    uint8_t animation = 0;
    uint8_t right_system_item = 0xFF;
    uint8_t left_system_item = 0xFF;
    bool operator==(const ScreenConfig&) const = default;
};
struct ModalConfig {
    bool operator==(const ModalConfig&) const = default;
};
struct ScrollSettings {
    bool operator==(const ScrollSettings&) const = default;
};
struct Gestures {
    bool operator==(const Gestures&) const = default;
};
struct StickyCell {
    uint32_t id = 0;
    bool operator==(const StickyCell&) const = default;
};

}  // namespace kiv_core::mount
