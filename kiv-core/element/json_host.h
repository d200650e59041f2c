#pragma once
// The value host over JSON values: every decoder written against `JsHost` also reads JSON documents
// (window options, themes) and every encoder can produce JSON. There is no script engine behind it:
// it cannot call functions, make class instances, run tasks or cleanups, or make files. It can hand
// on a script function another host holds (`held`), for decoders that keep the function to call later.
//
// Values live in a table that only grows; a handle is the index of its entry. Entries are values,
// not references: reading a part of an owned entry copies that part (a part of a borrowed document
// is read in place), and storing into an object or array stores a copy as it is now.
// A host therefore lives for one decoding or one call.

#include <memory>
#include <variant>
#include <vector>

#include "kiv-core/element/js.h"
#include "kiv-core/element/value.h"

namespace kiv_core::element::json_host {

using js::JsRaw;
using js::Result;

class JsonHost : public js::JsHost {
public:
    struct Undefined {};
    using Function = std::shared_ptr<const js::NativeFunction>;
    // A document the host reads in place (see `borrow`).
    struct Borrowed {
        const Json* json = nullptr;
    };
    // A script function held by the script host, passed through as a function value.
    struct Held {
        std::shared_ptr<callback::CallbackHandle> handle;
    };
    using Val = std::variant<Undefined, Json, Function, Borrowed, Held>;

    JsonHost() = default;
    explicit JsonHost(std::vector<Json> args) : m_args(std::move(args)) {}

    JsRaw put(Val val) const;
    Val val(JsRaw handle) const;
    JsRaw value(Json json) const { return put(Val(std::move(json))); }
    // A handle to a held script function: its kind is a function, and `callback` and `retain` give
    // the handle back.
    JsRaw held(std::shared_ptr<callback::CallbackHandle> handle) const { return put(Val(Held{std::move(handle)})); }
    // A handle to a document the host reads without copying it; the document must outlive every
    // read through the host, and writes to it are refused (`set_field` leaves it as it is).
    JsRaw borrow(const Json& json) const { return put(Val(Borrowed{&json})); }
    size_t entry_count() const;

    JsKind kind(JsRaw value) const override;
    std::optional<bool> bool_(JsRaw value) const override;
    std::optional<double> number(JsRaw value) const override;
    std::optional<std::string> string(JsRaw value) const override;
    std::optional<std::vector<uint8_t>> bytes(JsRaw value) const override;
    Result<std::optional<size_t>> len(JsRaw value) const override;
    Result<JsRaw> index(JsRaw value, size_t position) const override;
    Result<JsRaw> field(JsRaw value, std::string_view name) const override;
    Result<std::vector<std::string>> keys(JsRaw value) const override;
    std::optional<double> date(JsRaw value) const override;
    Result<std::optional<std::vector<js::JsPrimitive>>> primitives(JsRaw value) const override;
    Result<std::vector<std::pair<std::string, js::JsPrimitive>>> primitive_entries(JsRaw value) const override;
    Result<Json> to_json(JsRaw value) const override;
    std::string describe(JsRaw value) const override;
    Result<std::shared_ptr<const ::kiv_core::style::StylePatch>> style(JsRaw value) const override;
    JsRaw node_value(uint32_t node) const override;
    void free(JsRaw value) const override;
    JsRaw undefined() const override;
    JsRaw null() const override;
    JsRaw new_bool(bool value) const override;
    JsRaw new_number(double value) const override;
    Result<JsRaw> new_string(std::string_view text) const override;
    Result<JsRaw> new_bytes(std::span<const uint8_t> bytes) const override;
    Result<JsRaw> new_date(double ms) const override;
    Result<JsRaw> new_array(std::vector<JsRaw> values) const override;
    Result<JsRaw> new_object() const override;
    Result<void> set_field(JsRaw object, std::string_view name, JsRaw value) const override;
    Result<JsRaw> json(const Json& value) const override;
    Result<JsRaw> new_function(js::NativeFunction callback) const override;
    std::shared_ptr<callback::CallbackHandle> callback(JsRaw value) const override;
    std::shared_ptr<callback::CallbackHandle> retain(JsRaw value) const override;
    Result<JsRaw> wrap(std::shared_ptr<class_::ClassInstance> instance) const override;
    JsRaw arg(size_t position) const override;
    JsRaw this_() const override;
    Result<JsRaw> construct(std::shared_ptr<class_::ClassInstance> instance) const override;

private:
    // Runs `f` on the table while it is held; a nested hold is a broken invariant.
    template <class F>
    auto with_table(F&& f) const;
    // The index of a handle this host made; a fatal error for any other.
    size_t checked(JsRaw handle, const std::vector<Val>& table) const;
    const Json* json_of(JsRaw handle, std::vector<Val>& table) const;
    static JsKind kind_of(const Val& val);

    std::vector<Json> m_args;
    mutable std::vector<Val> m_vals;
    mutable bool m_held = false;
};

// Decodes a T from a JSON value through the same decoders scripts use; the host and every entry it
// made are dropped before returning.
template <class T>
value::Decoded<T> from_json(const Json& json) {
    JsonHost host;
    JsRaw handle = host.borrow(json);
    return value::JsValue<T>::from_js(js::JsIn{host, handle});
}

// The JSON number of a 64-bit float: integer form for whole numbers below 2^53 in magnitude (−0
// becomes 0), floating-point form otherwise, null for NaN and the infinities.
Json number_json(double x);

}  // namespace kiv_core::element::json_host

namespace kiv_core::element {
using json_host::JsonHost;
}
