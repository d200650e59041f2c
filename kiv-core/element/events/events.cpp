#include "kiv-core/element/events/events.h"

#include "kiv-core/element/json.h"

#include <cmath>
#include <limits>

namespace kiv_core::element::events {

namespace payload = ops::payload;

namespace {

// The value of the first field of that name, when the payload is a field list.
const ops::PayloadValue* first(const EventPayload& p, std::string_view name) { return p.field(name); }

const std::string* text_field(const EventPayload& p, std::string_view name) {
    const ops::PayloadValue* v = first(p, name);
    return v ? v->as_text() : nullptr;
}

// f64 → f32 → rounded half away from zero → i32, saturating; NaN gives 0.
int32_t rounded_i32(double value) {
    const float f = static_cast<float>(value);
    if (std::isnan(f)) return 0;
    const float r = std::round(f);
    if (r >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (r < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// f64 → f32 → truncated to u32, saturating; negatives and NaN give 0.
uint32_t truncated_u32(double value) {
    const float f = static_cast<float>(value);
    if (std::isnan(f) || f <= 0) return 0;
    if (f >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(f);
}

Point point_field(const EventPayload& p, std::string_view name) {
    const ops::PayloadValue* v = first(p, name);
    if (!v) return {};
    return v->as_point().value_or(Point{});
}

Size size_field(const EventPayload& p, std::string_view name) {
    const ops::PayloadValue* v = first(p, name);
    if (!v) return {};
    return v->as_size().value_or(Size{});
}

std::optional<Rect> rect_field(const EventPayload& p, std::string_view name) {
    const ops::PayloadValue* v = first(p, name);
    if (!v) return std::nullopt;
    return v->as_bounds();
}

std::optional<double> number_field(const EventPayload& p, std::string_view name) {
    const ops::PayloadValue* v = first(p, name);
    if (!v) return std::nullopt;
    return v->as_number();
}

PanEvent pan_event(const ops::PanReport& values, bool cancelled) {
    return PanEvent{PanValue{values.value_x, values.value_y}, values.translation, values.velocity, cancelled};
}

}  // namespace

Point page_point(const EventPayload& p) { return point_field(p, "pagePosition"); }

PixelSize pixel_size(const EventPayload& p) {
    if (const auto* form = p.get_if<payload::PixelSize>()) return form->size;
    PixelSize size;
    if (auto w = number_field(p, "width")) size.width = geometry::DevicePixels(rounded_i32(*w));
    if (auto h = number_field(p, "height")) size.height = geometry::DevicePixels(rounded_i32(*h));
    return size;
}

Composition composition(const EventPayload& p) {
    Composition c;
    if (const std::string* t = text_field(p, "text")) c.text = *t;
    if (const ops::PayloadValue* v = first(p, "composing")) c.composing = v->as_bool().value_or(false);
    return c;
}

HintReason hint_reason(const EventPayload& p) {
    const std::string* reason = text_field(p, "reason");
    if (!reason) return HintReason::Other;
    if (*reason == "focus") return HintReason::Focus;
    if (*reason == "escape") return HintReason::Escape;
    if (*reason == "view") return HintReason::View;
    return HintReason::Other;
}

TextSelectionEvent selected_text(const EventPayload& p) {
    TextSelectionEvent e;
    if (const std::string* t = text_field(p, "text")) e.text = *t;
    if (auto start = number_field(p, "start"); start && *start >= 0) e.start = truncated_u32(*start);
    e.bounds = rect_field(p, "bounds");
    e.page_bounds = rect_field(p, "pageBounds");
    if (const ops::PayloadValue* all = first(p, "all")) e.all = all->as_bool().value_or(false);
    return e;
}

std::optional<OverlayPosition> overlay_position(const EventPayload& p) {
    const std::string* placement = text_field(p, "placement");
    if (!placement) return std::nullopt;
    OverlayPosition position;
    position.placement = *placement == "top"     ? Placement::Top
                         : *placement == "left"  ? Placement::Left
                         : *placement == "right" ? Placement::Right
                                                 : Placement::Bottom;
    position.bounds = rect_field(p, "bounds").value_or(Rect{});
    position.available = size_field(p, "available");
    return position;
}

const std::string* key(const EventPayload& p) { return text_field(p, "key"); }
const std::string* action(const EventPayload& p) { return text_field(p, "actionName"); }

const std::string* message(const EventPayload& p) {
    if (const auto* form = p.get_if<payload::Message>()) return &form->message;
    return text_field(p, "message");
}

Point offset(const EventPayload& p) {
    if (const auto* form = p.get_if<payload::Offset>()) return form->offset;
    return point_field(p, "offset");
}

ScrollEvent scroll(const EventPayload& p) {
    ScrollEvent e;
    if (const auto* form = p.get_if<payload::Offset>()) {
        e.offset = {form->offset.x, form->offset.y};
        return e;
    }
    if (const ops::PayloadValue* v = first(p, "offset"))
        if (auto exact = v->as_exact_point()) e.offset = {scroll::OffsetPoints(exact->x), scroll::OffsetPoints(exact->y)};
    e.content_size = size_field(p, "contentSize");
    e.size = size_field(p, "size");
    if (auto zoom = number_field(p, "zoomScale")) e.zoom_scale = static_cast<float>(*zoom);
    return e;
}

Selection selection(const EventPayload& p) {
    Selection s;
    if (auto start = number_field(p, "start")) s.start = truncated_u32(*start);
    if (auto end = number_field(p, "end")) s.end = truncated_u32(*end);
    return s;
}

Extracted<ops::MouseEvent> mouse(const EventPayload& p) {
    if (const auto* form = p.get_if<payload::Mouse>())
        return Extracted<ops::MouseEvent>::borrowed(form->event);
    return Extracted<ops::MouseEvent>::owned(ops::MouseEvent{});
}

Extracted<ops::PressEvent> press(const EventPayload& p) {
    if (const auto* form = p.get_if<payload::Press>())
        return Extracted<ops::PressEvent>::borrowed(form->event);
    return Extracted<ops::PressEvent>::owned(ops::PressEvent{});
}

std::optional<NativeEvent> native(const EventPayload& p) {
    const auto* form = p.get_if<payload::Native>();
    if (!form) return std::nullopt;
    auto copy = form->data ? std::make_shared<const kiv_core::element::Json>(*form->data)
                           : std::make_shared<const kiv_core::element::Json>();
    return NativeEvent{std::move(copy), form->name};
}

std::optional<Unit> unit(const EventPayload&) { return Unit{}; }

std::optional<Rect> layout(const EventPayload& p) {
    if (const auto* form = p.get_if<payload::Bounds>()) return form->bounds;
    return std::nullopt;
}

const std::string* text(const EventPayload& p) {
    if (const auto* form = p.get_if<payload::Text>()) return &form->text;
    if (const auto* form = p.get_if<payload::TextInput>()) return &form->text;
    return nullptr;
}

const ops::PasteEvent* paste(const EventPayload& p) {
    const auto* form = p.get_if<payload::Paste>();
    return form ? form->event.get() : nullptr;
}

const ops::TouchEvent* touch(const EventPayload& p) {
    const auto* form = p.get_if<payload::Touch>();
    return form ? &form->event : nullptr;
}

const ops::WheelEvent* wheel(const EventPayload& p) {
    const auto* form = p.get_if<payload::Wheel>();
    return form ? &form->event : nullptr;
}

const ops::ContextMenuEvent* context_menu(const EventPayload& p) {
    const auto* form = p.get_if<payload::ContextMenu>();
    return form ? &form->event : nullptr;
}

std::optional<PanEvent> pan(const EventPayload& p) {
    if (const auto* form = p.get_if<payload::Pan>()) return pan_event(form->pan, false);
    if (const auto* form = p.get_if<payload::PanCancel>()) return pan_event(form->pan, true);
    return std::nullopt;
}

}  // namespace kiv_core::element::events
