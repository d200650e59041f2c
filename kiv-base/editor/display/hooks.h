#pragma once
// What lies under a point of the text: the hit test that turns a rows-box point into an offset
// (and whether the point is over a character), UTF-16 offsets for scripts, the diagnostics at an
// offset, and the payloads of the editor's "hover" and "textPress" events and of its bounds.

#include "kiv-base/editor/data.h"

#include "kiv-core/element/json.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kiv_base::editor::state {
class State;
}
namespace kiv_base::editor::buffer {
class Buffer;
}

namespace kiv_base::editor::hooks {

// The modifier keys held.
struct Modifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool platform = false;
    bool operator==(const Modifiers&) const = default;
};

// A rectangle in points: origin and size.
struct Bounds {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const Bounds&) const = default;
};

struct EditorBounds {
    Bounds bounds;
    Bounds page_bounds;
    bool operator==(const EditorBounds&) const = default;
};

struct EditorHoverEvent {
    data::EditorPosition position;
    uint32_t offset = 0;
    data::EditorRange range;
    float page_x = 0;
    float page_y = 0;
    Bounds page_bounds;
    Modifiers modifiers;
    std::vector<data::EditorDiagnostic> diagnostics;
};

struct EditorTextPressEvent {
    data::EditorPosition position;
    uint32_t offset = 0;
    data::EditorRange range;
    float page_x = 0;
    float page_y = 0;
    Modifiers modifiers;
    uint32_t clicks = 1;
};

// The offset under a rows-box point and whether the point lies over a character.
std::pair<uint64_t, bool> hit(const state::State& st, float x, float y);
// UTF-16 code units before an offset (clipped to the text), saturated to 32 bits.
uint32_t utf16_offset(const buffer::Buffer& b, uint64_t offset);
// Copies of the diagnostics whose marks cover an offset, in mark order.
std::vector<data::EditorDiagnostic> diagnostics_at(const state::State& st, uint64_t offset);
// The range a hover or a press names at a hit offset: its word, else the one character there.
std::pair<uint64_t, uint64_t> hit_range(const state::State& st, uint64_t offset);

// Script forms, without the diagnostics (they are set by the event's payload builder).
kiv_core::element::Json modifiers_json(const Modifiers& m);
kiv_core::element::Json bounds_json(const Bounds& b);
kiv_core::element::Json editor_bounds_json(const EditorBounds& b);
kiv_core::element::Json text_press_json(const EditorTextPressEvent& e);
kiv_core::element::Json hover_json(const EditorHoverEvent& e);

}  // namespace kiv_base::editor::hooks
