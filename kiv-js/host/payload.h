#pragma once
// Event payloads as the objects script handlers receive: one builder per payload form, with the
// geometry, modifier and JSON converters they share. Numbers that are whole 32-bit integers reach
// scripts as integers, everything else as floats. A failure while building leaves the engine's
// exception pending.

#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"
#include "kiv-js/web/js.h"

#include "kiv-core/element/json.h"
#include "kiv-core/element/value_writer.h"

namespace kiv_js::host {

using web::js::Result;
using web::js::V;

V number_value(JSContext* ctx, double number);
Result<V> point_object(JSContext* ctx, double x, double y);
Result<V> size_object(JSContext* ctx, double width, double height);
Result<V> bounds_object(JSContext* ctx, const kiv_core::ops::PageBounds& bounds);
Result<V> modifiers_object(JSContext* ctx, const kiv_core::ops::Modifiers& modifiers);
Result<V> payload_value(JSContext* ctx, const kiv_core::ops::PayloadValue& value);
Result<V> json_value(JSContext* ctx, const kiv_core::element::Json& json);
// The value a source writes, made straight from its parts (see value_writer.h).
Result<V> written_value(JSContext* ctx, const kiv_core::element::js::ValueSource& source);
// A media element's load fields: every field but "width" and "height" on the event, those two on
// its "size" object.
Result<V> video_load(JSContext* ctx, const kiv_core::ops::PayloadFields& fields);
Result<V> payload_object(JSContext* ctx, const kiv_core::ops::EventPayload& payload);
// The object a node handler of `kind` receives for `payload`.
Result<V> event_object(JSContext* ctx, kiv_core::ops::EventKind kind, const kiv_core::ops::EventPayload& payload);

}  // namespace kiv_js::host
