#pragma once
// The value-host interface: native code never touches script values directly. Every decoder and
// encoder goes through `JsHost`, so one decoder serves both the script engine (values of the
// embedded engine during one native call) and the JSON host (values of a JSON document), with the
// same error messages in both worlds. A value travels as an opaque two-word handle, `JsRaw`, that
// only the host that made it can interpret.

#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kiv-core/element/json.h"
#include "kiv-core/element/prop_error.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/task/future.h"

namespace kiv_core::style {
class StylePatch;
}
namespace kiv_core::image {
class ImageData;
}
namespace kiv_core::element::system {
class System;
}
namespace kiv_core::element::class_ {
class ClassInstance;
}
namespace kiv_core::element::callback {
class CallbackHandle;
}

namespace kiv_core::element::js {

// An opaque value handle; its meaning belongs to the host that made it. Copied freely, never freed
// by itself: whether it must be released is told by who owns it.
struct JsRaw {
    uint64_t a = 0;
    uint64_t b = 0;
    bool operator==(const JsRaw&) const = default;
};

enum class JsKind : uint8_t { Undefined, Null, Bool, Number, String, Array, Function, Object, Other };

// The built-in class of an object. `Named` carries the constructor name of a typed array or view.
enum class JsClassKind : uint8_t { Array, Function, Date, RegExp, Map, Set, Error, ArrayBuffer, Named, Object };
struct JsClass {
    JsClassKind kind = JsClassKind::Object;
    std::string_view name;  // only for `Named`: a static text such as "DataView" or "Uint8Array"
    bool operator==(const JsClass&) const = default;
};

// A snapshot of a primitive value that no longer needs the host.
struct JsPrimitive {
    enum class Kind : uint8_t { Empty, Bool, Number, String, Date };
    Kind kind = Kind::Empty;
    bool boolean = false;
    double number = 0;  // the number, or the date's milliseconds since the Unix epoch
    // Shared, so that a decoder keeps the text without copying its bytes again.
    value::SharedString text;

    static JsPrimitive empty() { return {}; }
    static JsPrimitive of_bool(bool v) { return {Kind::Bool, v, 0, {}}; }
    static JsPrimitive of_number(double v) { return {Kind::Number, false, v, {}}; }
    static JsPrimitive of_string(value::SharedString v) { return {Kind::String, false, 0, std::move(v)}; }
    static JsPrimitive of_date(double ms) { return {Kind::Date, false, ms, {}}; }
    bool operator==(const JsPrimitive&) const = default;
};

template <class T>
using Result = tl::expected<T, std::string>;

// A native callback without arguments or result, as `new_function` wraps it.
using NativeFunction = std::function<void()>;
// A native asynchronous computation without result, as `start_task` starts it: the executor's own
// future, so that the host's executor drives it like any spawned task, and a host without one drops
// it unpolled (dropping a future cancels it).
using NativeTask = task::BoxFuture<task::Unit>;
// A one-shot closure (for `on_cleanup`) and the one-shot closure that withdraws it.
using OnceClosure = std::function<void()>;

class JsHost;

// One incoming value with its host, borrowed for a decoding: never released by the decoder.
class JsOwned;
struct JsIn {
    const JsHost& host;
    JsRaw raw;

    JsKind kind() const;
    bool is_nullish() const;
    std::optional<bool> as_bool() const;
    std::optional<double> as_number() const;
    std::optional<std::string> as_string() const;
    Result<std::optional<size_t>> array_len() const;
    Result<JsOwned> field(std::string_view name) const;
    Result<JsOwned> index(size_t position) const;
    Result<std::vector<std::string>> keys() const;
    Result<std::optional<std::vector<JsPrimitive>>> primitives() const;
    Result<std::vector<std::pair<std::string, JsPrimitive>>> primitive_entries() const;
    Result<Json> to_json() const;
    // The standard decoding error "expected {what}, got {description of the value}".
    value::PropError expected(std::string_view what) const;
};

// A value owned by the caller: released through its host when dropped.
class JsOwned {
public:
    JsOwned(const JsHost& host, JsRaw raw) noexcept : m_host(&host), m_raw(raw) {}
    JsOwned(JsOwned&& other) noexcept : m_host(other.m_host), m_raw(other.m_raw), m_owned(other.m_owned) {
        other.m_owned = false;
    }
    JsOwned& operator=(JsOwned&& other) noexcept;
    JsOwned(const JsOwned&) = delete;
    JsOwned& operator=(const JsOwned&) = delete;
    ~JsOwned();

    const JsHost& host() const noexcept { return *m_host; }
    JsRaw raw() const noexcept { return m_raw; }
    // Lends the value for decoding, keeping ownership.
    JsIn in() const noexcept { return JsIn{*m_host, m_raw}; }
    // Gives up ownership (for an operation that takes the value over).
    JsRaw into_raw() && noexcept {
        m_owned = false;
        return m_raw;
    }

private:
    const JsHost* m_host;
    JsRaw m_raw;
    bool m_owned = true;
};

// The value-host interface: 47 operations in a fixed order. Operations that the interface defines a
// default for are plain virtuals; the others are pure. A host that keeps state changes it through
// internally mutable fields, so every operation is const.
class JsHost {
public:
    virtual ~JsHost() = default;

    // 1–10: reading
    virtual JsKind kind(JsRaw value) const = 0;
    virtual std::optional<bool> bool_(JsRaw value) const = 0;
    virtual std::optional<double> number(JsRaw value) const = 0;
    virtual std::optional<std::string> string(JsRaw value) const = 0;
    virtual std::optional<std::vector<uint8_t>> bytes(JsRaw value) const = 0;
    virtual Result<std::optional<size_t>> len(JsRaw value) const = 0;
    virtual Result<JsRaw> index(JsRaw value, size_t position) const = 0;
    virtual Result<JsRaw> field(JsRaw value, std::string_view name) const = 0;
    virtual Result<std::vector<std::string>> keys(JsRaw value) const = 0;
    virtual std::optional<double> date(JsRaw value) const = 0;
    // 11–16: reading with defaults
    virtual Result<std::optional<std::vector<JsPrimitive>>> primitives(JsRaw value) const;
    virtual Result<std::vector<std::pair<std::string, JsPrimitive>>> primitive_entries(JsRaw value) const;
    virtual std::optional<JsClass> class_(JsRaw value) const;
    virtual bool same_value(JsRaw a, JsRaw b) const;
    virtual std::optional<std::vector<uint8_t>> buffer(JsRaw value) const;
    virtual Result<std::optional<std::vector<JsRaw>>> iterate(JsRaw value) const;
    // 17–20
    virtual Result<JsRaw> invoke(JsRaw value, std::string_view method, std::span<const JsRaw> args) const;
    virtual Result<Json> to_json(JsRaw value) const = 0;
    virtual std::string describe(JsRaw value) const = 0;
    virtual Result<std::shared_ptr<const ::kiv_core::style::StylePatch>> style(JsRaw value) const = 0;
    // 21–26: nodes, instances, callbacks, lifetime
    virtual std::optional<uint32_t> node(JsRaw value) const;
    virtual JsRaw node_value(uint32_t node) const = 0;
    virtual std::shared_ptr<class_::ClassInstance> instance(JsRaw value) const;
    virtual std::shared_ptr<callback::CallbackHandle> callback(JsRaw value) const;
    virtual std::shared_ptr<callback::CallbackHandle> retain(JsRaw value) const;
    virtual void free(JsRaw value) const;
    // 27–40: making values
    virtual JsRaw undefined() const = 0;
    virtual JsRaw null() const = 0;
    virtual JsRaw new_bool(bool value) const = 0;
    virtual JsRaw new_number(double value) const = 0;
    virtual Result<JsRaw> new_string(std::string_view text) const = 0;
    virtual Result<JsRaw> new_bytes(std::span<const uint8_t> bytes) const = 0;
    virtual Result<JsRaw> new_date(double ms) const = 0;
    virtual Result<JsRaw> new_array(std::vector<JsRaw> values) const = 0;
    virtual Result<JsRaw> new_object() const = 0;
    virtual Result<void> set_field(JsRaw object, std::string_view name, JsRaw value) const = 0;
    virtual Result<JsRaw> json(const Json& value) const = 0;
    virtual Result<JsRaw> new_file(const image::ImageData& content, std::string_view media_type,
                                   std::string_view file_name, std::optional<double> last_modified) const;
    virtual Result<JsRaw> new_function(NativeFunction callback) const = 0;
    virtual Result<JsRaw> wrap(std::shared_ptr<class_::ClassInstance> instance) const = 0;
    // 41–47: the current call
    virtual JsRaw arg(size_t position) const = 0;
    virtual JsRaw this_() const = 0;
    virtual Result<JsRaw> construct(std::shared_ptr<class_::ClassInstance> instance) const = 0;
    virtual system::System system() const;
    virtual void start_task(NativeTask task) const;
    virtual std::optional<image::ImageData> image_blob(std::string_view url) const;
    virtual OnceClosure on_cleanup(OnceClosure closure) const;

    // The read budget. A host over a script engine counts the entries (array items, object keys,
    // iterated values) the reads of one call take, and refuses the read that passes its budget
    // (1,048,576 for a call). A reader of a value that is held whole in memory anyway, such as a
    // document handed in as an object, widens it: from then on the reads of the call may take up to
    // `entries` in all, so the value is bounded by the engine's heap rather than by the count. It
    // never narrows the budget. A host without a budget (JSON values) ignores it.
    virtual void widen_read_budget(uint64_t entries) const;

    // Helpers over the operations.
    JsOwned own(JsRaw raw) const { return JsOwned(*this, raw); }
    JsIn in(JsRaw raw) const { return JsIn{*this, raw}; }
};

// The primitive snapshot of a value: booleans, numbers, strings and dates; `Empty` otherwise.
JsPrimitive primitive_of(const JsHost& host, JsRaw value);
// SameValue on primitives: NaN equals NaN, 0 and −0 differ, objects are never the same.
bool same_primitive(const JsHost& host, JsRaw a, JsRaw b);

}  // namespace kiv_core::element::js

namespace kiv_core::element {
using js::JsHost;
using js::JsIn;
using js::JsKind;
using js::JsOwned;
using js::JsRaw;
}  // namespace kiv_core::element
