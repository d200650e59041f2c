#pragma once
// Hot reload of a development bundle's modules: the bundle defines every source module as a
// factory, `start` evaluates the entry (which requires the rest), and an update re-evaluates just
// the modules a change can reach, in dependency order, while every module keeps one exports object
// that importers read the latest values through.
//
// Components that survive an update (`component`, `context`, `keep`) need the DOM runtime's
// reactive graph and are not part of this build: no module accepts an update by itself yet, so a
// change travels up to the entry.

#include "kiv-js/web/js.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_js::hot {

using web::js::Result;
using web::js::V;

struct Module {
    V exports;
    uint32_t components = 0;
    bool accepts = false;
};

// One record per context.
struct Hot {
    std::unordered_map<std::string, V> factories;
    std::set<std::string> stable_exports;
    std::unordered_map<std::string, Module> modules;
    std::map<std::string, std::set<std::string>> dependents;
    V externals;
    std::optional<std::string> entry;
    std::optional<std::string> current;
    bool dependency_only = false;
    // Functions a module's top level registered to run before that module is evaluated again.
    std::map<std::string, std::vector<V>> undos;
    // A mounted component: its function, its unmount function and the module whose evaluation
    // mounted it.
    struct Render {
        V component;
        V unmount;
        std::optional<std::string> module;
        uint64_t id = 0;
    };
    std::vector<Render> renders;
    uint64_t last_render = 0;
    // Set while an update evaluates modules again.
    bool updating = false;

    // Empties the record first, then lets the old contents go; nothing is called.
    void free_all();
};

Hot* hot_of(JSContext* ctx);
// The object `__kiv_hot` (also defined as that global); the exception marker on failure.
JSValue install(JSContext* ctx);

Result<V> load(JSContext* ctx, const std::string& name);
Result<void> run(JSContext* ctx, const std::string& name);
Result<V> require(JSContext* ctx, const std::string& from, JSValueConst specifier);
Result<void> forward(JSContext* ctx, JSValueConst target, JSValueConst source);
Result<std::vector<std::pair<std::string, bool>>> own_keys(JSContext* ctx, JSValueConst object);
// A relative specifier against the requiring module's name.
std::string resolve_relative(std::string_view from, std::string_view specifier);
// Registers `action` to run before the module being evaluated now is evaluated again; false (and
// nothing kept) when no module is being evaluated.
bool undo_on_rerun(JSContext* ctx, V action);
// Withdraws a registered action (matched by identity); false when it was not registered.
bool forget_undo(JSContext* ctx, JSValueConst action);
// During an update: the unmount function of the earlier mount of this same component function (its
// module did not change), which mount hands back instead of mounting again. A module evaluated again
// that mounts another component replaces its earlier mount: that one is unmounted first. Nothing
// outside an update.
Result<std::optional<V>> reuse(JSContext* ctx, JSValueConst component);
// The id of the next mount to be recorded (0 without a record to keep it in).
uint64_t next_render_id(JSContext* ctx);
// Records a mounted component with its unmount function, under an id from `next_render_id`.
void rendered(JSContext* ctx, uint64_t id, JSValueConst component, JSValueConst unmount);
// The mount with that id was unmounted: its record goes.
void unrendered(JSContext* ctx, uint64_t id);
// The update algorithm: true applied, false refused.
Result<bool> update(JSContext* ctx, JSValueConst changes);

}  // namespace kiv_js::hot
