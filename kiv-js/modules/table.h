#pragma once
// The native module table of one script runtime: for a module specifier, which exports the module
// has and how each export value is made. Framework modules come from a fixed list of records; the
// registries (the framework's runtime registries, then the application's registries and their UI
// sets) add theirs. Values of folded modules and module objects keep their identity for the life of
// the runtime; `free_objects` lets them go when the runtime stops. The table also keeps the store
// of code-split chunk code, so that the loader answers both with one lookup.
//
// Entries whose native maker is not part of this build are listed but have no maker: a module that
// needs one fails to load with the loader's ReferenceError instead of pretending.

#include "kiv-js/chunks/imports.h"
#include "kiv-js/hot/hot.h"
#include "kiv-js/web/js.h"

// Callers hand the table its registries by value.
#include "kiv-core/element/component/registry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace kiv_core::host_channel {
class HostBridge;
}
namespace kiv_js::sandbox {
class HeapAllocator;
}

namespace kiv_js::host_channel {
class HostChannel;
}

namespace kiv_js::modules {

using kiv_core::element::component::ClassSpec;
using kiv_core::element::component::ComponentSpec;
using kiv_core::element::component::Registry;
using kiv_core::element::module::ModuleSpec;
using web::js::V;

// One export of a framework record: a function of the given arity, or a value a maker builds.
struct Export {
    enum class Kind : uint32_t { Function = 0, Value = 1 };
    Kind kind = Kind::Value;
    uint32_t arity = 0;
    JSCFunction* function = nullptr;
    JSValue (*maker)(JSContext* ctx) = nullptr;

    bool built() const { return kind == Kind::Function ? function != nullptr : maker != nullptr; }
};

struct NamedExport {
    std::string_view name;
    Export entry;
};

// One framework module record.
struct Record {
    std::string_view specifier;
    std::vector<NamedExport> exports;
    std::vector<std::string_view> reexports;
    std::optional<std::string_view> parent;
};

// The fixed framework records, in search order.
const std::vector<Record>& records();
const Record* record_of(std::string_view specifier);
bool is_static_specifier(std::string_view specifier);

// How one export value is made.
struct Own {
    Export entry;
};
struct Folded {
    std::string specifier;
    Export entry;
};
struct ComponentMade {
    std::shared_ptr<const ComponentSpec> component;
    std::shared_ptr<const ModuleSpec> module;
};
struct ModuleMade {
    std::shared_ptr<const ModuleSpec> module;
};
struct MemberMade {
    std::shared_ptr<const ModuleSpec> module;
    std::string function;
    std::shared_ptr<const ModuleSpec> members;
};
struct ConstantMade {
    std::shared_ptr<const ModuleSpec> module;
    std::string constant;
};
struct DefaultMade {
    std::shared_ptr<const ModuleSpec> module;
};
struct ClassMade {
    std::shared_ptr<const ClassSpec> spec;
};
struct NativeValueMade {
    std::string name;
};
using Made = std::variant<Own, Folded, ComponentMade, ModuleMade, MemberMade, ConstantMade, DefaultMade, ClassMade,
                          NativeValueMade>;
using Exports = std::vector<std::pair<std::string, Made>>;

// The makers of registry values: registry components, native module functions, script classes and
// re-exported native values. They belong to the component bridge; a runtime without one makes none
// of these values and says so.
class RegistryMakers {
public:
    virtual ~RegistryMakers() = default;
    virtual JSValue component(JSContext* ctx, const ComponentSpec& spec, const ModuleSpec* module) const = 0;
    virtual JSValue module_function(JSContext* ctx, const ModuleSpec& spec, std::string_view function) const = 0;
    // Defines the spec's functions on the object; true on failure.
    virtual bool add_functions(JSContext* ctx, JSValueConst object, const ModuleSpec& spec) const = 0;
    virtual JSValue class_value(JSContext* ctx, const ClassSpec& spec) const = 0;
    virtual JSValue reexport(JSContext* ctx, std::string_view name) const = 0;
    // Whether this build makes the value of a registry export.
    virtual bool makes(const Made& made) const = 0;
};

// Delivered chunk code not yet compiled (always source: chunk files are never read as bytecode),
// and the ids compiled into modules.
struct ChunkCodes {
    std::unordered_map<std::string, std::string> codes;
    std::unordered_set<std::string> loaded;

    bool has(std::string_view id) const {
        std::string key(id);
        return id == "bundle.js" || loaded.contains(key) || codes.contains(key);
    }
};

class ModuleTable {
public:
    // `runtime` are the framework's runtime registries; `application` the application's, whose
    // nested UI sets are taken too.
    ModuleTable(std::vector<Registry> runtime, const std::vector<Registry>& application,
                std::shared_ptr<const RegistryMakers> makers = nullptr);
    ~ModuleTable();
    ModuleTable(const ModuleTable&) = delete;
    ModuleTable& operator=(const ModuleTable&) = delete;

    std::optional<Exports> exports(std::string_view specifier) const;
    std::optional<std::vector<std::string>> export_names(std::string_view specifier) const;
    // The module object of one spec under one specifier, cached; the exception marker on failure.
    JSValue object(JSContext* ctx, std::string_view specifier, const std::shared_ptr<const ModuleSpec>& spec);
    // The object of the first spec under the specifier with both named and default exports.
    std::optional<JSValue> default_object(JSContext* ctx, std::string_view specifier);
    void free_objects();

    // The registries from the application's first one onwards, with their specifiers.
    const std::vector<Registry>& registries() const { return m_registries; }
    size_t first_set() const { return m_first_set; }
    const RegistryMakers* makers() const { return m_makers.get(); }

    ChunkCodes& chunks() { return m_chunks; }
    const ChunkCodes& chunks() const { return m_chunks; }
    chunks::Imports& imports() { return m_imports; }
    host_channel::HostChannel& channel() { return *m_channel; }

    // The embedding app's bridge, installed or replaced by the host; none when there is no host.
    void set_bridge(std::shared_ptr<kiv_core::host_channel::HostBridge> bridge);
    const std::shared_ptr<kiv_core::host_channel::HostBridge>& bridge() const { return m_bridge; }

    // The VM's heap limit in bytes (0: none), which the standard library's size guards derive their
    // limits from; the host sets it from its options when it installs the table.
    void set_heap_limit(uint64_t bytes) { m_heap_limit = bytes; }
    uint64_t heap_limit() const { return m_heap_limit; }
    // The allocator the runtime's heap lives in, for what it holds now; the host sets it with the
    // limit and it outlives the table's users.
    void set_heap(const sandbox::HeapAllocator* heap) { m_heap = heap; }
    const sandbox::HeapAllocator* heap() const { return m_heap; }

    // The hot-reload record of the runtime's context.
    hot::Hot& hot() { return m_hot; }

    // One bit per lazily set-up global group, set once its accessors were taken away.
    uint8_t& lazy_taken() { return m_lazy_taken; }

    // Lets go of every script value the runtime's modules hold (cached values, the host channel's
    // listeners and calls, waiting chunk imports), before the runtime itself goes.
    void release();

    // Cached values of folded exports.
    std::optional<JSValue> cached_value(JSContext* ctx, const std::string& specifier, std::string_view name) const;
    void cache_value(JSContext* ctx, const std::string& specifier, std::string_view name, JSValueConst value);

private:
    std::vector<Registry> m_registries;
    size_t m_first_set = 0;
    std::shared_ptr<const RegistryMakers> m_makers;
    ChunkCodes m_chunks;
    chunks::Imports m_imports;
    std::unique_ptr<host_channel::HostChannel> m_channel;
    std::shared_ptr<kiv_core::host_channel::HostBridge> m_bridge;
    std::map<std::pair<std::string, std::string>, V> m_objects;
    std::map<std::pair<std::string, std::string>, V> m_values;
    uint64_t m_heap_limit = 0;
    const sandbox::HeapAllocator* m_heap = nullptr;
    uint8_t m_lazy_taken = 0;
    hot::Hot m_hot;
};

// Puts the table into the runtime's user-data slot and installs the resolver and loader.
void install(JSRuntime* rt, ModuleTable* table);
// The table of the context's runtime, or null.
ModuleTable* table_of(JSContext* ctx);

// A registry's specifier: its UI-set specifier, else its module specifier.
std::optional<std::string> specifier_of(const Registry& registry);
void registry_exports(const Registry& registry, Exports& out);
// Keeps the first export of each name.
void dedupe(Exports& exports);

JSValue make(JSContext* ctx, ModuleTable& table, std::string_view specifier, const std::shared_ptr<const ModuleSpec>& default_spec,
             std::string_view name, const Made& made);
JSValue make_own(JSContext* ctx, std::string_view name, const Export& entry);

// The exports whose values this build can make. A module offers only these: importing a name it
// lacks fails when the importer links, naming the name.
Exports built_exports(Exports exports, const RegistryMakers* makers);

}  // namespace kiv_js::modules
