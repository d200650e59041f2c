#pragma once
// A component's props written once. Each props record names its props in one list macro, a row per
// prop in the record's order, and everything else is made from that list: the record's fields, its
// spec rows, its initial values, its set by name, its slots and children, its held copy and its
// update from a newer record (the list's line-end backslashes left out here):
//
//     #define KIV_LINK_PROPS(X)
//         X(value, href, "href", std::optional<SharedString>, std::nullopt, "string")
//         X(children, children, "children")
//     struct LinkProps {
//         KIV_PROPS_RECORD(LinkProps, KIV_LINK_PROPS)
//     };
//     KIV_PROPS_DEFINE(LinkProps, KIV_LINK_PROPS)  // in the .cpp, inside the record's namespace
//
// A row is X(kind, member, "scriptName", ...), the rest by kind:
//   value     Type, default, "ts"  a value prop, its row `prop_rows::value<Type>(ts, name)`
//   required  Type, default, "ts"  the same, a row the script must give
//   custom    Type, default, row   a value prop whose row `row("scriptName")` makes
//   slot      -                    a named slot (`std::optional<Slot>`, none), set through `set_slot`
//   children  -                    the children (`Children`), set through `set_children`
// A value prop's default is its initial value and what set by name puts back for none. Types and
// defaults hold no comma outside parentheses (name such a type by an alias). Only macros live here,
// so a component's header pays nothing for them; the .cpp expanding `KIV_PROPS_DEFINE` includes
// "kiv-base/lib/prop_rows.h".

// The fields.
#define KIV_PROPS_FIELD(kind, m, script, ...) KIV_PROPS_FIELD_##kind(m, __VA_ARGS__)
#define KIV_PROPS_FIELD_value(m, T, ...) ::kiv_core::element::prop::Prop<T> m;
#define KIV_PROPS_FIELD_required KIV_PROPS_FIELD_value
#define KIV_PROPS_FIELD_custom KIV_PROPS_FIELD_value
#define KIV_PROPS_FIELD_slot(m, ...) \
    ::kiv_core::element::prop::Prop<std::optional<::kiv_core::element::builder::Slot>> m;
#define KIV_PROPS_FIELD_children(m, ...) \
    ::kiv_core::element::prop::Prop<::kiv_core::element::builder::Children> m;

// The fields and the operations of a props record, inside its struct.
#define KIV_PROPS_RECORD(Props, LIST)                                                             \
    LIST(KIV_PROPS_FIELD)                                                                         \
    static std::vector<::kiv_core::element::component::PropSpec> spec(                            \
        ::kiv_core::element::component::TsTypes&);                                                \
    static Props initial();                                                                       \
    /* The value props by their script names; none puts the default back. */                      \
    tl::expected<bool, ::kiv_core::element::PropError> set(                                       \
        std::string_view name, std::optional<::kiv_core::element::call::AnyValue> value);         \
    /* The slots by their names; any other name takes nothing. */                                 \
    bool set_slot(std::string_view name, std::optional<::kiv_core::element::builder::Slot> slot); \
    void set_children(bool present);                                                              \
    Props held() const;                                                                           \
    void update_from(const Props& newer);

// The spec rows.
#define KIV_PROPS_ROW(kind, m, script, ...) KIV_PROPS_ROW_##kind(script, __VA_ARGS__)
#define KIV_PROPS_ROW_value(script, T, init, ts) ::kiv_base::prop_rows::value<T>(ts, script),
#define KIV_PROPS_ROW_required(script, T, init, ts) \
    ::kiv_base::prop_rows::required(::kiv_base::prop_rows::value<T>(ts, script)),
#define KIV_PROPS_ROW_custom(script, T, init, row) row(script),
#define KIV_PROPS_ROW_slot(script, ...) \
    ::kiv_base::prop_rows::element(script, ::kiv_core::element::component::PropKind::Slot),
#define KIV_PROPS_ROW_children(script, ...) \
    ::kiv_base::prop_rows::element(script, ::kiv_core::element::component::PropKind::Children),

// The initial values.
#define KIV_PROPS_INITIAL(kind, m, script, ...) KIV_PROPS_INITIAL_##kind(__VA_ARGS__)
#define KIV_PROPS_INITIAL_value(T, init, ...) ::kiv_core::element::prop::Prop<T>(T(init)),
#define KIV_PROPS_INITIAL_required KIV_PROPS_INITIAL_value
#define KIV_PROPS_INITIAL_custom KIV_PROPS_INITIAL_value
#define KIV_PROPS_INITIAL_slot(...) \
    ::kiv_core::element::prop::Prop<std::optional<::kiv_core::element::builder::Slot>>(std::nullopt),
#define KIV_PROPS_INITIAL_children(...)                                      \
    ::kiv_core::element::prop::Prop<::kiv_core::element::builder::Children>( \
        ::kiv_core::element::builder::Children{}),

// Set by name, and the slots and children.
#define KIV_PROPS_SET(kind, m, script, ...) KIV_PROPS_SET_##kind(m, script, __VA_ARGS__)
#define KIV_PROPS_SET_value(m, script, T, init, ...) \
    if (name == script)                              \
        return ::kiv_core::element::prop::set_held(this->m, std::move(value), name, [] { return T(init); });
#define KIV_PROPS_SET_required KIV_PROPS_SET_value
#define KIV_PROPS_SET_custom KIV_PROPS_SET_value
#define KIV_PROPS_SET_slot(...)
#define KIV_PROPS_SET_children(...)
#define KIV_PROPS_SLOT(kind, m, script, ...) KIV_PROPS_SLOT_##kind(m, script)
#define KIV_PROPS_SLOT_value(...)
#define KIV_PROPS_SLOT_required(...)
#define KIV_PROPS_SLOT_custom(...)
#define KIV_PROPS_SLOT_slot(m, script) \
    if (name == script) return this->m.set(std::move(slot));
#define KIV_PROPS_SLOT_children(...)
#define KIV_PROPS_CHILDREN(kind, m, ...) KIV_PROPS_CHILDREN_##kind(m)
#define KIV_PROPS_CHILDREN_value(m)
#define KIV_PROPS_CHILDREN_required(m)
#define KIV_PROPS_CHILDREN_custom(m)
#define KIV_PROPS_CHILDREN_slot(m)
#define KIV_PROPS_CHILDREN_children(m) this->m.set(::kiv_core::element::builder::Children{present});

// The held copy and the update.
#define KIV_PROPS_HELD(kind, m, ...) this->m.hold(),
#define KIV_PROPS_UPDATE(kind, m, ...) this->m.update_from(newer.m);

// The operations of a props record, in its .cpp, inside the record's namespace.
#define KIV_PROPS_DEFINE(Props, LIST)                                                               \
    std::vector<::kiv_core::element::component::PropSpec> Props::spec(                              \
        ::kiv_core::element::component::TsTypes&) {                                                 \
        return {LIST(KIV_PROPS_ROW)};                                                               \
    }                                                                                               \
    Props Props::initial() { return Props{LIST(KIV_PROPS_INITIAL)}; }                               \
    tl::expected<bool, ::kiv_core::element::PropError> Props::set(                                  \
        std::string_view name,                                                                      \
        [[maybe_unused]] std::optional<::kiv_core::element::call::AnyValue> value) {                \
        LIST(KIV_PROPS_SET)                                                                         \
        return tl::make_unexpected(::kiv_core::element::component::unknown_prop(name));             \
    }                                                                                               \
    bool Props::set_slot([[maybe_unused]] std::string_view name,                                    \
                         [[maybe_unused]] std::optional<::kiv_core::element::builder::Slot> slot) { \
        LIST(KIV_PROPS_SLOT)                                                                        \
        return false;                                                                               \
    }                                                                                               \
    void Props::set_children([[maybe_unused]] bool present) { LIST(KIV_PROPS_CHILDREN) }            \
    Props Props::held() const { return Props{LIST(KIV_PROPS_HELD)}; }                               \
    void Props::update_from(const Props& newer) { LIST(KIV_PROPS_UPDATE) }
