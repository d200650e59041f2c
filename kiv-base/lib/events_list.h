#pragma once
// A component's events written once. Each event record names its events in one list macro, a row
// per event in the order scripts are told them, and everything else is made from that list: the
// kinds, a factory per kind, the spec rows, the names and the script payloads (the list's line-end
// backslashes left out here):
//
//     #define KIV_DIFF_VIEW_EVENTS(X)
//         X(Change, changed, "change", "", "event", ((DiffChange, change)), (put, "change", change))
//         X(Scroll, scrolled, "scroll", "", "event", ((DiffScroll, scroll)), (put, "offset", scroll.offset),
//           (put, "contentSize", scroll.content_size), (put, "size", scroll.size))
//         X(Blur, blur, "blur", "void", "value", ())
//     struct DiffViewEvent : kiv_core::element::builder::AnyEvent {
//         KIV_EVENTS_RECORD(DiffViewEvent, KIV_DIFF_VIEW_EVENTS)
//         Kind kind = Kind::Change;
//         DiffChange change;
//         DiffScroll scroll;
//     };
//     KIV_EVENTS_DEFINE(DiffViewEvent, KIV_DIFF_VIEW_EVENTS)  // in the .cpp, inside the record's namespace
//
// A row is X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...):
//   Kind        the kind's enumerator; the record holds `kind` itself, with its default
//   factory     `static Event factory(parameters)`, which sets `kind` and each parameter's member
//   ts, param   the spec row's type text and parameter form ("event", or "value" for a bare value)
//   parameters  (Type, member) pairs; none for a factory of no parameters
//   fields      the payload, an object of these fields in order; none is undefined
// A field is (put, "name", expression), the expression's own encoding, or (some, "name", expression)
// for an optional expression, left out when it holds none, or (made, "name", expression) for a
// script value the expression makes itself through `host`. A row whose payload is one value rather
// than an object of fields gives (whole, expression) as its only field: the payload is the
// expression's own encoding. Expressions read the record's members.
// The payload's fields encode through `kiv_core::element::value::to_js`; the .cpp expanding
// `KIV_EVENTS_DEFINE` includes "kiv-base/lib/event_payload.h" and the encoders of its types.

#include "kiv-base/lib/list_each.h"

// The kinds, and the factories: a factory's body only sets members, so it stays in the record.
#define KIV_EVENTS_KIND(K, ...) K,
#define KIV_EVENTS_PARAM(T, m) T m
#define KIV_EVENTS_PARAMS(params) KIV_EVENTS_PARAMS_OF(KIV_UNPAREN params)
#define KIV_EVENTS_PARAMS_OF(...) KIV_EACH_LISTED(KIV_EVENTS_PARAM, __VA_ARGS__)
#define KIV_EVENTS_SET(T, m) made.m = std::move(m);
#define KIV_EVENTS_SETS(params) KIV_EVENTS_SETS_OF(KIV_UNPAREN params)
#define KIV_EVENTS_SETS_OF(...) KIV_EACH(KIV_EVENTS_SET, __VA_ARGS__)
#define KIV_EVENTS_FACTORY(K, factory, script, ts, param, params, ...) \
    static Self factory(KIV_EVENTS_PARAMS(params)) {                   \
        Self made;                                                     \
        made.kind = Kind::K;                                           \
        KIV_EVENTS_SETS(params)                                        \
        return made;                                                   \
    }

// The kinds, the factories and the operations of an event record, inside its struct.
#define KIV_EVENTS_RECORD(Event, LIST)                                   \
    using Self = Event;                                                  \
    enum class Kind : uint8_t { LIST(KIV_EVENTS_KIND) };                 \
    LIST(KIV_EVENTS_FACTORY)                                             \
    static std::vector<::kiv_core::element::component::EventSpec> spec(  \
        ::kiv_core::element::value::TsTypes&);                           \
    std::string_view name() const override;                              \
    tl::expected<::kiv_core::element::js::JsOwned, std::string> data_js( \
        const ::kiv_core::element::js::JsHost& host) const override;

// The spec rows and the names.
#define KIV_EVENTS_ROW(K, factory, script, ts, param, ...) \
    ::kiv_core::element::component::EventSpec{ts, script, param, ""},
#define KIV_EVENTS_NAME(K, factory, script, ...) std::string_view(script),

// The payloads: an object of the row's fields, the one value of a whole row, or undefined for none.
// The first field's mode picks the form; a whole field beside others fails to expand.
#define KIV_EVENTS_FIELD(mode, field, expression) payload.mode(field, expression);
#define KIV_EVENTS_CASE(K, factory, script, ts, param, params, ...) \
    case Kind::K: {                                                 \
        __VA_OPT__(KIV_EVENTS_PAYLOAD(__VA_ARGS__))                 \
    } break;
#define KIV_EVENTS_PAYLOAD(first, ...) \
    KIV_EVENTS_PAYLOAD_AS(KIV_EVENTS_MODE first, first __VA_OPT__(, ) __VA_ARGS__)
#define KIV_EVENTS_MODE(mode, ...) mode
#define KIV_EVENTS_PAYLOAD_AS(mode, ...) KIV_EVENTS_PAYLOAD_AS_MODE(mode, __VA_ARGS__)
#define KIV_EVENTS_PAYLOAD_AS_MODE(mode, ...) KIV_EVENTS_PAYLOAD_##mode(__VA_ARGS__)
#define KIV_EVENTS_PAYLOAD_put(...) KIV_EVENTS_OBJECT(__VA_ARGS__)
#define KIV_EVENTS_PAYLOAD_some(...) KIV_EVENTS_OBJECT(__VA_ARGS__)
#define KIV_EVENTS_PAYLOAD_made(...) KIV_EVENTS_OBJECT(__VA_ARGS__)
#define KIV_EVENTS_PAYLOAD_whole(field) \
    return ::kiv_core::element::value::to_js(KIV_EVENTS_WHOLE field, host);
#define KIV_EVENTS_WHOLE(mode, expression) expression
#define KIV_EVENTS_OBJECT(...)                        \
    ::kiv_base::event_payload::Payload payload(host); \
    KIV_EACH(KIV_EVENTS_FIELD, __VA_ARGS__) return payload.finish();

// The operations of an event record, in its .cpp, inside the record's namespace.
#define KIV_EVENTS_DEFINE(Event, LIST)                                          \
    std::vector<::kiv_core::element::component::EventSpec> Event::spec(         \
        ::kiv_core::element::value::TsTypes&) {                                 \
        return {LIST(KIV_EVENTS_ROW)};                                          \
    }                                                                           \
    std::string_view Event::name() const {                                      \
        static constexpr std::string_view NAMES[] = {LIST(KIV_EVENTS_NAME)};    \
        return NAMES[static_cast<size_t>(kind)];                                \
    }                                                                           \
    tl::expected<::kiv_core::element::js::JsOwned, std::string> Event::data_js( \
        const ::kiv_core::element::js::JsHost& host) const {                    \
        switch (kind) { LIST(KIV_EVENTS_CASE) }                                 \
        return ::kiv_core::element::builder::AnyEvent::data_js(host);           \
    }
