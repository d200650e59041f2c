#pragma once
// Native classes and callbacks for scripts: the per-VM record (`Classes`) that makes the script
// class of a native class once and keeps one script object per native instance, the call path of
// native members and module functions (synchronous: return or throw; asynchronous: a promise the
// engine's answer settles), the conversion of native failures into script errors and back, and
// `JsCallback`, through which native code holds a script value, calls it at once, or posts a call.
// Engine thread only.

extern "C" {
#include "quickjs.h"
}

#include "kiv-core/element/call.h"
#include "kiv-core/element/callback.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/system.h"
#include "kiv-core/element/thrown.h"
#include "kiv-core/ops/op.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/web/js.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::core {
struct CallSettle;
}
namespace kiv_js::modules {
class RegistryMakers;
}

namespace kiv_js::classes {

using kiv_core::element::class_::ClassDef;
using kiv_core::element::class_::ClassInstance;
using kiv_core::element::js::JsRaw;
using kiv_js::web::js::V;

// A context makes at most this many native classes; a class has at most 65,536 members (index 65535).
inline constexpr size_t MAX_CLASSES = 32'768;
inline constexpr size_t MAX_MEMBER_INDEX = 65'535;

// The engine value behind a raw handle and back; the reference count is not touched.
JsRaw raw_of(JSValueConst value);
JSValue value_of(JsRaw raw);
// A handle on a value the host only lends (the call's arguments and receiver): releasing it does
// nothing, and an operation that takes a value over takes a new reference of it instead.
JsRaw borrowed_raw(JSValueConst value);
bool is_borrowed(JsRaw raw);
// The reference an operation that consumes `raw` takes over: a new one for a lent handle.
JSValue owned_value(JsRaw raw);

// Ends the program: a table of the VM found borrowed where it must not be, a magic index out of
// range, a synchronous call where none may run.
[[noreturn]] void broken(std::string_view what);

// The held script values of a VM's callbacks, keyed by a counter.
struct Functions {
    JSContext* context = nullptr;  // none before the first callback and after the VM stopped
    std::unordered_map<uint64_t, JSValue> values;
    uint64_t last = 0;
    bool borrowed = false;
};

// The script objects of live native instances, keyed by the instance; holds no reference.
struct InstanceTable {
    std::unordered_map<const ClassInstance*, JSValue> objects;
    bool borrowed = false;
};

// Native code's handle on one script value of a VM.
class JsCallback final : public kiv_core::element::callback::CallbackHandle {
public:
    JsCallback(std::shared_ptr<Functions> functions, std::shared_ptr<const kiv_core::element::call::Posts> posts,
               uint64_t id)
        : m_functions(std::move(functions)), m_posts(std::move(posts)), m_id(id) {}
    ~JsCallback() override;
    JsCallback(const JsCallback&) = delete;
    JsCallback& operator=(const JsCallback&) = delete;

    std::type_index type_id() const override { return typeid(JsCallback); }
    void call_now(kiv_core::element::callback::JsCall call) override;
    void post(kiv_core::element::callback::JsCall call) override;
    std::optional<JsRaw> value() const override;

    uint64_t id() const { return m_id; }
    const std::shared_ptr<Functions>& functions() const { return m_functions; }

private:
    std::shared_ptr<Functions> m_functions;
    std::shared_ptr<const kiv_core::element::call::Posts> m_posts;
    uint64_t m_id;
};

// The native data of the script object of a native instance.
struct ClassObject {
    std::shared_ptr<ClassInstance> instance;
    std::shared_ptr<InstanceTable> table;
};

// A synchronous native function of a module export.
using NativeFn = tl::expected<JsRaw, kiv_core::element::Thrown> (*)(const kiv_core::element::js::JsHost&);

// A module function made for scripts: its module (which the module table keeps for the VM's life)
// and its position there.
struct Exported {
    const kiv_core::element::module::ModuleSpec* module = nullptr;
    size_t function = 0;
};

// One record per VM.
class Classes {
public:
    explicit Classes(std::shared_ptr<const kiv_core::element::call::Posts> posts);
    ~Classes();
    Classes(const Classes&) = delete;
    Classes& operator=(const Classes&) = delete;

    // At VM stop: the class cache, the held values, the pending rethrow and the calls waiting for
    // an answer are released, and the post queue is closed.
    void free_all(JSContext* ctx);

    std::shared_ptr<InstanceTable> instances = std::make_shared<InstanceTable>();
    std::shared_ptr<const kiv_core::element::call::Posts> posts;
    std::shared_ptr<Functions> functions = std::make_shared<Functions>();
    std::unordered_map<std::type_index, std::pair<V, V>> cache;
    std::vector<const ClassDef*> list;
    std::optional<V> rethrow;
    uint32_t depth = 0;

    // Set while a native instance is being let go by the collector: no script may run then.
    uint32_t finalizing = 0;
    // The promises of asynchronous calls waiting for the engine's answer, by call id. Native
    // calls, node measurements and web view evaluations share the ids.
    std::unordered_map<uint32_t, kiv_js::web::js::Deferred> calls;
    uint32_t last_call = 0;
    // The next call id: never 0, and never one whose call still waits, so that once the counter
    // wraps a new call cannot take the place of an old one and leave its promise unsettled.
    uint32_t take_call_id();
    // Files a promise under a call id taken from `take_call_id`; the promise, or the exception.
    JSValue file_call(JSContext* ctx, uint32_t id);
    // The module functions made for scripts, by the position their function values carry.
    std::vector<Exported> exported;
    std::vector<NativeFn> natives;
    // The VM's local storage of live service resources, closed at stop.
    kiv_core::element::system::Locals locals;
    // Style decoding warnings, logged once each.
    kiv_js::protocol::Warnings warnings{kiv_js::protocol::Warnings::Mode::Logging};
    // The well-known `Symbol.dispose` of the context and the engine's own brand checks.
    V dispose_symbol;
    V date_time;       // Date.prototype.getTime
    V regexp_source;   // the RegExp.prototype.source getter
    V regexp_proto;
    V map_size;        // the Map.prototype.size getter
    V set_size;        // the Set.prototype.size getter
    V buffer_length;   // the ArrayBuffer.prototype.byteLength getter
    V iterator_symbol;
    V date_ctor;
};

// Makes the context's record (after the VM state) and defines `Symbol.dispose` when the engine has
// none. The record is released at the state's removal.
web::js::Result<void> install(JSContext* ctx);
// The context's record; none outside an installed VM.
Classes* of(JSContext* ctx);

// The script class of a definition, made once per VM: new references to (prototype, constructor).
web::js::Result<std::pair<V, V>> built(JSContext* ctx, const ClassDef& def);
// One member function: `index` is the member's position (its magic), `length` its script arity.
web::js::Result<V> native(JSContext* ctx, std::string_view name, int length, uint32_t position, size_t index,
                          bool dispose = false);
// A synchronous native function for a module export.
web::js::Result<V> sync_function(JSContext* ctx, std::string_view name, NativeFn function, int length);
// The script value of a module function: synchronous, or answering with a promise.
web::js::Result<V> module_function(JSContext* ctx, const kiv_core::element::module::ModuleSpec& module,
                                   size_t function);

// The script error of a native failure (not thrown).
V error_value(JSContext* ctx, const kiv_core::element::Thrown& thrown);
// Throws a plain Error with the message.
JSValue throw_error(JSContext* ctx, std::string_view message);
// The pending exception as a rejected promise; an uncatchable one is thrown again.
JSValue rejected_with_exception(JSContext* ctx);
std::string message_of(JSContext* ctx, JSValueConst value);
kiv_core::element::callback::Exception thrown_of(JSContext* ctx, JSValueConst value, bool with_data);
std::string panic_message(const std::exception_ptr& panic);
std::optional<std::string_view> typed_array_name(int type);
std::shared_ptr<ClassInstance> instance_of(JSContext* ctx, JSValueConst value);
std::shared_ptr<JsCallback> new_callback(JSContext* ctx, JSValueConst value);
void run_call(JSContext* ctx, kiv_core::element::callback::JsCall call);
// Runs the posted calls; true when an exception was thrown back into the context.
bool run_posted(JSContext* ctx);
// Settles the promise of an asynchronous call with the engine's answer; an unknown id is ignored.
// A native answer is converted into a script value here. False when an uncatchable exception
// (an interruption) came up meanwhile: it is left pending, and the promise stays unsettled.
bool settle(JSContext* ctx, const kiv_core::core::CallSettle& answer);
// Queues one operation on the host's queue under the change limit; a refusal throws a RangeError.
web::js::Result<void> push_op(JSContext* ctx, kiv_core::ops::Op op);

// Registers a native cleanup with the script scope being set up now; the remover withdraws it.
kiv_core::element::js::OnceClosure cleanup_registration(JSContext* ctx, kiv_core::element::js::OnceClosure cleanup);

// The makers of registry values the module table uses: native module functions and classes.
std::shared_ptr<const modules::RegistryMakers> makers();

}  // namespace kiv_js::classes
