#include "kiv-js/modules/loader.h"

#include "kiv-js/host_channel/host_channel.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/standard/standard.h"

#include "kiv-core/element/module.h"
#include "kiv-core/log/log.h"
#include "kiv-core/host_channel/host_bridge.h"

#include <cstring>

namespace kiv_js::modules {

namespace {

using web::js::V;

char* normalize_module(JSContext* ctx, const char* base, const char* name, void*) {
    std::string out = resolve(base ? base : "", name ? name : "");
    char* copy = static_cast<char*>(js_malloc(ctx, out.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, out.c_str(), out.size() + 1);
    return copy;
}

JSModuleDef* load_module(JSContext* ctx, const char* name, void*) { return load(ctx, name); }

bool valid_utf8_name(std::string_view name) { return web::js::from_wtf8(name) == name; }

std::string last_segment(std::string_view dir) {
    const size_t slash = dir.rfind('/');
    return std::string(slash == std::string_view::npos ? dir : dir.substr(slash + 1));
}

Fakes fakes_of(JSContext* ctx, std::string_view specifier) {
    auto bridge = host_channel::bridge(ctx);
    if (!bridge) return {};
    return bridge->module_fakes(std::string(specifier));
}

// The module spec of the first default export whose module exports by name.
std::shared_ptr<const ModuleSpec> default_spec_of(const Exports& exports) {
    for (const auto& [name, made] : exports)
        if (const auto* d = std::get_if<DefaultMade>(&made); d && d->module->flat) return d->module;
    return nullptr;
}

}  // namespace

std::string cannot_load(std::string_view name) {
    // A module folded into another is no module of its own: the message names the one to import.
    if (const Record* folded = record_of(name); folded && folded->parent)
        return "could not load module '" + std::string(name) + "' (its exports are imported from '" +
               std::string(*folded->parent) + "')";
    return "could not load module '" + std::string(name) +
           "' (only registered native modules and bundle chunks can be imported at run time)";
}

void install(JSRuntime* rt, ModuleTable* table) {
    JS_SetRuntimeOpaque(rt, table);
    JS_SetModuleLoaderFunc(rt, normalize_module, load_module, nullptr);
}

std::string resolve(std::string_view base, std::string_view specifier) {
    if (auto standard = standard::normalize(specifier)) return *standard;
    if (specifier.empty() || specifier.front() != '.') return std::string(specifier);
    const size_t base_slash = base.rfind('/');
    std::string dir(base_slash == std::string_view::npos ? std::string_view() : base.substr(0, base_slash));
    std::string_view rest = specifier;
    if (rest.size() >= 2) {
        for (;;) {
            while (rest.starts_with("./")) rest.remove_prefix(2);
            if (rest.size() < 2) break;
            if (rest.size() == 2 || !rest.starts_with("../")) break;
            if (dir.empty()) break;
            const std::string last = last_segment(dir);
            if (last == "." || last == "..") break;
            const size_t slash = dir.rfind('/');
            dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
            rest.remove_prefix(3);
            if (rest.size() < 2) break;
        }
    }
    if (dir.empty()) return std::string(rest);
    return dir + "/" + std::string(rest);
}

JSModuleDef* load(JSContext* ctx, const char* name) {
    if (ModuleTable* table = table_of(ctx); table && table->exports(name)) return load_native(ctx, name);
    if (auto standard = standard::normalize(name)) return standard::load(ctx, *standard);
    return load_native(ctx, name);
}

JSModuleDef* load_native(JSContext* ctx, const char* name) {
    ModuleTable* table = table_of(ctx);
    if (!table) {
        web::js::internal_error(ctx, "native module table is not installed");
        return nullptr;
    }
    const std::string_view text(name);
    if (!valid_utf8_name(text)) {
        web::js::reference_error(ctx, cannot_load(text));
        return nullptr;
    }
    if (std::optional<Exports> exports = table->exports(text)) {
        // A module offers the exports this build makes; one with none of them is not there.
        exports = built_exports(std::move(*exports), table->makers());
        if (exports->empty()) {
            web::js::reference_error(ctx, cannot_load(text));
            return nullptr;
        }
        JSModuleDef* m = JS_NewCModule(ctx, name, init);
        if (!m) return nullptr;
        for (const auto& [export_name, made] : *exports)
            if (JS_AddModuleExport(ctx, m, web::js::cstr(export_name).c_str()) < 0) return nullptr;
        return m;
    }
    std::optional<std::string> code;
    {
        auto& codes = table->chunks().codes;
        if (auto hit = codes.find(std::string(text)); hit != codes.end()) {
            code = std::move(hit->second);
            codes.erase(hit);
        }
    }
    if (!code) {
        web::js::reference_error(ctx, cannot_load(text));
        return nullptr;
    }
    JSValue compiled = JS_Eval(ctx, code->c_str(), code->size(), name, JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
    if (JS_IsException(compiled)) return nullptr;
    if (JS_VALUE_GET_TAG(compiled) != JS_TAG_MODULE) {
        JS_FreeValue(ctx, compiled);
        web::js::type_error(ctx, "chunk '" + std::string(text) + "' is not a module");
        return nullptr;
    }
    auto* m = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(compiled));
    JS_FreeValue(ctx, compiled);
    table->chunks().loaded.insert(std::string(text));
    return m;
}

int init(JSContext* ctx, JSModuleDef* module) {
    JSAtom atom = JS_GetModuleName(ctx, module);
    const char* raw = JS_AtomToCString(ctx, atom);
    JS_FreeAtom(ctx, atom);
    if (!raw) return -1;
    const std::string name = web::js::from_wtf8(raw);
    JS_FreeCString(ctx, raw);
    ModuleTable* table = table_of(ctx);
    if (!table) return -1;
    std::optional<Exports> exports = table->exports(name);
    if (!exports) return -1;
    exports = built_exports(std::move(*exports), table->makers());
    const std::shared_ptr<const ModuleSpec> default_spec = default_spec_of(*exports);
    const Fakes fakes = fakes_of(ctx, name);
    if (!fakes.empty()) {
        std::vector<std::string> names;
        for (const auto& [n, made] : *exports) names.push_back(n);
        warn_unknown_fakes(name, names, fakes);
        if (default_spec && fake_members(ctx, table->object(ctx, name, default_spec), name, "", fakes)) return -1;
    }
    for (const auto& [export_name, made] : *exports) {
        JSValue value = make(ctx, *table, name, default_spec, export_name, made);
        value = with_fakes(ctx, name, export_name, value, fakes);
        if (JS_IsException(value)) return -1;
        if (JS_SetModuleExport(ctx, module, web::js::cstr(export_name).c_str(), value) < 0) return -1;
    }
    return 0;
}

std::optional<V> host_module(JSContext* ctx, std::string_view specifier) {
    if (is_static_specifier(specifier)) return std::nullopt;
    ModuleTable* table = table_of(ctx);
    if (!table) return std::nullopt;
    Exports exports;
    bool matched = false;
    const auto& registries = table->registries();
    for (size_t i = table->first_set(); i < registries.size(); ++i) {
        if (specifier_of(registries[i]) != specifier) continue;
        matched = true;
        registry_exports(registries[i], exports);
    }
    if (!matched) return std::nullopt;
    dedupe(exports);
    const std::shared_ptr<const ModuleSpec> default_spec = default_spec_of(exports);
    const Fakes fakes = fakes_of(ctx, specifier);
    if (!fakes.empty()) {
        std::vector<std::string> names;
        for (const auto& [n, made] : exports) names.push_back(n);
        warn_unknown_fakes(specifier, names, fakes);
    }
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return object;
    for (const auto& [name, made] : exports) {
        JSValue value = with_fakes(ctx, specifier, name, make(ctx, *table, specifier, default_spec, name, made), fakes);
        if (JS_IsException(value)) return V::take(ctx, JS_EXCEPTION);
        if (JS_SetPropertyStr(ctx, object.get(), web::js::cstr(name).c_str(), value) < 0) return V::take(ctx, JS_EXCEPTION);
    }
    return object;
}

JSValue with_fakes(JSContext* ctx, std::string_view specifier, std::string_view name, JSValue value, const Fakes& fakes) {
    if (JS_IsException(value) || fakes.empty()) return value;
    for (const auto& [path, fake] : fakes) {
        if (path != name) continue;
        V original = V::take(ctx, value);
        auto replaced = host_channel::stand_in(ctx, original.get(), fake);
        if (!replaced) return JS_EXCEPTION;
        value = replaced->release();
        break;
    }
    if (fake_members(ctx, JS_DupValue(ctx, value), specifier, std::string(name) + ".", fakes)) {
        JS_FreeValue(ctx, value);
        return JS_EXCEPTION;
    }
    return value;
}

bool fake_members(JSContext* ctx, JSValue target_value, std::string_view specifier, std::string_view prefix, const Fakes& fakes) {
    V target = V::take(ctx, target_value);
    if (target.is_exception()) return true;
    for (const auto& [path, fake] : fakes) {
        if (!std::string_view(path).starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(path).substr(prefix.size());
        if (prefix.empty() && (rest.find('.') != std::string_view::npos || !target.is_object())) continue;
        if (!rest.empty() && rest.find('.') == std::string_view::npos) {
            if (target.is_object()) {
                auto member = web::js::get(ctx, target.get(), rest);
                if (!member) return true;
                if (!member->is_undefined()) {
                    auto replaced = host_channel::stand_in(ctx, member->get(), fake);
                    if (!replaced) return true;
                    if (JS_DefinePropertyValueStr(ctx, target.get(), web::js::cstr(rest).c_str(), replaced->release(),
                                                  JS_PROP_C_W_E) < 0)
                        return true;
                    continue;
                }
            }
            if (!prefix.empty())
                kiv_core::log::warn("js", "kiv/test: `{}`'s `{}` is no member for open's `modules` to fake", specifier, path);
        } else {
            kiv_core::log::warn("js", "kiv/test: open's `modules` fakes an export or one of its members, not `{}`'s `{}`",
                                specifier, path);
        }
    }
    return false;
}

void warn_unknown_fakes(std::string_view specifier, const std::vector<std::string>& names, const Fakes& fakes) {
    for (const auto& [path, fake] : fakes) {
        const std::string head = path.substr(0, path.find('.'));
        bool known = false;
        for (const std::string& n : names) known = known || n == head;
        if (!known) kiv_core::log::warn("js", "kiv/test: `{}` has no export `{}` for open's `modules` to fake", specifier, head);
    }
}

}  // namespace kiv_js::modules
