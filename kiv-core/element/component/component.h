#pragma once
// Components: native types that turn a props record into an element tree. What a component type
// provides (its props record, its events, its script methods and its view), the description the
// registry and the script side keep of it, and the instance interface the engine drives.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/prop_error.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/thrown.h"
#include "kiv-core/element/value.h"
#include "kiv-core/reactive/function.h"

#include <tl/expected.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::element::class_ {
struct ClassDef;
}

namespace kiv_core::element::component {

using builder::ElNode;
using value::TsTypes;

enum class PropKind : uint8_t { Value = 0, Render = 1, Slot = 2, Children = 3, Items = 4 };

using PropDecode = std::function<tl::expected<call::AnyValue, PropError>(JsIn)>;

struct PropSpec {
    std::string ts;
    std::string name;
    std::string doc;
    PropDecode decode;  // absent for children props
    bool optional = true;
    PropKind kind = PropKind::Value;
};

struct EventSpec {
    std::string ts;
    std::string name;
    std::string param = "event";
    std::string doc;
};

// The result of a script method: a value that converts itself into a script value, or an error.
using MethodResult = tl::expected<call::BoxedToJs, Thrown>;
// One call of a script method with its arguments decoded, ready to run once against the method
// object the view registered: gives nothing when that object is of another type.
using MethodOp = kiv_core::reactive::UniqueFunction<std::optional<MethodResult>(const reactive::Value& api)>;
// Decodes a method's arguments from the calling value host, in declared order; a bad argument is
// the bad-argument error naming the method and the argument, raised before any work starts.
using MethodCall = tl::expected<MethodOp, Thrown> (*)(const js::JsHost& host);
// A type-text producer: may add declarations to the collector, gives one type's text.
using TypeText = std::string (*)(TsTypes&);
// Appends the script classes whose instances a method can hand out.
using ClassesOf = void (*)(std::vector<const class_::ClassDef*>&);

// One declared argument of a script method.
struct MethodArgDecl {
    std::string_view name;
    TypeText type = nullptr;
    bool optional = false;
};

// One script method of a component, as its `Api` type lists it.
struct Method {
    std::string_view name;
    std::string_view doc;
    std::span<const MethodArgDecl> args;
    ClassesOf classes = nullptr;
    MethodCall call = nullptr;
    TypeText result = nullptr;  // none: the method declares no result
};

struct MethodArg {
    std::string name;
    std::string ts;
    bool optional = false;
    bool operator==(const MethodArg&) const = default;
};

// One resolved method; its classes are not carried over.
struct MethodSpec {
    std::vector<MethodArg> args;
    std::optional<std::string> result;
    std::string name;
    std::string doc;
    MethodCall call = nullptr;
};

// The type of a component's script methods: a constant, fixed list of methods.
template <typename A>
concept Api = requires {
    {std::span<const Method>(A::METHODS)};
};

// The resolved methods of `A`, in the order `A` lists them.
template <Api A>
std::vector<MethodSpec> specs_of(TsTypes& types) {
    std::vector<MethodSpec> out;
    for (const Method& m : std::span<const Method>(A::METHODS)) {
        MethodSpec spec;
        spec.args.reserve(m.args.size());
        for (const MethodArgDecl& a : m.args)
            spec.args.push_back(
                MethodArg{std::string(a.name), a.type ? a.type(types) : std::string(), a.optional});
        if (m.result) spec.result = m.result(types);
        spec.name = std::string(m.name);
        spec.doc = std::string(m.doc);
        spec.call = m.call;
        out.push_back(std::move(spec));
    }
    return out;
}

// A method operation that runs `body` against the method object when it is a `T`; against an
// object of another type it gives nothing and `body` never runs.
template <typename T, typename F>
MethodOp method_op(F body) {
    return [body = std::move(body)](const reactive::Value& api) mutable -> std::optional<MethodResult> {
        if (!api || !api.holds<T>()) return std::nullopt;
        return MethodResult(body(api.shared<T>()));
    };
}

// The handler prop through which a script listens to a component event: "on" and the event's name
// with its first letter in upper case (ASCII letters only), "onPress" for "press".
std::string handler_name(std::string_view event);

using PropsProducer = std::vector<PropSpec> (*)(TsTypes&);
using EventsProducer = std::vector<EventSpec> (*)(TsTypes&);
using MethodsProducer = std::vector<MethodSpec> (*)(TsTypes&);

inline std::vector<MethodSpec> no_methods(TsTypes&) { return {}; }

// The description of one component type; immutable once built.
struct ComponentSpec {
    std::string name;
    std::vector<PropSpec> props;
    std::vector<EventSpec> events;
    std::vector<MethodSpec> methods;
    std::string type_name;
    std::string doc;
    TsTypes types;
    bool reactive_children = false;
    // The component draws rows of data (a table, a chart): a script's arrays reach it as what its
    // own decoders made of the script's very arrays, with no copy through JSON, read under the
    // larger budget of row data.
    bool row_data = false;

    // Calls the three producers in this order with one collector; the display name is the type name
    // cut before its first "<", after its last "::".
    static ComponentSpec build(std::string_view type_name, std::string_view doc, PropsProducer props,
                               EventsProducer events, MethodsProducer methods, bool reactive_children,
                               bool row_data = false);
    template <typename C>
    static std::shared_ptr<const ComponentSpec> of();

    bool takes_children() const;
    // The name of the first prop of kind `Items`.
    std::optional<std::string_view> items() const;
    // The spec's own copy of `name` when a `Slot` or `Items` prop has exactly that name.
    std::optional<std::string_view> holder(std::string_view name) const;
};

// The display name of a full type name.
std::string display_name(std::string_view type_name);

// The props record of a component without props.
struct NoProps {
    static std::vector<PropSpec> spec(TsTypes&) { return {}; }
    static NoProps initial() { return {}; }
    tl::expected<bool, PropError> set(std::string_view name, std::optional<call::AnyValue> value);
    bool set_slot(std::string_view, std::optional<builder::Slot>) { return false; }
    void set_children(bool) {}
    NoProps held() const { return {}; }
    void update_from(const NoProps&) {}
    bool operator==(const NoProps&) const = default;
};

// The error of a prop name no prop has.
PropError unknown_prop(std::string_view name);

// The event type of a component that emits none.
struct NoEvent : builder::AnyEvent {
    static std::vector<EventSpec> spec(TsTypes&) { return {}; }
    std::string_view name() const override { return ""; }
};

template <typename P>
concept PropsRecord = requires(P p, const P cp, TsTypes& types, std::string_view name) {
    { P::spec(types) } -> std::same_as<std::vector<PropSpec>>;
    { P::initial() } -> std::same_as<P>;
    { p.set(name, std::optional<call::AnyValue>()) } -> std::same_as<tl::expected<bool, PropError>>;
    { p.set_slot(name, std::optional<builder::Slot>()) } -> std::same_as<bool>;
    p.set_children(true);
    { cp.held() } -> std::same_as<P>;
    p.update_from(cp);
};

// A component type: its props record and event type, its full type name and its view.
template <typename C>
concept Component = PropsRecord<typename C::Props> && requires(typename C::Props& props, TsTypes& types) {
    typename C::Event;
    { C::Event::spec(types) } -> std::same_as<std::vector<EventSpec>>;
    { C::TYPE_NAME } -> std::convertible_to<std::string_view>;
    { C::view(props, uint32_t{}) } -> std::same_as<ElNode>;
};

template <typename C>
constexpr bool reactive_children_of() {
    if constexpr (requires { C::REACTIVE_CHILDREN; })
        return C::REACTIVE_CHILDREN;
    else
        return false;
}

// A component's method-spec producer: its `Api` type's methods, its own producer, or none.
template <typename C>
MethodsProducer methods_of() {
    if constexpr (requires { typename C::Api; })
        return &specs_of<typename C::Api>;
    else if constexpr (requires(TsTypes & t) { C::methods(t); })
        return &C::methods;
    else
        return &no_methods;
}

template <typename C>
std::shared_ptr<const ComponentSpec> ComponentSpec::of() {
    return std::make_shared<const ComponentSpec>(ComponentSpec::build(
        C::TYPE_NAME, "", &C::Props::spec, &C::Event::spec, methods_of<C>(), reactive_children_of<C>()));
}

// One live use of a component type, as the engine drives it; operations in their fixed order.
class AnyInstance {
public:
    virtual ~AnyInstance() = default;
    virtual tl::expected<bool, PropError> set_prop(std::string_view name,
                                                   std::optional<call::AnyValue> value) = 0;
    virtual void set_props(const builder::AnyProps& props) = 0;
    virtual void set_slot(std::string_view name, bool filled) = 0;
    virtual void set_children(bool present) = 0;
    virtual void cleanup() = 0;
    virtual ElNode view() = 0;
    virtual std::string_view name() const = 0;
    virtual std::optional<MethodResult> call(MethodOp operation) = 0;
    virtual std::optional<reactive::Owner> owner() const = 0;
    virtual reactive::Owner failure_owner() const = 0;
    virtual void adopt(reactive::Owner owner) = 0;
    virtual void place(uint32_t node, reactive::Owner owner) = 0;
};

template <typename C>
std::unique_ptr<AnyInstance> make_instance();

// The component element of `C` with its props record.
template <typename C>
ElNode component_element(typename C::Props props);

}  // namespace kiv_core::element::component

// The definitions of `make_instance` and `component_element`: a user of this header gets them
// without naming the instance header.
#include "kiv-core/element/once/instance.h"
