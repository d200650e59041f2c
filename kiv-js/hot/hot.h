#pragma once
// Hot reload of a development bundle's modules: the bundle defines every source module as a
// factory, `start` evaluates the entry (which requires the rest), and an update re-evaluates just
// the modules a change can reach, in dependency order, while every module keeps one exports object
// that importers read the latest values through.
//
// Components survive an update through `component`, `context` and `keep`: a component is a stable
// wrapper whose version signal re-renders it with the latest implementation, so a module that
// exports only components absorbs a change without re-running its importers.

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

struct Component {
    std::string signature;
    V implementation;
    V version;
    V wrapper;
};

// A mount recorded while hot reload is active. `id` ties it to its unmount function, which takes
// the record out when the script unmounts the tree itself: an unmounted tree is never handed back.
struct Render {
    V target;
    V undo;
    bool outside = false;
    uint64_t id = 0;
};

// One record per context; its fields are released in this order.
struct Hot {
    std::unordered_map<std::string, V> factories;
    std::set<std::string> stable_exports;
    std::unordered_map<std::string, Module> modules;
    std::map<std::string, std::set<std::string>> dependents;
    std::unordered_map<std::string, Component> components;
    std::unordered_map<std::string, V> contexts;
    std::unordered_map<std::string, std::pair<std::string, V>> kept;
    // Functions a module's top level registered to run before that module is evaluated again.
    std::map<std::string, std::vector<V>> rerun_undo;
    std::map<std::string, std::vector<Render>> renders;
    std::map<std::string, std::vector<Render>> previous_renders;
    V externals;
    std::optional<std::string> entry;
    std::optional<std::string> current;
    std::vector<std::string> dirty;
    bool dependency_only = false;
    uint64_t last_render = 0;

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
// Before a mount: the unmount function of the previous evaluation's mount of the same root, which
// mount hands back instead of mounting again; earlier mounts that no longer match are unmounted.
Result<std::optional<V>> reuse(JSContext* ctx, JSValueConst target, JSValueConst options);
// The id of the next mount to be recorded (0 without a record to keep it in).
uint64_t next_render_id(JSContext* ctx);
// Records a mount with its unmount function, under an id from `next_render_id`.
void rendered(JSContext* ctx, uint64_t id, JSValueConst target, JSValueConst unmount);
// The mount with that id was unmounted: its record goes.
void unrendered(JSContext* ctx, uint64_t id);
// Calls each record's unmount function in order; what one throws is reported after this step.
void undo_renders(JSContext* ctx, std::vector<Render> list);
// A component wrapper's body: a memo that calls the key's latest implementation untracked and runs
// again only when `version` changes.
Result<V> render(JSContext* ctx, const std::string& key, JSValueConst version, JSValueConst props);
// Whether every enumerable export is a component wrapper (false without components).
Result<bool> accepts(JSContext* ctx, const std::string& name, JSValueConst exports);
// The update algorithm: true applied, false refused.
Result<bool> update(JSContext* ctx, JSValueConst changes);

}  // namespace kiv_js::hot
