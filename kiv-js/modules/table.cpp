#include "kiv-js/modules/table.h"

#include "kiv-js/animated/animated.h"
#include "kiv-js/canvas/canvas.h"
#include "kiv-js/desktop/desktop.h"
#include "kiv-js/dom/boundary.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/dom/each.h"
#include "kiv-js/dom/flow.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/env/env.h"
#include "kiv-js/env/setup.h"
#include "kiv-js/keymap/keymap.h"
#include "kiv-js/platform_modules/platform_modules.h"
#include "kiv-js/host_channel/host_channel.h"
#include "kiv-js/i18n/i18n.h"
#include "kiv-js/list/list.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/resource/resource.h"
#include "kiv-js/touch/touch.h"
#include "kiv-js/window/window.h"

#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/module.h"

#include <algorithm>
#include <unordered_set>

namespace kiv_js::modules {

namespace {

// Makers not part of this build yet stay null: the module that needs them does not load.
constexpr Export fn(uint32_t arity, JSCFunction* function = nullptr) {
    return Export{Export::Kind::Function, arity, function, nullptr};
}
constexpr Export value() { return Export{Export::Kind::Value, 0, nullptr, nullptr}; }
constexpr Export made(JSValue (*maker)(JSContext* ctx)) { return Export{Export::Kind::Value, 0, nullptr, maker}; }

// The `Image` component: renders an image element, and carries the runtime's image functions
// (`Image.getSize`, `Image.prefetch`) of the first "kiv" registry.
JSValue make_image_component(JSContext* ctx) {
    web::js::V component = web::js::V::take(ctx, dom::host_element(ctx, "image", true));
    if (component.is_exception()) return JS_EXCEPTION;
    if (ModuleTable* table = table_of(ctx); table && table->makers())
        for (const Registry& registry : table->registries()) {
            if (specifier_of(registry) != "kiv") continue;
            for (const auto& spec : registry.module_specs())
                if (spec->name == "Image" && table->makers()->add_functions(ctx, component.get(), *spec))
                    return JS_EXCEPTION;
            break;
        }
    return component.release();
}

std::vector<Record> build_records() {
    return {
        {"kiv",
         {{"token", fn(1, env::js_token)}, {"setTheme", fn(1, env::js_set_theme)}, {"appInfo", fn(0, env::js_app_info)},        {"signal", fn(2, reactive::js_signal)},
          {"computed", fn(2, reactive::js_computed)}, {"effect", fn(1, reactive::js_effect)},
          {"batch", fn(1, reactive::js_batch)}, {"untracked", fn(1, reactive::js_untracked)},
          {"cleanup", fn(1, reactive::js_cleanup)}, {"resource", fn(3, resource::js_resource)},    {"context", fn(1, dom::js_context)},        {"mount", fn(2, dom::js_mount)},
          {"split", fn(2, dom::js_split)}, {"ErrorBoundary", fn(1, dom::js_error_boundary)}, {"View", made(dom::make_view)}, {"Text", made(dom::make_text)},
          {"Scroll", made(dom::make_scroll)}, {"Overlay", made(dom::make_overlay)}, {"Shader", made(dom::make_shader)},
          {"ShaderEffect", made(dom::make_shader_effect)}, {"ShaderTransition", made(dom::make_shader_transition)},
          {"ScreenEffect", made(dom::make_screen_effect)}, {"ScreenTransition", made(dom::make_screen_transition)}},
         {"kiv/image", "kiv/list", "kiv/canvas", "kiv/webview", "kiv/video", "kiv/device", "kiv/accessibility",
          "kiv/native", "kiv/gesture", "kiv/animated", "kiv/host", "kiv/keymap"},
         std::nullopt},
        {"kiv:rt",
         {{"element", fn(1, dom::js_element)}, {"text", fn(1, dom::js_text)}, {"append", fn(2, dom::js_append)},
          {"insert", fn(3, dom::js_insert)}, {"prop", fn(3, dom::js_prop)}, {"bindProp", fn(3, dom::js_bind_prop)},
          {"spread", fn(2, dom::js_spread)}, {"component", fn(2, dom::js_component)}, {"cond", fn(3, dom::js_cond)},
          {"each", fn(3, dom::js_each)}, {"merge", fn(2, dom::js_merge)}, {"list", fn(1, list::js_list)}, {"setup", fn(4, dom::js_setup)},
          {"i18n", fn(1, i18n::js_setup)}, {"font", fn(2, dom::js_font)}, {"metaUrl", fn(1, dom::js_meta_url)}, {"ref", fn(3, dom::js_ref)}},
         {},
         std::nullopt},
        {"kiv/device",
         {{"windowSize", made(env::make_window_size)}, {"colorScheme", made(env::make_color_scheme)},
          {"setColorScheme", fn(1, env::js_set_color_scheme)}, {"fpsEnabled", made(env::make_fps_enabled)},
          {"fontScale", made(env::make_font_scale)}, {"pixelRatio", made(env::make_pixel_ratio)},
          {"locale", made(env::make_locale)}, {"localeSettings", made(env::make_locale_settings)},
          {"lifecycle", made(env::make_lifecycle)}, {"platform", made(env::make_platform)},
          {"shadersAvailable", made(env::make_shaders_available)}},
         {},
         "kiv"},
        {"kiv/accessibility",
         {{"reduceMotion", made(env::make_reduce_motion)}, {"screenReaderEnabled", made(env::make_screen_reader)}},
         {},
         "kiv"},
        {"kiv/android", {{"BackHandler", made(platform_modules::make_back_handler)}}, {}, "kiv/mobile"},
        {"kiv/ios", {{"InputAccessoryView", made(platform_modules::make_input_accessory_view)}}, {}, "kiv/mobile"},
        {"kiv/desktop",
         {{"isAvailable", made(desktop::make_is_available)}, {"displays", made(env::make_displays)}, {"Window", made(window::make_window)}, {"currentWindow", fn(0, window::js_current_window)},
          {"windows", fn(0, window::js_windows)}, {"focusedWindow", fn(0, window::js_focused_window)},
          {"windowState", fn(0, window::js_window_state)}, {"titleBar", fn(0, window::js_title_bar)},
          {"Menu", made(desktop::make_menu)}, {"Tray", made(desktop::make_tray)}, {"GlobalShortcut", made(desktop::make_global_shortcut)}},
         {},
         std::nullopt},
        {"kiv/i18n",
         {{"t", fn(2, i18n::js_t)},
          {"setLocale", fn(1, i18n::js_set_locale)},
          {"availableLocales", fn(0, i18n::js_available_locales)}},
         {},
         std::nullopt},
        {"kiv/mobile", {{"isAvailable", made(platform_modules::make_mobile_available)}}, {"kiv/ios", "kiv/android"}, std::nullopt},
        {"kiv/web", {{"Head", fn(1, platform_modules::js_head)}}, {}, std::nullopt},
        {"kiv/webview", {{"WebView", made(platform_modules::make_web_view)}}, {}, "kiv"},
        {"kiv/video", {{"Video", made(platform_modules::make_video)}}, {}, "kiv"},
        {"kiv/native",
         {{"nativeComponent", fn(2, platform_modules::js_native_component)},
          {"nativeModule", fn(1, platform_modules::js_native_module)}},
         {},
         "kiv"},
        {"kiv/gesture", {{"PanResponder", made(touch::make_pan_responder)}}, {}, "kiv"},
        {"kiv/animated",
         {{"AnimatedNode", made(animated::make_animated_node)},
          {"AnimatedValue", made(animated::make_animated_value)},
          {"createAnimatedValue", fn(1, animated::create_animated_value)},
          {"createMotion", fn(1, animated::create_motion)},
          {"motions", made(animated::make_motions)},
          {"Animated", made(animated::make_animated)},
          {"Easing", made(animated::make_easing)},
          {"LayoutAnimation", made(animated::make_layout_animation)}},
         {},
         "kiv"},
        {"kiv/canvas",
         {{"Canvas", fn(1, canvas::canvas_component)},
          {"Path2D", made(canvas::path_2d_constructor)},
          {"CanvasRenderingContext2D", made(canvas::context_constructor)},
          {"CanvasGradient", made(canvas::gradient_constructor)}},
         {},
         "kiv"},
        {"kiv/list", {{"List", fn(1, list::js_list)}}, {}, "kiv"},
        {"kiv/image", {{"Image", made(make_image_component)}}, {}, "kiv"},
        {"kiv/host", {{"host", made(platform_modules::make_host)}}, {}, "kiv"},
        {"kiv/keymap", {{"keymap", made(keymap::make)}}, {}, "kiv"},
    };
}

// The hot-reload module's one export.
const Export HOT_EXPORT = Export{Export::Kind::Value, 0, nullptr, hot::install};

std::shared_ptr<const ModuleSpec> first_same_name_module(std::string_view name,
                                                         const std::vector<std::shared_ptr<const ModuleSpec>>& modules) {
    for (const auto& m : modules)
        if (m->name == name) return m;
    return nullptr;
}

// Reads one property of an object that may be the exception marker; releases the object.
JSValue property_of(JSContext* ctx, JSValue object, std::string_view name) {
    if (JS_IsException(object)) return JS_EXCEPTION;
    JSValue out = JS_GetPropertyStr(ctx, object, web::js::cstr(name).c_str());
    JS_FreeValue(ctx, object);
    return out;
}

JSValue not_built(JSContext* ctx, std::string_view specifier, std::string_view name) {
    web::js::reference_error(ctx, "could not load module '" + std::string(specifier) + "' (its export '" +
                                      std::string(name) + "' is not part of this build)");
    return JS_EXCEPTION;
}

}  // namespace

const std::vector<Record>& records() {
    static const std::vector<Record> all = build_records();
    return all;
}

const Record* record_of(std::string_view specifier) {
    for (const Record& r : records())
        if (r.specifier == specifier) return &r;
    return nullptr;
}

bool is_static_specifier(std::string_view specifier) { return record_of(specifier) != nullptr; }

std::optional<std::string> specifier_of(const Registry& registry) {
    if (registry.ui_specifier()) return registry.ui_specifier();
    return registry.specifier();
}

ModuleTable::ModuleTable(std::vector<Registry> runtime, const std::vector<Registry>& application,
                         std::shared_ptr<const RegistryMakers> makers)
    : m_registries(std::move(runtime)),
      m_makers(std::move(makers)),
      m_channel(std::make_unique<host_channel::HostChannel>()) {
    m_first_set = m_registries.size();
    for (const Registry& app : application)
        for (const Registry* set : app.sets())
            if (specifier_of(*set)) m_registries.push_back(*set);
}

ModuleTable::~ModuleTable() = default;

void ModuleTable::set_bridge(std::shared_ptr<kiv_core::host_channel::HostBridge> bridge) { m_bridge = std::move(bridge); }

void ModuleTable::release() {
    free_objects();
    m_hot.free_all();
    m_channel->free_all();
    m_imports.clear();
}

ModuleTable* table_of(JSContext* ctx) { return static_cast<ModuleTable*>(JS_GetRuntimeOpaque(JS_GetRuntime(ctx))); }

void registry_exports(const Registry& registry, Exports& out) {
    const auto modules = registry.module_specs();
    const auto components = registry.specs();
    std::unordered_set<std::string> component_names;
    for (const auto& c : components) {
        component_names.insert(c->name);
        out.emplace_back(c->name, ComponentMade{c, first_same_name_module(c->name, modules)});
    }
    for (const auto& m : modules) {
        if (component_names.contains(std::string(m->name))) continue;
        if (m->flat) {
            for (const auto& f : m->functions) {
                if (f.getter) continue;
                out.emplace_back(std::string(f.name), MemberMade{m, std::string(f.name), registry.function_members(f.name)});
            }
            for (const auto& c : m->constants) out.emplace_back(std::string(c.name), ConstantMade{m, std::string(c.name)});
            if (m->default_export) out.emplace_back("default", DefaultMade{m});
        } else {
            if (registry.function_members(m->name)) continue;
            out.emplace_back(std::string(m->name), ModuleMade{m});
            if (m->default_export) out.emplace_back("default", DefaultMade{m});
        }
    }
    for (const auto& c : registry.class_specs()) out.emplace_back(std::string(c->name), ClassMade{c});
    for (const std::string& name : registry.reexports()) out.emplace_back(name, NativeValueMade{name});
    for (const std::string& name : registry.native_value_names()) out.emplace_back(name, NativeValueMade{name});
}

void dedupe(Exports& exports) {
    std::unordered_set<std::string> seen;
    Exports kept;
    kept.reserve(exports.size());
    for (auto& entry : exports)
        if (seen.insert(entry.first).second) kept.push_back(std::move(entry));
    exports = std::move(kept);
}

std::optional<Exports> ModuleTable::exports(std::string_view specifier) const {
    if (specifier == "kiv:hot") return Exports{{"hot", Own{HOT_EXPORT}}};
    Exports out;
    bool matched = false;
    for (const Record& r : records()) {
        if (r.specifier != specifier || r.parent) continue;
        matched = true;
        for (const NamedExport& e : r.exports) out.emplace_back(std::string(e.name), Own{e.entry});
        for (std::string_view folded : r.reexports)
            if (const Record* f = record_of(folded))
                for (const NamedExport& e : f->exports)
                    out.emplace_back(std::string(e.name), Folded{std::string(f->specifier), e.entry});
        break;
    }
    for (const Registry& registry : m_registries) {
        if (specifier_of(registry) != specifier) continue;
        matched = true;
        registry_exports(registry, out);
    }
    if (!matched) return std::nullopt;
    dedupe(out);
    return out;
}

std::optional<std::vector<std::string>> ModuleTable::export_names(std::string_view specifier) const {
    std::optional<Exports> all = exports(specifier);
    if (!all) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(all->size());
    for (const auto& [name, made] : *all) names.push_back(name);
    return names;
}

JSValue ModuleTable::object(JSContext* ctx, std::string_view specifier, const std::shared_ptr<const ModuleSpec>& spec) {
    const auto key = std::make_pair(std::string(specifier), std::string(spec->name));
    if (auto hit = m_objects.find(key); hit != m_objects.end()) return JS_DupValue(ctx, hit->second.get());
    if (!m_makers) return not_built(ctx, specifier, spec->name);
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return JS_EXCEPTION;
    if (m_makers->add_functions(ctx, object.get(), *spec)) return JS_EXCEPTION;
    if (spec->flat) {
        for (const auto& f : spec->functions) {
            if (f.getter) continue;
            for (const Registry& registry : m_registries) {
                if (specifier_of(registry) != specifier) continue;
                auto members = registry.function_members(f.name);
                if (!members) continue;
                V fn_value = V::take(ctx, JS_GetPropertyStr(ctx, object.get(), web::js::cstr(f.name).c_str()));
                if (fn_value.is_exception()) return JS_EXCEPTION;
                if (m_makers->add_functions(ctx, fn_value.get(), *members)) return JS_EXCEPTION;
                break;
            }
        }
        if (spec->default_export)
            for (const Registry& registry : m_registries) {
                if (specifier_of(registry) != specifier) continue;
                for (const std::string& name : registry.native_value_names()) {
                    JSValue v = m_makers->reexport(ctx, name);
                    if (JS_IsException(v)) return JS_EXCEPTION;
                    if (JS_SetPropertyStr(ctx, object.get(), web::js::cstr(name).c_str(), v) < 0) return JS_EXCEPTION;
                }
            }
    }
    m_objects.insert_or_assign(key, object.copy());
    return object.release();
}

std::optional<JSValue> ModuleTable::default_object(JSContext* ctx, std::string_view specifier) {
    for (const Registry& registry : m_registries) {
        if (specifier_of(registry) != specifier) continue;
        for (const auto& m : registry.module_specs())
            if (m->flat && m->default_export) return object(ctx, specifier, m);
    }
    return std::nullopt;
}

void ModuleTable::free_objects() {
    // Emptied first, released after: whatever runs while a value goes sees empty caches.
    auto objects = std::move(m_objects);
    m_objects.clear();
    objects.clear();
    auto values = std::move(m_values);
    m_values.clear();
    values.clear();
}

std::optional<JSValue> ModuleTable::cached_value(JSContext* ctx, const std::string& specifier, std::string_view name) const {
    auto hit = m_values.find(std::make_pair(specifier, std::string(name)));
    if (hit == m_values.end()) return std::nullopt;
    return JS_DupValue(ctx, hit->second.get());
}

void ModuleTable::cache_value(JSContext* ctx, const std::string& specifier, std::string_view name, JSValueConst value) {
    m_values.insert_or_assign(std::make_pair(specifier, std::string(name)), V::dup(ctx, value));
}

JSValue make_own(JSContext* ctx, std::string_view name, const Export& entry) {
    if (entry.kind == Export::Kind::Value) {
        if (!entry.maker) return not_built(ctx, name, name);
        return entry.maker(ctx);
    }
    if (!entry.function) return not_built(ctx, name, name);
    return JS_NewCFunction2(ctx, entry.function, web::js::cstr(name).c_str(), static_cast<int>(entry.arity),
                            JS_CFUNC_generic, 0);
}

JSValue make(JSContext* ctx, ModuleTable& table, std::string_view specifier, const std::shared_ptr<const ModuleSpec>& default_spec,
             std::string_view name, const Made& made) {
    const RegistryMakers* makers = table.makers();
    auto missing = [&] { return not_built(ctx, specifier, name); };
    return std::visit(
        [&](const auto& m) -> JSValue {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Own>) {
                if (!m.entry.built()) return missing();
                return make_own(ctx, name, m.entry);
            } else if constexpr (std::is_same_v<T, Folded>) {
                if (auto hit = table.cached_value(ctx, m.specifier, name)) return *hit;
                if (!m.entry.built()) return missing();
                JSValue v = make_own(ctx, name, m.entry);
                if (!JS_IsException(v)) table.cache_value(ctx, m.specifier, name, v);
                return v;
            } else if constexpr (std::is_same_v<T, ComponentMade>) {
                if (!makers) return missing();
                return makers->component(ctx, *m.component, m.module.get());
            } else if constexpr (std::is_same_v<T, ModuleMade> || std::is_same_v<T, DefaultMade>) {
                return table.object(ctx, specifier, m.module);
            } else if constexpr (std::is_same_v<T, MemberMade>) {
                if (!makers) return missing();
                if (m.module->default_export) return property_of(ctx, table.object(ctx, specifier, m.module), m.function);
                JSValue f = makers->module_function(ctx, *m.module, m.function);
                if (JS_IsException(f) || !m.members) return f;
                if (makers->add_functions(ctx, f, *m.members)) {
                    JS_FreeValue(ctx, f);
                    return JS_EXCEPTION;
                }
                return f;
            } else if constexpr (std::is_same_v<T, ConstantMade>) {
                return property_of(ctx, table.object(ctx, specifier, m.module), m.constant);
            } else if constexpr (std::is_same_v<T, ClassMade>) {
                if (!makers) return missing();
                return makers->class_value(ctx, *m.spec);
            } else {
                if (default_spec) return property_of(ctx, table.object(ctx, specifier, default_spec), m.name);
                if (!makers) return missing();
                return makers->reexport(ctx, m.name);
            }
        },
        made);
}

Exports built_exports(Exports exports, const RegistryMakers* makers) {
    std::erase_if(exports, [makers](const auto& entry) {
        const auto& made = entry.second;
        if (const auto* own = std::get_if<Own>(&made)) return !own->entry.built();
        if (const auto* folded = std::get_if<Folded>(&made)) return !folded->entry.built();
        return makers == nullptr || !makers->makes(made);
    });
    return exports;
}

}  // namespace kiv_js::modules
