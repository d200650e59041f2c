#pragma once
// How an import turns into a module: the resolver folds relative specifiers against the importing
// module's name and leaves everything else as it is; the loader declares native modules from the
// module table, hands standard-library names to the standard library and compiles delivered chunk
// code. Anything else fails with one ReferenceError. Exports may be replaced by the embedding app's
// fakes, each mistake in a fake logged as a warning.

#include "kiv-js/web/js.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::host_channel {
struct ModuleFake;
}

namespace kiv_js::modules {

using Fakes = std::vector<std::pair<std::string, kiv_core::host_channel::ModuleFake>>;

std::string resolve(std::string_view base, std::string_view specifier);
// The engine's loader: native, then standard, then native again (chunks, and the failure).
JSModuleDef* load(JSContext* ctx, const char* name);
JSModuleDef* load_native(JSContext* ctx, const char* name);
int init(JSContext* ctx, JSModuleDef* module);
// The object `nativeModule(specifier)` answers for the application's own registries; none for a
// framework module or a specifier only a runtime registry declares.
std::optional<web::js::V> host_module(JSContext* ctx, std::string_view specifier);

JSValue with_fakes(JSContext* ctx, std::string_view specifier, std::string_view name, JSValue value, const Fakes& fakes);
// Consumes `target`; true on failure.
bool fake_members(JSContext* ctx, JSValue target, std::string_view specifier, std::string_view prefix, const Fakes& fakes);
void warn_unknown_fakes(std::string_view specifier, const std::vector<std::string>& names, const Fakes& fakes);

// The loader's refusal of a name it cannot serve; for a module folded into another, it names that one.
std::string cannot_load(std::string_view name);

}  // namespace kiv_js::modules
