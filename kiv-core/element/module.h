#pragma once
// Native modules offered to scripts. A module type is constant data: its name, a table of
// functions in export order, constants and export flags. `ModuleSpec::of<M>()` resolves it into
// the immutable, shared description that registries and script hosts hold. Each function reads
// and decodes its own arguments through the calling value host and answers at once (`Sync`), later
// on the engine thread (`NativeOp`), or through a future (`Task`, `Start`).

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kiv-core/element/call.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/element/thrown.h"
#include "kiv-core/element/value.h"
#include "kiv-core/reactive/function.h"

namespace kiv_core::element::class_ {
struct ClassDef;
}
namespace kiv_core::element::component {
struct BuiltInScrollbar;
}
namespace kiv_core::element::builder {
struct ElNode;
}
namespace kiv_core::platform {
class Locale;
}
namespace kiv_core::i18n {
class Translations;
}

namespace kiv_core::element::module {

using js::JsHost;
using js::JsRaw;
using value::TsTypes;

// Renders one built-in scrollbar of a scroll view, or nothing (the view then has no built-in bar).
using ScrollbarRenderer = std::optional<builder::ElNode> (*)(const component::BuiltInScrollbar& scrollbar);

// The context of one native operation: the core actions it asks for, applied in order afterwards.
class ModuleCx {
public:
    void queue(task::Action action) { m_actions.push_back(std::move(action)); }
    // Queues `action::SetLocale`; an absent locale stays absent.
    void set_locale(std::optional<platform::Locale> locale);
    // Queues `action::SetTranslations` with this share of the table.
    void set_translations(std::shared_ptr<const i18n::Translations> translations);
    // Queues `action::SetBuiltinScrollbars`: the renderer with its state (a theme, say), if any.
    void set_builtin_scrollbars(ScrollbarRenderer render, std::optional<call::AnyValue> state);
    std::vector<task::Action> take_actions() { return std::move(m_actions); }
    size_t queued() const { return m_actions.size(); }

private:
    std::vector<task::Action> m_actions;
};

using CallResult = tl::expected<call::BoxedToJs, Thrown>;
using NativeOperation = kiv_core::reactive::UniqueFunction<CallResult(ModuleCx&)>;
using Starter = kiv_core::reactive::UniqueFunction<task::BoxFuture<CallResult>()>;

struct Sync {
    tl::expected<JsRaw, Thrown> (*call)(const JsHost&);
};
struct NativeOp {
    tl::expected<NativeOperation, Thrown> (*call)(const JsHost&);
};
struct Task {
    tl::expected<Starter, Thrown> (*call)(const JsHost&);
};
// Starts its work at call time through the call's service context; the future waits for it.
struct Start {
    tl::expected<Starter, Thrown> (*call)(const JsHost&);
};
using Call = std::variant<Sync, NativeOp, Task, Start>;

// A type-text producer: adds declarations to the collector and gives one type's text.
using TypeText = std::string (*)(TsTypes&);
inline std::string no_type(TsTypes&) { return {}; }

struct ArgDecl {
    std::string_view name;
    TypeText type = no_type;
    bool optional = false;
};

struct Overload {
    std::span<const ArgDecl> args;
    TypeText result = nullptr;
};

// One entry of a function table.
struct Function {
    Call call;
    std::string_view name;
    std::string_view doc;
    std::span<const ArgDecl> args;
    void (*classes)(std::vector<const class_::ClassDef*>&) = nullptr;
    std::span<const Overload> overloads;
    TypeText result = nullptr;  // none: the function declares no result
    bool getter = false;
};

struct Constant {
    std::variant<std::monostate, std::string_view, double, bool> value;
    std::string_view name;
    std::string_view doc;
};

struct ResolvedArg {
    std::string_view name;
    std::string type;
    bool optional = false;
    bool operator==(const ResolvedArg&) const = default;
};

struct FunctionSpec {
    Call call;
    std::string_view name;
    std::string_view doc;
    std::vector<ResolvedArg> args;
    std::vector<std::pair<std::vector<ResolvedArg>, std::optional<std::string>>> overloads;
    std::optional<std::string> result;
    bool getter = false;
    // 0 Sync, 1 NativeOp, 2 Task and Start.
    uint8_t call_kind = 0;
    void (*classes)(std::vector<const class_::ClassDef*>&) = nullptr;

    // Whether a call returns a promise: every Task and Start, and a NativeOp with a result.
    bool returns_promise() const { return call_kind == 2 || (call_kind == 1 && result.has_value()); }
    // The script length: the number of declared arguments.
    size_t length() const { return args.size(); }
};

// Resolves one function into its spec, its producers writing into `types`.
FunctionSpec resolve(const Function& function, TsTypes& types);

// The resolved description of a module; immutable and shared.
struct ModuleSpec {
    std::vector<FunctionSpec> functions;
    std::vector<Constant> constants;
    std::string_view name;
    std::string_view doc;
    TsTypes types;
    bool flat = false;
    bool default_export = false;

    // M provides NAME, FUNCTIONS, CONSTANTS, DOC, FLAT and DEFAULT as static constants.
    template <class M>
    static std::shared_ptr<const ModuleSpec> of() {
        auto spec = std::make_shared<ModuleSpec>();
        spec->functions.reserve(std::size(M::FUNCTIONS));
        for (const Function& f : M::FUNCTIONS) spec->functions.push_back(resolve(f, spec->types));
        spec->constants.reserve(std::size(M::CONSTANTS));
        for (const Constant& c : M::CONSTANTS) spec->constants.push_back(c);
        spec->name = M::NAME;
        spec->doc = M::DOC;
        spec->flat = M::FLAT;
        spec->default_export = M::DEFAULT;
        return spec;
    }
};

// The label a function's errors carry: its bare name in a flat module, else "Module.function".
std::string function_label(const ModuleSpec& module, std::string_view function);

// Wraps the future of a Task or Start call: a fatal error raised while it is polled completes the
// call with a plain `Error` (its text, or "a panic"), and the wrapped future is dropped.
task::BoxFuture<CallResult> catching(task::BoxFuture<CallResult> future);

}  // namespace kiv_core::element::module
