#include "kiv-core/ops/payload.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <ostream>

#include "kiv-core/element/desktop/live_windows.h"
#include "kiv-core/element/json.h"
#include "kiv-core/log/quote.h"
#include "kiv-core/speech/speech.h"

namespace kiv_core::ops {

// PayloadValue ---------------------------------------------------------------------------------

PayloadValue PayloadValue::number(double value) {
    return PayloadValue(Variant(std::in_place_index<0>, value));
}
PayloadValue PayloadValue::boolean(bool value) {
    return PayloadValue(Variant(std::in_place_index<1>, value));
}
PayloadValue PayloadValue::text(std::string value) {
    return PayloadValue(Variant(std::in_place_index<2>, std::move(value)));
}
PayloadValue PayloadValue::null() { return PayloadValue(); }
PayloadValue PayloadValue::point(PagePoint value) {
    return PayloadValue(Variant(geometry::Point<double>{value.x.value, value.y.value}));
}
PayloadValue PayloadValue::point(double x, double y) { return PayloadValue(Variant(geometry::Point<double>{x, y})); }
PayloadValue PayloadValue::size(PageSize value) { return PayloadValue(Variant(value)); }
PayloadValue PayloadValue::bounds(PageBounds value) { return PayloadValue(Variant(value)); }

std::optional<double> PayloadValue::as_number() const {
    if (auto* v = std::get_if<0>(&m_value)) return *v;
    return std::nullopt;
}
std::optional<bool> PayloadValue::as_bool() const {
    if (auto* v = std::get_if<1>(&m_value)) return *v;
    return std::nullopt;
}
const std::string* PayloadValue::as_text() const { return std::get_if<2>(&m_value); }
std::optional<PagePoint> PayloadValue::as_point() const {
    if (auto* v = std::get_if<geometry::Point<double>>(&m_value))
        return PagePoint{geometry::Points(float(v->x)), geometry::Points(float(v->y))};
    return std::nullopt;
}
std::optional<geometry::Point<double>> PayloadValue::as_exact_point() const {
    if (auto* v = std::get_if<geometry::Point<double>>(&m_value)) return *v;
    return std::nullopt;
}
std::optional<PageSize> PayloadValue::as_size() const {
    if (auto* v = std::get_if<PageSize>(&m_value)) return *v;
    return std::nullopt;
}
std::optional<PageBounds> PayloadValue::as_bounds() const {
    if (auto* v = std::get_if<PageBounds>(&m_value)) return *v;
    return std::nullopt;
}

std::optional<int32_t> PayloadValue::script_integer() const {
    auto n = as_number();
    // The range test comes first so that the cast below is always defined; NaN fails both sides.
    if (!n || !(*n >= -2147483648.0 && *n <= 2147483647.0)) return std::nullopt;
    auto i = static_cast<int32_t>(*n);
    if (static_cast<double>(i) != *n) return std::nullopt;
    return i;
}

// Names ----------------------------------------------------------------------------------------

std::string_view mouse_button_name(MouseButton button) {
    switch (button) {
    case MouseButton::Left: return "left";
    case MouseButton::Right: return "right";
    case MouseButton::Middle: return "middle";
    case MouseButton::Back: return "back";
    case MouseButton::Forward: return "forward";
    }
    return "left";
}

std::string_view pointer_type_name(PointerType type) {
    switch (type) {
    case PointerType::Mouse: return "mouse";
    case PointerType::Pen: return "pen";
    case PointerType::Touch: return "touch";
    }
    return "mouse";
}

std::string_view delta_mode_name(DeltaMode mode) { return mode == DeltaMode::Lines ? "lines" : "points"; }

std::string_view touch_phase_name(TouchPhase phase) {
    switch (phase) {
    case TouchPhase::Start: return "start";
    case TouchPhase::Move: return "move";
    case TouchPhase::End: return "end";
    case TouchPhase::Cancel: return "cancel";
    }
    return "start";
}

// Typed records --------------------------------------------------------------------------------

void TouchEvent::merge_move(TouchEvent newer) {
    for (TouchPoint& point : newer.touches) {
        for (const TouchPoint& old : touches) {
            if (old.identifier == point.identifier) {
                if (old.changed) point.changed = true;
                break;
            }
        }
    }
    touches = std::move(newer.touches);
    if (newer.claimed) claimed = newer.claimed;
    timestamp = newer.timestamp;
    phase = newer.phase;
}

namespace {

bool starts_with(const std::vector<uint8_t>& bytes, size_t at, std::string_view text) {
    if (bytes.size() < at + text.size()) return false;
    return std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

struct ImageType {
    const char* mime;
    const char* extension;
};

ImageType sniff_image(const std::vector<uint8_t>& b) {
    if (starts_with(b, 0, "\xFF\xD8\xFF")) return {"image/jpeg", "jpg"};
    if (starts_with(b, 0, "GIF8")) return {"image/gif", "gif"};
    if (b.size() >= 12 && starts_with(b, 0, "RIFF") && starts_with(b, 8, "WEBP"))
        return {"image/webp", "webp"};
    if (b.size() >= 12 && starts_with(b, 4, "ftyphei") && (b[11] == 'c' || b[11] == 'x')) {
        return {"image/heic", "heic"};
    }
    if (starts_with(b, 0, std::string_view("II\x2A\x00", 4)) ||
        starts_with(b, 0, std::string_view("MM\x00\x2A", 4))) {
        return {"image/tiff", "tiff"};
    }
    if (starts_with(b, 0, "BM")) return {"image/bmp", "bmp"};
    return {"image/png", "png"};
}

}  // namespace

PastedFile PastedFile::image(std::vector<uint8_t> bytes) {
    ImageType type = sniff_image(bytes);
    return PastedFile{fmt::format("image.{}", type.extension), type.mime, std::move(bytes)};
}

bool WindowEvent::operator==(const WindowEvent& o) const { return change == o.change; }

namespace payload {

bool Paste::operator==(const Paste& o) const {
    if (event == o.event) return true;
    return event && o.event && *event == *o.event;
}

namespace {
bool same_json(const std::shared_ptr<const element::Json>& a, const std::shared_ptr<const element::Json>& b) {
    if (a == b) return true;
    return a && b && element::json_equal(*a, *b);
}
}  // namespace

bool Native::operator==(const Native& o) const { return name == o.name && same_json(data, o.data); }
bool Json::operator==(const Json& o) const { return same_json(value, o.value); }

bool Speech::operator==(const Speech& o) const {
    if (session != o.session) return false;
    if (event == o.event) return true;
    return event && o.event && *event == *o.event;
}

}  // namespace payload

// EventPayload ---------------------------------------------------------------------------------

EventPayload::EventPayload() = default;
EventPayload::EventPayload(Variant form) : m_form(std::move(form)) {}
EventPayload::EventPayload(const EventPayload&) = default;
EventPayload::EventPayload(EventPayload&&) noexcept = default;
EventPayload& EventPayload::operator=(const EventPayload&) = default;
EventPayload& EventPayload::operator=(EventPayload&&) noexcept = default;
EventPayload::~EventPayload() = default;

EventPayload EventPayload::fields(PayloadFields fields) { return payload::Fields{std::move(fields)}; }

EventPayload EventPayload::paste(PasteEvent event) {
    return payload::Paste{std::make_shared<const PasteEvent>(std::move(event))};
}

EventPayload EventPayload::native(SharedString name, const kiv_core::element::Json& data) {
    return payload::Native{std::move(name), std::make_shared<const element::Json>(data)};
}

EventPayload EventPayload::json(const kiv_core::element::Json& value) {
    return payload::Json{std::make_shared<const element::Json>(value)};
}

EventPayload EventPayload::speech(uint32_t session, const speech::SpeechEvent& event) {
    return payload::Speech{session, std::make_shared<const speech::SpeechEvent>(event)};
}

EventPayload EventPayload::caret(PageBounds bounds) {
    return fields({PayloadField{SharedString::from_static("bounds"), PayloadValue::bounds(bounds)}});
}

EventPayload EventPayload::into_paste() && {
    if (kind() == Kind::Empty) return paste(PasteEvent{});
    if (auto* f = get_if<payload::Fields>()) {
        PasteEvent event;
        for (const PayloadField& field : f->fields) {
            const std::string* text = field.value.as_text();
            if (!text) continue;
            if (field.name.view() == "text")
                event.text = *text;
            else if (field.name.view() == "html")
                event.html = *text;
        }
        return paste(std::move(event));
    }
    return std::move(*this);
}

const PayloadFields* EventPayload::field_list() const {
    if (auto* f = get_if<payload::Fields>()) return &f->fields;
    return nullptr;
}

const PayloadValue* EventPayload::field(std::string_view name) const {
    const PayloadFields* list = field_list();
    if (!list) return nullptr;
    for (const PayloadField& f : *list) {
        if (f.name == name) return &f.value;
    }
    return nullptr;
}

bool EventPayload::add_field(SharedString name, PayloadValue value) {
    if (kind() == Kind::Empty) m_form = payload::Fields{};
    auto* f = get_if<payload::Fields>();
    if (!f) return false;
    f->fields.push_back(PayloadField{std::move(name), std::move(value)});
    return true;
}

bool EventPayload::operator==(const EventPayload& o) const { return m_form == o.m_form; }

// Debug text -----------------------------------------------------------------------------------

namespace {

std::string point_text(PagePoint p) { return fmt::format("({}, {})", p.x.value, p.y.value); }
std::string bounds_text(const PageBounds& b) {
    return fmt::format("({}, {}, {}, {})", b.origin.x.value, b.origin.y.value, b.size.width.value,
                       b.size.height.value);
}

constexpr const char* KIND_NAMES[] = {
    "Empty",  "Value",     "Fields",    "Bounds", "Offset",      "Size",        "PixelSize",
    "Text",   "Message",   "TextInput", "Press",  "Mouse",       "ContextMenu", "Wheel",
    "Pan",    "PanCancel", "Touch",     "Paste",  "FileDrag",    "FileDrop",    "TextLayout",
    "Native", "Json",      "Id",        "Pick",   "FileRequest", "Speech",      "Window",
};
static_assert(std::size(KIND_NAMES) == std::variant_size_v<EventPayload::Variant>);

}  // namespace

std::string debug_text(const PayloadValue& value) {
    switch (value.kind()) {
    case PayloadValue::Kind::Number: return fmt::format("{}", *value.as_number());
    case PayloadValue::Kind::Bool: return *value.as_bool() ? "true" : "false";
    case PayloadValue::Kind::Text: return debug_quote(*value.as_text());
    case PayloadValue::Kind::Null: return "null";
    case PayloadValue::Kind::Point: return point_text(*value.as_point());
    case PayloadValue::Kind::Size: {
        auto s = *value.as_size();
        return fmt::format("{}x{}", s.width.value, s.height.value);
    }
    case PayloadValue::Kind::Bounds: return bounds_text(*value.as_bounds());
    }
    return "?";
}

std::string debug_text(const EventPayload& payload) {
    std::string out = KIND_NAMES[static_cast<size_t>(payload.kind())];
    if (auto* v = payload.get_if<payload::Value>()) {
        out += fmt::format("({})", debug_text(v->value));
    } else if (auto* f = payload.get_if<payload::Fields>()) {
        out += " {";
        for (size_t i = 0; i < f->fields.size(); ++i) {
            out += fmt::format("{}{}: {}", i ? ", " : "", f->fields[i].name.view(),
                               debug_text(f->fields[i].value));
        }
        out += "}";
    } else if (auto* b = payload.get_if<payload::Bounds>()) {
        out += bounds_text(b->bounds);
    } else if (auto* o = payload.get_if<payload::Offset>()) {
        out += point_text(o->offset);
    } else if (auto* t = payload.get_if<payload::Text>()) {
        out += fmt::format("({})", debug_quote(t->text));
    } else if (auto* m = payload.get_if<payload::Message>()) {
        out += fmt::format("({})", debug_quote(m->message));
    } else if (auto* n = payload.get_if<payload::Native>()) {
        out += fmt::format("({}, {})", debug_quote(n->name.view()),
                           n->data ? element::json_text_cut(*n->data) : "");
    } else if (auto* id = payload.get_if<payload::Id>()) {
        out += fmt::format("({})", id->id);
    } else if (auto* w = payload.get_if<payload::Window>()) {
        out += fmt::format("(sub-kind {})", w->event.sub_kind());
    }
    return out;
}

void PrintTo(const EventPayload& payload, std::ostream* os) { *os << debug_text(payload); }
void PrintTo(const PayloadValue& value, std::ostream* os) { *os << debug_text(value); }

}  // namespace kiv_core::ops
