#pragma once
// Reading the engine's raw event payloads into the values listeners want: a point, a size, a scroll
// state, a text selection, an overlay placement, a key name, a composition, a press, a pan... None
// of these fails: a missing or mistyped field takes its default, and the optional results are none.
// The extractors are what typed listeners are wrapped with: one gives nothing (the listener does
// not run), a pointer into the payload, or a value built from it.

#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/payload.h"

#include "kiv-core/element/json_fwd.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kiv_core::element::events {

using ops::EventPayload;
using Point = geometry::Point<geometry::Points>;
using Size = geometry::Size<geometry::Points>;
using Rect = geometry::Bounds<geometry::Points>;
using PixelSize = geometry::Size<geometry::DevicePixels>;
using scroll::ScrollEvent;

// A value borrowed from a payload, or one built in its place (a default); always present.
template <typename T>
class Extracted {
public:
    static Extracted borrowed(const T& value) { return Extracted(&value, std::nullopt); }
    static Extracted owned(T value) { return Extracted(nullptr, std::move(value)); }
    Extracted(const Extracted& o) : m_borrowed(o.m_borrowed), m_owned(o.m_owned) {}
    Extracted& operator=(const Extracted&) = delete;

    explicit operator bool() const { return true; }
    const T& operator*() const { return m_borrowed ? *m_borrowed : *m_owned; }
    const T* operator->() const { return &**this; }
    bool is_borrowed() const { return m_borrowed != nullptr; }

private:
    Extracted(const T* b, std::optional<T> o) : m_borrowed(b), m_owned(std::move(o)) {}
    const T* m_borrowed;
    std::optional<T> m_owned;
};

// The value a listener that wants nothing receives.
using builder::Unit;

struct Composition {
    std::string text;
    bool composing = false;
    bool operator==(const Composition&) const = default;
};

enum class HintReason : uint8_t { Other, Focus, Escape, View };

struct TextSelectionEvent {
    std::string text;
    std::optional<uint32_t> start;
    std::optional<Rect> bounds;
    std::optional<Rect> page_bounds;
    // Select All chose the whole area: content the area builds later belongs to the selection too.
    bool all = false;
    bool operator==(const TextSelectionEvent&) const = default;
};

enum class Placement : uint8_t { Top, Bottom, Left, Right };

struct OverlayPosition {
    Rect bounds;
    Size available;
    Placement placement = Placement::Bottom;
    bool operator==(const OverlayPosition&) const = default;
};

struct Selection {
    uint32_t start = 0;
    uint32_t end = 0;
    bool operator==(const Selection&) const = default;
};

// An event of a hosted native view: its data (an owned copy) and its name.
struct NativeEvent {
    std::shared_ptr<const kiv_core::element::Json> value;
    SharedString name;
};

// A pan's report as listeners see it, from the pan payload or the cancelled-pan payload.
struct PanValue {
    std::optional<float> x;
    std::optional<float> y;
    bool operator==(const PanValue&) const = default;
};
struct PanEvent {
    PanValue value;     // the element's animated pan values
    Point translation;  // pointer position now minus where the pan began
    Point velocity;     // points per second
    bool cancelled = false;
    bool operator==(const PanEvent&) const = default;
};

// --- readers of the named values and the dedicated forms ---

// "pagePosition"; (0, 0) when missing.
Point page_point(const EventPayload& payload);
// The pixel-size form, or "width" and "height" rounded half away from zero and saturated.
PixelSize pixel_size(const EventPayload& payload);
Composition composition(const EventPayload& payload);
HintReason hint_reason(const EventPayload& payload);
TextSelectionEvent selected_text(const EventPayload& payload);
// None unless the first "placement" is a text.
std::optional<OverlayPosition> overlay_position(const EventPayload& payload);
// The first field of that name when it holds a text; none otherwise (no later field is tried).
const std::string* key(const EventPayload& payload);
const std::string* action(const EventPayload& payload);
// The message form, or the "message" field.
const std::string* message(const EventPayload& payload);
// The offset form, or the "offset" point; (0, 0) when missing.
Point offset(const EventPayload& payload);
ScrollEvent scroll(const EventPayload& payload);
Selection selection(const EventPayload& payload);
// The mouse or press form's value, else a default one.
Extracted<ops::MouseEvent> mouse(const EventPayload& payload);
Extracted<ops::PressEvent> press(const EventPayload& payload);
std::optional<NativeEvent> native(const EventPayload& payload);

// --- extractors of the dedicated forms ---

// Always something: listeners that want nothing run on every payload.
std::optional<Unit> unit(const EventPayload& payload);
std::optional<Rect> layout(const EventPayload& payload);
// The text payload's string (also a text input's text).
const std::string* text(const EventPayload& payload);
const ops::PasteEvent* paste(const EventPayload& payload);
const ops::TouchEvent* touch(const EventPayload& payload);
const ops::WheelEvent* wheel(const EventPayload& payload);
const ops::ContextMenuEvent* context_menu(const EventPayload& payload);
std::optional<PanEvent> pan(const EventPayload& payload);

// An extractor in the form a listener is wrapped with: a function of the raw payload.
template <typename X>
auto typed(X extractor) {
    return [extractor = std::move(extractor)](const EventPayload& payload) { return extractor(payload); };
}

}  // namespace kiv_core::element::events
