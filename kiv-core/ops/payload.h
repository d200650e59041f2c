#pragma once
// What an event delivers: one `EventPayload`, whose form depends on the code that raised the event
// (a press, a scroll offset, a list of named values, a window change, …), and the typed records
// those forms carry. The engine and the platform build payloads; listeners read them. The large
// variant's special members live out of line so that including this header stays cheap.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kiv-core/element/json_fwd.h"

#include "kiv-core/desktop/window_state.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/picker/picker.h"

namespace kiv_core::speech {
struct SpeechEvent;
}
namespace kiv_core::element::desktop {
enum class CloseReason : uint8_t;
enum class WindowCloseCause : uint8_t;
}  // namespace kiv_core::element::desktop

namespace kiv_core::ops {

using element::SharedString;
using PagePoint = geometry::Point<geometry::Points>;
using PageSize = geometry::Size<geometry::Points>;
using PageBounds = geometry::Bounds<geometry::Points>;

// The four modifier keys an input event reports (control, alt, shift, the platform's command key).
using Modifiers = keymap::Modifiers;

// One named value of a payload. Scripts see a number that is a whole 32-bit integer as an integer.
class PayloadValue {
public:
    enum class Kind : uint8_t { Number, Bool, Text, Null, Point, Size, Bounds };

    // Null.
    PayloadValue() = default;
    static PayloadValue number(double value);
    static PayloadValue boolean(bool value);
    static PayloadValue text(std::string value);
    static PayloadValue null();
    static PayloadValue point(PagePoint value);
    // A point kept exact in doubles (a scroll offset far down a long content).
    static PayloadValue point(double x, double y);
    static PayloadValue size(PageSize value);
    static PayloadValue bounds(PageBounds value);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    // The value when it is of that kind, else none.
    std::optional<double> as_number() const;
    std::optional<bool> as_bool() const;
    const std::string* as_text() const;
    std::optional<PagePoint> as_point() const;
    // The point as it was given, in doubles.
    std::optional<geometry::Point<double>> as_exact_point() const;
    std::optional<PageSize> as_size() const;
    std::optional<PageBounds> as_bounds() const;
    bool is_null() const { return kind() == Kind::Null; }

    // The integer a script receives for this number: present when the value is a number equal to a
    // 32-bit signed integer (3.0 gives 3; 3.5, 2^31 and NaN give none).
    std::optional<int32_t> script_integer() const;

    // Kind and value; numbers compare as floats (NaN never equals).
    bool operator==(const PayloadValue&) const = default;

private:
    using Variant = std::variant<double, bool, std::string, std::monostate, geometry::Point<double>, PageSize, PageBounds>;
    explicit PayloadValue(Variant v) : m_value(std::move(v)) {}
    Variant m_value{std::monostate{}};
};

// One (name, value) pair of a named-values payload. Names are static texts from the code that
// raises the event, or texts a native host chose.
struct PayloadField {
    SharedString name;
    PayloadValue value;
    bool operator==(const PayloadField&) const = default;
};

using PayloadFields = std::vector<PayloadField>;

// Mouse buttons as the platform numbers them ("left", "right", "middle", "back", "forward").
enum class MouseButton : uint8_t { Left = 0, Right = 1, Middle = 2, Back = 3, Forward = 4 };
// The device behind a pointer event ("mouse", "pen", "touch").
enum class PointerType : uint8_t { Mouse = 0, Pen = 1, Touch = 2 };
// How wheel deltas count: precise deltas are points ("points"), coarse ones lines ("lines").
enum class DeltaMode : uint8_t { Points = 0, Lines = 1 };
// A touch report's phase ("start", "move", "end", "cancel").
enum class TouchPhase : uint8_t { Start = 0, Move = 1, End = 2, Cancel = 3 };

std::string_view mouse_button_name(MouseButton button);
std::string_view pointer_type_name(PointerType type);
std::string_view delta_mode_name(DeltaMode mode);
std::string_view touch_phase_name(TouchPhase phase);

// A press (click) on a node: where, with which modifier keys, and the click count. The default is
// what a listener receives for a payload that is no press: everything zero.
struct PressEvent {
    PagePoint position;       // in the pressed view
    PagePoint page_position;  // in the window's root view
    Modifiers modifiers;
    uint32_t click_count = 0;
    bool operator==(const PressEvent&) const = default;
};

// A mouse button change or a move: positions, modifier keys, the button held and the one that changed.
struct MouseEvent {
    PagePoint position;
    PagePoint page_position;
    Modifiers modifiers;
    std::optional<MouseButton> pressed_button;
    std::optional<MouseButton> button;
    bool operator==(const MouseEvent&) const = default;
};

// A context-menu request (also the pointer-move form): positions, modifier keys, the pointer device.
struct ContextMenuEvent {
    PagePoint position;
    PagePoint page_position;
    Modifiers modifiers;
    std::optional<PointerType> pointer_type;
    bool operator==(const ContextMenuEvent&) const = default;
};

// A scroll-wheel step. Positive deltas move toward the end of the content; never scaled.
struct WheelEvent {
    PagePoint position;
    PagePoint page_position;
    PagePoint delta;
    DeltaMode delta_mode = DeltaMode::Points;
    Modifiers modifiers;
    bool operator==(const WheelEvent&) const = default;
};

// One touch of a touch report.
struct TouchPoint {
    std::vector<uint32_t> path;  // node ids from the touched node outwards to the root
    float pageX = 0;
    float pageY = 0;
    float locationX = 0;
    float locationY = 0;
    uint32_t identifier = 0;
    uint32_t target = 0;   // the touched node
    bool changed = false;  // this touch began, moved or lifted in this report ("changedTouches")
    bool direct = false;   // a finger on a touch screen; a mouse reported as a touch leaves it clear
    bool operator==(const TouchPoint&) const = default;
};

// A touch report.
struct TouchEvent {
    std::vector<TouchPoint> touches;
    // The node the engine claimed the touch for (a native pan of its own), when it did.
    std::optional<uint32_t> claimed;
    double timestamp = 0;  // milliseconds
    TouchPhase phase = TouchPhase::Start;

    // Coalesces a newer move into this pending one, so that a touch that moved in either still
    // counts as changed; the newer positions, time and phase win, and a claim either had is kept.
    void merge_move(TouchEvent newer);
    bool operator==(const TouchEvent&) const = default;
};

// A file that came with a paste.
struct PastedFile {
    std::string name;
    std::string mime_type;
    std::vector<uint8_t> bytes;

    // A pasted image, named "image.<extension>" after the type its first bytes show (PNG when
    // nothing else matches).
    static PastedFile image(std::vector<uint8_t> bytes);
    bool operator==(const PastedFile&) const = default;
};

struct PasteEvent {
    std::string text;
    std::string html;
    std::vector<PastedFile> files;
    std::vector<std::string> uris;
    bool operator==(const PasteEvent&) const = default;
};

// A pan's report: the node's two animated pan values when it has them, the movement since the pan
// began and the velocity in points per second.
struct PanReport {
    std::optional<float> value_x;
    std::optional<float> value_y;
    PagePoint translation;
    PagePoint velocity;
    bool operator==(const PanReport&) const = default;
};

// One laid-out line of a text node.
struct TextLayoutLine {
    std::string text;
    PageBounds bounds;
    float ascender = 0;
    float descender = 0;
    float cap_height = 0;
    float x_height = 0;
    bool operator==(const TextLayoutLine&) const = default;
};

// A change of a platform window, sent to its node.
struct WindowEvent {
    // Sub-kind 0: the window's state; 1: its title-bar area (content insets); 2: a close request
    // with its reason; 3: the window closed, with its cause.
    using Change = std::variant<desktop::window_state::WindowState, geometry::Edges<geometry::Points>,
                                element::desktop::CloseReason, element::desktop::WindowCloseCause>;
    Change change;
    uint8_t sub_kind() const { return static_cast<uint8_t>(change.index()); }
    bool operator==(const WindowEvent&) const;
};

// The forms of a payload, one record each.
namespace payload {
struct Empty {
    bool operator==(const Empty&) const = default;
};
struct Value {
    PayloadValue value;
    bool operator==(const Value&) const = default;
};
struct Fields {
    PayloadFields fields;
    bool operator==(const Fields&) const = default;
};
// A node's frame (the layout payload).
struct Bounds {
    PageBounds bounds;
    bool operator==(const Bounds&) const = default;
};
// A scroll position.
struct Offset {
    PagePoint offset;
    bool operator==(const Offset&) const = default;
};
struct Size {
    PageSize size;
    bool operator==(const Size&) const = default;
};
// An image's size in pixels (a load).
struct PixelSize {
    geometry::Size<geometry::DevicePixels> size;
    bool operator==(const PixelSize&) const = default;
};
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
struct Message {
    std::string message;
    bool operator==(const Message&) const = default;
};
// A text input's text with the input's revision counter.
struct TextInput {
    std::string text;
    uint32_t revision = 0;
    bool operator==(const TextInput&) const = default;
};
struct Press {
    PressEvent event;
    bool operator==(const Press&) const = default;
};
struct Mouse {
    MouseEvent event;
    bool operator==(const Mouse&) const = default;
};
struct ContextMenu {
    ContextMenuEvent event;
    bool operator==(const ContextMenu&) const = default;
};
struct Wheel {
    WheelEvent event;
    bool operator==(const Wheel&) const = default;
};
// A pan that ended (or moved) and a pan that was cancelled carry the same fields.
struct Pan {
    PanReport pan;
    bool operator==(const Pan&) const = default;
};
struct PanCancel {
    PanReport pan;
    bool operator==(const PanCancel&) const = default;
};
struct Touch {
    TouchEvent event;
    bool operator==(const Touch&) const = default;
};
// Boxed: pastes are rare and may hold file bytes.
struct Paste {
    std::shared_ptr<const PasteEvent> event;
    bool operator==(const Paste& o) const;
};
struct FileDrag {
    std::vector<std::string> paths;
    bool operator==(const FileDrag&) const = default;
};
struct FileDrop {
    std::vector<std::string> paths;
    PagePoint page_position;
    bool operator==(const FileDrop&) const = default;
};
struct TextLayout {
    std::vector<TextLayoutLine> lines;
    bool operator==(const TextLayout&) const = default;
};
// An event of a hosted native component: its name and its data.
struct Native {
    SharedString name;
    std::shared_ptr<const kiv_core::element::Json> data;  // never null once built
    bool operator==(const Native& o) const;
};
// A host reply and other answers that arrive as JSON.
struct Json {
    std::shared_ptr<const kiv_core::element::Json> value;  // never null once built
    bool operator==(const Json& o) const;
};
// An answer that names one request or item.
struct Id {
    uint32_t id = 0;
    bool operator==(const Id&) const = default;
};
struct Pick {
    uint32_t request = 0;
    std::vector<picker::PickedFile> files;
    bool operator==(const Pick&) const = default;
};
struct FileRequest {
    uint32_t request = 0;
    std::vector<std::string> paths;
    std::optional<std::string> error;
    bool operator==(const FileRequest&) const = default;
};
struct Speech {
    uint32_t session = 0;
    std::shared_ptr<const speech::SpeechEvent> event;  // never null once built
    bool operator==(const Speech& o) const;
};
struct Window {
    WindowEvent event;
    bool operator==(const Window&) const = default;
};
}  // namespace payload

// The payload of one event. `Empty` is the first form (focus, blur, refresh).
class EventPayload {
public:
    enum class Kind : uint8_t {
        Empty,
        Value,
        Fields,
        Bounds,
        Offset,
        Size,
        PixelSize,
        Text,
        Message,
        TextInput,
        Press,
        Mouse,
        ContextMenu,
        Wheel,
        Pan,
        PanCancel,
        Touch,
        Paste,
        FileDrag,
        FileDrop,
        TextLayout,
        Native,
        Json,
        Id,
        Pick,
        FileRequest,
        Speech,
        Window,
    };
    using Variant =
        std::variant<payload::Empty, payload::Value, payload::Fields, payload::Bounds, payload::Offset,
                     payload::Size, payload::PixelSize, payload::Text, payload::Message, payload::TextInput,
                     payload::Press, payload::Mouse, payload::ContextMenu, payload::Wheel, payload::Pan,
                     payload::PanCancel, payload::Touch, payload::Paste, payload::FileDrag, payload::FileDrop,
                     payload::TextLayout, payload::Native, payload::Json, payload::Id, payload::Pick,
                     payload::FileRequest, payload::Speech, payload::Window>;

    EventPayload();
    EventPayload(Variant form);
    template <typename Form, typename = std::enable_if_t<!std::is_same_v<std::decay_t<Form>, EventPayload> &&
                                                         !std::is_same_v<std::decay_t<Form>, Variant>>>
    EventPayload(Form form) : EventPayload(Variant(std::move(form))) {}
    EventPayload(const EventPayload&);
    EventPayload(EventPayload&&) noexcept;
    EventPayload& operator=(const EventPayload&);
    EventPayload& operator=(EventPayload&&) noexcept;
    ~EventPayload();

    // Builders for the common forms.
    static EventPayload fields(PayloadFields fields);
    static EventPayload paste(PasteEvent event);
    static EventPayload native(SharedString name, const kiv_core::element::Json& data);
    static EventPayload json(const kiv_core::element::Json& value);
    static EventPayload speech(uint32_t session, const speech::SpeechEvent& event);
    // A caret move: the named value "bounds" holding the caret's rectangle in the node.
    static EventPayload caret(PageBounds bounds);

    // A paste as the text view reports it: nothing becomes an empty paste, named values their last
    // "text" and "html" texts; any other payload (a paste included) is given back unchanged.
    EventPayload into_paste() &&;

    Kind kind() const { return static_cast<Kind>(m_form.index()); }
    const Variant& form() const { return m_form; }
    Variant& form() { return m_form; }
    template <typename Form>
    const Form* get_if() const {
        return std::get_if<Form>(&m_form);
    }
    template <typename Form>
    Form* get_if() {
        return std::get_if<Form>(&m_form);
    }

    // The named values, when this is that form.
    const PayloadFields* field_list() const;
    // The value of the first pair with exactly this name (later pairs of the name are never seen),
    // or null when there is none or this is not a named-values payload.
    const PayloadValue* field(std::string_view name) const;
    // Appends one named value; turns an empty payload into named values first. Other forms are left
    // as they are and the call answers false.
    bool add_field(SharedString name, PayloadValue value);

    // Form and content; JSON by the system's strict equality, boxed records by content.
    bool operator==(const EventPayload& o) const;

private:
    Variant m_form;
};

// A short text for logs and test output: the form's name and its main content.
std::string debug_text(const EventPayload& payload);
std::string debug_text(const PayloadValue& value);
void PrintTo(const EventPayload& payload, std::ostream* os);
void PrintTo(const PayloadValue& value, std::ostream* os);

}  // namespace kiv_core::ops
