// Resolution and loading of modules: relative folding, the framework records, registry modules with
// their fakes, and the single refusal for anything else.
#include "kiv-js/tests/module_vm.h"
#include "kiv-js/tests/web_host.h"

#include "kiv-js/standard/standard.h"

#include "kiv-core/element/module.h"
#include "kiv-core/log/log.h"
#include "kiv-core/host_channel/host_bridge.h"

namespace kiv_js::modules {
namespace {

using kiv_core::element::component::Registry;
using kiv_core::element::module::FunctionSpec;
using kiv_core::element::module::ModuleSpec;
using kiv_core::host_channel::Json;
using kiv_core::host_channel::ModuleFake;
using kiv_js::testing::ModuleVm;

TEST(ModuleResolver, FoldsRelativeSpecifiersAgainstTheBase) {
    struct Row {
        const char* base;
        const char* specifier;
        const char* expected;
    };
    const Row rows[] = {
        {"bundle.js", "./chunk-a.js", "chunk-a.js"},
        {"a/b/c.js", "../d.js", "a/d.js"},
        {"a/c.js", "../../d.js", "../d.js"},
        {"../x.js", "../y.js", "../../y.js"},
        {"a/b/c.js", "./././e.js", "a/b/e.js"},
        {"a/b.js", ".", "a/."},
        {"a/b.js", "./", "a/"},
        {"a/b.js", "..", "a/.."},
        {"x.js", "kiv/desktop", "kiv/desktop"},
        {"a/b.js", "kiv:rt", "kiv:rt"},
        {"a/b.js", "chunk-1.js", "chunk-1.js"},
        {"a/b.js", "", ""},
        {"a/b.js", "zlib", "zlib"},
        {"a/b.js", "node:zlib", "node:zlib"},
    };
    for (const Row& row : rows) EXPECT_EQ(resolve(row.base, row.specifier), row.expected) << row.base << " " << row.specifier;
}

TEST(ModuleResolver, StandardNamesAreExactlyTheListedOnes) {
    for (const char* name : {"os", "net", "url", "path", "zlib", "buffer", "crypto", "console", "process", "websocket",
                             "fs/promises"})
        EXPECT_EQ(standard::normalize(name), std::optional<std::string>(name));
    for (const char* name : {"node:path", "Path", "fs", "url/", ""}) EXPECT_EQ(standard::normalize(name), std::nullopt) << name;
}

TEST(ModuleTable, FrameworkRecordsFoldTheirChildren) {
    ModuleTable table({}, {});
    auto kiv = table.export_names("kiv");
    ASSERT_TRUE(kiv.has_value());
    ASSERT_EQ(kiv->size(), 23u + 34u);
    EXPECT_EQ(kiv->front(), "token");
    EXPECT_EQ((*kiv)[22], "ScreenTransition");
    EXPECT_EQ((*kiv)[23], "Image");
    EXPECT_EQ(kiv->back(), "keymap");

    EXPECT_EQ(table.export_names("kiv/mobile"), (std::vector<std::string>{"isAvailable", "InputAccessoryView", "BackHandler"}));
    EXPECT_EQ(table.export_names("kiv/device"), std::nullopt);
    EXPECT_EQ(table.export_names("kiv/ios"), std::nullopt);
    EXPECT_EQ(table.export_names("kiv:hot"), (std::vector<std::string>{"hot"}));
    EXPECT_EQ(table.export_names("kiv:rt")->size(), 17u);
    EXPECT_EQ(table.export_names("left-pad"), std::nullopt);
}

// A registry module for the tests: `greet` is a plain function, `version` a constant.
std::shared_ptr<const ModuleSpec> greeter_spec() {
    static const auto spec = [] {
        auto s = std::make_shared<ModuleSpec>();
        FunctionSpec greet;
        greet.name = "greet";
        s->functions.push_back(greet);
        FunctionSpec hidden;
        hidden.name = "size";
        hidden.getter = true;
        s->functions.push_back(hidden);
        s->constants.push_back({std::string_view("1.0"), "version", ""});
        s->name = "Greeter";
        s->flat = true;
        return s;
    }();
    return spec;
}

// Module functions answer their own name, so tests can tell which function a value is.
class NamingMakers final : public RegistryMakers {
public:
    JSValue component(JSContext* ctx, const ComponentSpec&, const ModuleSpec*) const override { return JS_NewObject(ctx); }
    JSValue module_function(JSContext* ctx, const ModuleSpec&, std::string_view function) const override {
        // The function keeps its own reference to the name.
        JSValue name = JS_NewStringLen(ctx, function.data(), function.size());
        JSValue fn = JS_NewCFunctionData(ctx, answer_name, 0, 0, 1, &name);
        JS_FreeValue(ctx, name);
        return fn;
    }
    bool add_functions(JSContext* ctx, JSValueConst object, const ModuleSpec& spec) const override {
        for (const auto& f : spec.functions) {
            JSValue fn = module_function(ctx, spec, f.name);
            if (JS_SetPropertyStr(ctx, object, std::string(f.name).c_str(), fn) < 0) return true;
        }
        for (const auto& c : spec.constants)
            if (JS_SetPropertyStr(ctx, object, std::string(c.name).c_str(),
                                  JS_NewString(ctx, std::string(std::get<std::string_view>(c.value)).c_str())) < 0)
                return true;
        return false;
    }
    JSValue class_value(JSContext* ctx, const ClassSpec&) const override { return JS_NewObject(ctx); }
    JSValue reexport(JSContext* ctx, std::string_view name) const override { return JS_NewString(ctx, std::string(name).c_str()); }
    bool makes(const Made&) const override { return true; }

private:
    static JSValue answer_name(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
        return JS_DupValue(ctx, data[0]);
    }
};

Registry greeter_registry(std::string specifier) {
    Registry r = Registry::module_set(std::move(specifier));
    r.register_module("Greeter", "tests::Greeter", &greeter_spec);
    return r;
}

// A bridge that only knows fakes.
class FakingBridge final : public kiv_core::host_channel::HostBridge {
public:
    std::vector<std::pair<std::string, ModuleFake>> fakes;
    bool available() const override { return true; }
    Json params() const override { return Json::object(); }
    tl::expected<void, std::string> call(uint64_t, const std::string&, Json) override { return {}; }
    void post(const std::string&, Json) override {}
    std::vector<std::pair<std::string, ModuleFake>> module_fakes(const std::string& module) const override {
        return module == "app/greeter" ? fakes : std::vector<std::pair<std::string, ModuleFake>>{};
    }
    tl::expected<void, std::string> call_module_fake(uint64_t, const std::string&, Json) override { return {}; }
};

TEST(ModuleLoader, RefusesWhatItCannotServeWithOneMessage) {
    ModuleVm vm;
    struct Row {
        const char* source;
        const char* message;
    };
    const Row rows[] = {
        // A module folded into another names the one that carries its exports.
        {"import 'kiv/device';", "ReferenceError: could not load module 'kiv/device' (its exports are imported from 'kiv')"},
        {"import { Animated } from 'kiv/animated';", "ReferenceError: could not load module 'kiv/animated' (its exports are imported from 'kiv')"},
        {"import { Canvas } from 'kiv/canvas';", "ReferenceError: could not load module 'kiv/canvas' (its exports are imported from 'kiv')"},
        {"import { host } from 'kiv/host';", "ReferenceError: could not load module 'kiv/host' (its exports are imported from 'kiv')"},
        {"import { BackHandler } from 'kiv/android';", "ReferenceError: could not load module 'kiv/android' (its exports are imported from 'kiv/mobile')"},
        {"import 'left-pad';", "ReferenceError: could not load module 'left-pad' (only registered native modules and bundle chunks can be imported at run time)"},
        {"import './missing.js';", "ReferenceError: could not load module 'missing.js' (only registered native modules and bundle chunks can be imported at run time)"},
        // Without a runtime registry "os" is no module the standard library serves itself.
        {"import os from 'os';", "ReferenceError: could not load module 'os' (only registered native modules and bundle chunks can be imported at run time)"},
    };
    for (const Row& row : rows) EXPECT_EQ(vm.module(row.source), row.message) << row.source;
}

TEST(ModuleLoader, AFrameworkModuleOffersOnlyTheExportsThisBuildMakes) {
    testing::WebHost f;
    EXPECT_EQ(f.bundle("import { Window } from 'kiv';"), "SyntaxError: Could not find export 'Window' in module 'kiv'");
    EXPECT_EQ(f.bundle("import { signal } from 'kiv'; globalThis.made = typeof signal;"), "");
    EXPECT_EQ(f.value("made"), "function");
}

TEST(ModuleLoader, RegistryModulesExportTheirMembersAndKeepIdentity) {
    ModuleVm vm({greeter_registry("os")}, {greeter_registry("app/greeter")}, std::make_shared<NamingMakers>());
    EXPECT_EQ(vm.table->export_names("app/greeter"), (std::vector<std::string>{"greet", "version"}));
    EXPECT_EQ(vm.module("import { greet, version } from 'app/greeter'; globalThis.out = greet() + ' ' + version;"), "");
    EXPECT_EQ(vm.text("out"), "greet 1.0");
    // A runtime registry under a standard name takes the name over.
    EXPECT_EQ(vm.module("import { greet } from 'os'; globalThis.os_out = greet();"), "");
    EXPECT_EQ(vm.text("os_out"), "greet");
    // The same constant read twice comes from one cached module object.
    EXPECT_EQ(vm.module("import { version } from 'app/greeter'; import * as again from 'app/greeter'; globalThis.same = version === again.version;", "second.js"), "");
    EXPECT_EQ(vm.text("same"), "true");
}

TEST(ModuleLoader, FakesReplaceExportsAndWarnAboutWhatTheyMiss) {
    auto bridge = std::make_shared<FakingBridge>();
    bridge->fakes = {
        {"greet", ModuleFake{Json("faked")}},
        {"version", ModuleFake{Json(2)}},
        {"greet.length", ModuleFake{Json(9)}},
        {"greet.missing", ModuleFake{Json(1)}},
        {"greet.a.b", ModuleFake{Json(1)}},
        {"nothing", ModuleFake{Json(1)}},
    };
    kiv_core::log::Capture capture;
    ModuleVm vm({}, {greeter_registry("app/greeter")}, std::make_shared<NamingMakers>());
    vm.table->set_bridge(bridge);
    EXPECT_EQ(vm.module("import { greet, version } from 'app/greeter'; globalThis.out = [greet(1), version, greet.length].join();"), "");
    EXPECT_EQ(vm.text("out"), "faked,2,9");
    EXPECT_EQ(capture.messages("js"), (std::vector<std::string>{
                                          "kiv/test: `app/greeter` has no export `nothing` for open's `modules` to fake",
                                          "kiv/test: `app/greeter`'s `greet.missing` is no member for open's `modules` to fake",
                                          "kiv/test: open's `modules` fakes an export or one of its members, not `app/greeter`'s `greet.a.b`",
                                      }));
}

TEST(ModuleLoader, HostModuleServesOnlyTheApplicationsRegistries) {
    ModuleVm vm({greeter_registry("runtime/only")}, {greeter_registry("app/greeter")}, std::make_shared<NamingMakers>());
    EXPECT_FALSE(host_module(vm.ctx, "kiv/desktop").has_value());
    EXPECT_FALSE(host_module(vm.ctx, "runtime/only").has_value());
    auto object = host_module(vm.ctx, "app/greeter");
    ASSERT_TRUE(object.has_value());
    vm.set_global("mod", std::move(*object));
    EXPECT_EQ(vm.text("Object.keys(mod).join() + ' ' + mod.greet()"), "greet,version greet");
}

}  // namespace
}  // namespace kiv_js::modules
