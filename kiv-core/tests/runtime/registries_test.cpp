// The framework's runtime registries: which specifier offers which module with which flags and
// function table, the names re-exported without a module, single-module lookup, and the shared,
// copy-on-write table.

#include "kiv-core/element/module.h"
#include "kiv-core/runtime/registries.h"
#include "kiv-core/runtime/storage/storage.h"
#include "kiv-core/tests/fatal_message.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_core::runtime {
namespace {

using element::component::Registry;
namespace module = element::module;

std::string specifier(const Registry& r) { return r.specifier().value_or("(none)"); }

// A function as "name(args) Variant[ result][ getter]", the optional arguments marked with "?".
std::string shape(const module::FunctionSpec& f) {
    static constexpr const char* VARIANTS[] = {"Sync", "NativeOp", "Task", "Start"};
    std::string args;
    for (const auto& a : f.args) args += fmt::format("{}{}{}", args.empty() ? "" : ", ", a.name, a.optional ? "?" : "");
    return fmt::format("{}({}) {}{}{}", f.name, args, VARIANTS[f.call.index()], f.result ? " result" : "",
                       f.getter ? " getter" : "");
}

TEST(RuntimeRegistries, OneSharedTableInTableOrder) {
    const auto& first = registries();
    EXPECT_EQ(&first, &registries());
    std::vector<std::string> specifiers;
    for (const Registry& r : first) {
        specifiers.push_back(specifier(r));
        EXPECT_FALSE(r.ui_specifier()) << specifier(r);
    }
    EXPECT_EQ(specifiers, (std::vector<std::string>{"kiv", "kiv/desktop", "kiv/mobile", "os", "net", "process",
                                                    "fs/promises", "websocket", "kiv/updater"}));
}

TEST(RuntimeRegistries, EachModuleWithItsFlagsAndFunctionTable) {
    struct Row {
        const char* specifier;
        const char* name;
        bool flat;
        bool default_export;
        std::vector<std::string> functions;
        std::vector<std::string> constants;
    };
    const Row rows[] = {
        {"kiv", "Keyboard", false, false, {"dismiss() NativeOp"}, {}},
        {"kiv", "Image", false, false, {"getSize(src) Task result", "prefetch(src) Task result"}, {}},
        {"kiv", "Device", true, false, {"openUrl(url) Start result"}, {}},
        {"kiv", "Fonts", true, false, {"registerFont(source) Start result"}, {}},
        {"kiv",
         "Accessibility",
         true,
         false,
         {"announce(message) NativeOp", "setAccessibilityFocus(node) NativeOp"},
         {}},
        {"kiv",
         "Clipboard",
         false,
         false,
         {"writeText(text) Task result", "readText() Task result", "hasText() Task result",
          "writeImage(src) Task result", "readImage() Task result", "hasImage() Task result",
          "readFiles() Task result"},
         {}},
        {"kiv", "Picker", false, false, {"pickImages(options?) Start result", "pickFiles(options?) Start result"}, {}},
        {"kiv", "Speech", false, false, {"available() Start result", "start(options?) Sync result"}, {}},
        {"kiv",
         "Notifications",
         false,
         false,
         {"permission() Task result", "requestPermission() Task result", "show(options) Task result",
          "close(id) Task result", "setBadge(count) Task result", "on(event, listener) Sync result"},
         {}},
        {"kiv",
         "WebView",
         false,
         false,
         {"inputAvailable() Start result", "evaluateAvailable() Start result", "available() Start result"},
         {}},
        {"kiv", "host", false, false, {"call(name, args?, options?) Task result", "post(name, args?) Sync result"}, {}},
        {"kiv", "Fps", true, false, {"setFpsEnabled(enabled) NativeOp"}, {}},
        {"kiv",
         "UrlScheme",
         false,
         false,
         {"on(event, listener) Sync result", "url() Sync result", "setUrl(url, options?) Sync result"},
         {}},
        {"kiv/desktop",
         "Application",
         false,
         false,
         {"quit() NativeOp", "restart() NativeOp", "on(event, listener) Sync result"},
         {}},
        {"kiv/mobile", "BackHandler", false, false, {"exitApp() NativeOp"}, {}},
        {"kiv/mobile",
         "Haptics",
         false,
         false,
         {"selection() NativeOp", "impact(style?) NativeOp", "notification(kind?) NativeOp"},
         {}},
        {"kiv",
         "Storage",
         false,
         false,
         {"getItem(key) Task result", "setItem(key, value) Task result", "removeItem(key) Task result",
          "keys() Task result", "clear() Task result"},
         {}},
        {"os", "Os", true, true, {"platform() Sync result", "arch() Sync result", "homedir() Sync result"}, {"EOL"}},
        {"net", "Net", true, true, {"connect(options) Start result"}, {}},
        {"process",
         "Process",
         true,
         true,
         {"run(command, args?, options?) Start result", "spawn(command, args?, options?) Sync result",
          "exit(code?) Sync result", "env() Sync result getter", "dataDir() Sync result getter"},
         {"platform", "arch"}},
        {"fs/promises",
         "Fs",
         true,
         true,
         {"readFile(path, encoding?) Start result", "writeFile(path, data) Start result",
          "readdir(path, options?) Start result", "exists(path) Start result", "unlink(path) Start result",
          "rmdir(path) Start result", "mkdir(path, options?) Start result", "stat(path) Start result",
          "lstat(path) Start result", "rename(from, to) Start result", "readlink(path) Start result"},
         {}},
        {"websocket", "WebSocket", true, true, {"connect(url, options?) Start result"}, {}},
        // Named exports only: the eight functions, no module object.
        {"kiv/updater",
         "Updater",
         true,
         false,
         {"checkForUpdate() Task result", "downloadUpdate(onProgress?) Task result", "installAndRestart() Task result",
          "checkForPackage() Task result", "downloadPackage(onProgress?) Task result",
          "restartToPackage() Task result", "runningPackage() Sync result", "shellInfo() Sync result"},
         {}},
    };
    size_t modules = 0;
    for (const Registry& r : registries()) modules += r.module_count();
    EXPECT_EQ(modules, std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto spec = runtime_module(row.specifier, row.name);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->name, row.name);
        EXPECT_EQ(spec->flat, row.flat);
        EXPECT_EQ(spec->default_export, row.default_export);
        std::vector<std::string> functions;
        for (const auto& f : spec->functions) {
            functions.push_back(shape(f));
            // Argument errors name a flat module's functions bare, the others with the module's name.
            EXPECT_EQ(module::function_label(*spec, f.name),
                      row.flat ? std::string(f.name) : fmt::format("{}.{}", row.name, f.name));
            for (const auto& a : f.args) EXPECT_EQ(a.type, "") << f.name;
            EXPECT_EQ(f.result.value_or(""), "") << f.name;
        }
        EXPECT_EQ(functions, row.functions);
        std::vector<std::string> constants;
        for (const auto& c : spec->constants) constants.emplace_back(c.name);
        EXPECT_EQ(constants, row.constants);
        EXPECT_TRUE(spec->types.empty());
    }
}

TEST(RuntimeRegistries, ModulesBringTheClassesTheyHandOut) {
    struct Row {
        const char* specifier;
        std::vector<std::string> classes;
    };
    const Row rows[] = {{"kiv", {"AudioPlayer", "Sound", "SpeechSession"}},
                        {"kiv/desktop", {}},
                        {"kiv/mobile", {}},
                        {"os", {}},
                        {"net", {"Socket"}},
                        {"process", {"ChildProcess"}},
                        // `readdir` lists `Dirent` twice; it is registered once.
                        {"fs/promises", {"Dirent", "Stats"}},
                        {"websocket", {"WebSocketConnection"}},
                        {"kiv/updater", {}}};
    ASSERT_EQ(registries().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Registry& r = registries()[i];
        EXPECT_EQ(specifier(r), rows[i].specifier);
        std::vector<std::string> classes;
        for (const auto& c : r.class_specs()) classes.emplace_back(c->name);
        EXPECT_EQ(classes, rows[i].classes) << rows[i].specifier;
    }
}

TEST(RuntimeRegistries, NamesTheScriptHostMakesAreListedWithoutAModule) {
    for (const Registry& r : registries()) {
        SCOPED_TRACE(specifier(r));
        if (specifier(r) == "kiv")
            EXPECT_EQ(r.reexports(), (std::vector<std::string>{"safeArea", "safeAreaInsets", "keyboardFrame",
                                                              "createNavStack", "NavStack", "NavPage", "Dialog"}));
        else
            EXPECT_TRUE(r.reexports().empty());
        if (specifier(r) == "process")
            EXPECT_EQ(r.native_value_names(), std::vector<std::string>{"nextTick"});
        else
            EXPECT_TRUE(r.native_value_names().empty());
    }
}

TEST(RuntimeRegistries, LookupIsByExactSpecifierAndName) {
    struct Case {
        const char* specifier;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"kiv", "Storage", true},       {"kiv", "storage", false},      {"kiv", "Keyboard", true},
        {"os", "Os", true},             {"kiv", "Os", false},           {"os ", "Os", false},
        {"process", "Process", true},   {"process", "process", false},  {"fs/promises", "Fs", true},
        {"fs", "Fs", false},            {"kiv/mobile", "Storage", false}, {"", "", false},
        {"kiv", "host", true},          {"kiv", "Host", false},           {"kiv/mobile", "BackHandler", true},
        {"kiv", "BackHandler", false},  {"kiv/mobile", "Haptics", true},  {"kiv", "Fps", true},
        {"kiv/desktop", "Application", true}, {"kiv", "Application", false}, {"kiv", "Device", true},
        {"kiv/device", "Device", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runtime_module(c.specifier, c.name) != nullptr, c.found) << c.specifier << " " << c.name;
}

// A module of an application's own, named like one of the table's.
struct OwnStorage {
    static constexpr std::string_view NAME = "Storage";
    static constexpr std::string_view TYPE_PATH = "app::OwnStorage";
    static constexpr std::string_view DOC = "";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static constexpr std::span<const module::Function> FUNCTIONS{};
    static constexpr std::span<const module::Constant> CONSTANTS{};
};

TEST(RuntimeRegistries, ACopyThatClashesStopsNamingBothTypesAndLeavesTheTableAlone) {
    Registry copy = registries()[0];
    EXPECT_EQ(kiv_core::testing::fatal_message([&] { copy = std::move(copy).module<OwnStorage>(); }),
              "modules `kiv_core::runtime::storage::Storage` and `app::OwnStorage` are both named `Storage` in "
              "`kiv`: rename one");
    auto spec = runtime_module("kiv", "Storage");
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->doc, storage::Storage::DOC);
    EXPECT_EQ(registries()[0].module_count(), 14u);
}

}  // namespace
}  // namespace kiv_core::runtime
