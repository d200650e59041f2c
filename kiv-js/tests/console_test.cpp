// The console: one "js" log line per call, formatted only when the level is kept.
#include "kiv-js/console/console.h"
#include "kiv-js/tests/module_vm.h"

#include "kiv-core/log/log.h"

namespace kiv_js::console {
namespace {

using kiv_core::log::Capture;
using kiv_core::log::Level;
using kiv_js::testing::ModuleVm;

struct ConsoleVm : ModuleVm {
    Capture capture;
    Level saved = kiv_core::log::max_level();
    ConsoleVm() {
        kiv_core::log::set_max_level(Level::Info);
        EXPECT_TRUE(install(ctx).has_value());
    }
    ~ConsoleVm() { kiv_core::log::set_max_level(saved); }
    std::vector<Capture::Line> js_lines() {
        std::vector<Capture::Line> out;
        for (auto& line : capture.lines())
            if (line.target == "js") out.push_back(line);
        return out;
    }
};

TEST(ConsoleFormat, EachArgumentHasItsDisplayForm) {
    ConsoleVm vm;
    struct Row {
        const char* call;
        const char* expected;
    };
    const Row rows[] = {
        {"console.log()", ""},
        {"console.log('a', 1, true, null, undefined)", "a 1 true null undefined"},
        {"console.log('a', ['a'])", "a [\"a\"]"},
        {"console.log({ a: 1, f() {} })", "{\"a\":1}"},
        {"console.log(1.5, NaN, Infinity, 10n)", "1.5 NaN Infinity 10"},
        {"console.log(function foo() {})", "[Function foo]"},
        {"console.log(() => 1)", "[Function (anonymous)]"},
        {"console.log(class A {})", "[Function A]"},
        {"console.log(Symbol('s'), 'after')", " after"},
        {"console.log({ toJSON() { throw new Error('no'); } })", "[object Object]"},
        {"const c = {}; c.c = c; console.log(c)", "[object Object]"},
        {"console.log({ toJSON() { return undefined; } })", "[object Object]"},
        {"console.log(Promise.resolve(1))", "[object Promise]"},
    };
    for (const Row& row : rows) {
        vm.capture.clear();
        EXPECT_EQ(vm.text(std::string(row.call) + "; 'done'"), "done") << row.call;
        auto lines = vm.js_lines();
        ASSERT_EQ(lines.size(), 1u) << row.call;
        EXPECT_EQ(lines[0].message, row.expected) << row.call;
        EXPECT_EQ(lines[0].level, Level::Info);
    }
}

TEST(ConsoleFormat, ErrorsPrintMessageAndStack) {
    ConsoleVm vm;
    vm.text("function thrower() { try { null.x } catch (e) { return e } }"
            "const e = new TypeError('bad'); console.error(e);"
            "const empty = new Error(''); console.error(empty);"
            "const five = new Error('x'); five.message = 5; console.error(five);");
    auto lines = vm.js_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, Level::Error);
    EXPECT_TRUE(lines[0].message.starts_with("Error: bad\n")) << lines[0].message;
    EXPECT_NE(lines[0].message.find("at <eval>"), std::string::npos) << lines[0].message;
    EXPECT_TRUE(lines[1].message.starts_with("Error: \n")) << lines[1].message;
    EXPECT_TRUE(lines[2].message.starts_with("Error: 5\n")) << lines[2].message;
}

TEST(ConsoleLevels, MapToTheFacadeAndSkipFormattingWhenOff) {
    ConsoleVm vm;
    vm.text("console.info('i'); console.warn('w'); console.debug({ toJSON() { globalThis.formatted = true; return 1; } });");
    auto lines = vm.js_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, Level::Info);
    EXPECT_EQ(lines[1].level, Level::Warn);
    EXPECT_EQ(vm.text("typeof formatted"), "undefined");
    kiv_core::log::set_max_level(Level::Debug);
    vm.text("console.debug('d')");
    ASSERT_EQ(vm.js_lines().size(), 3u);
    EXPECT_EQ(vm.js_lines()[2].level, Level::Debug);
    EXPECT_EQ(vm.text("try { console.trace() } catch (e) { e.name }"), "TypeError");
}

TEST(ConsoleModule, DefaultExportIsTheGlobalConsole) {
    ConsoleVm vm;
    EXPECT_EQ(vm.module("import c from 'console'; globalThis.same = c === console;"), "");
    EXPECT_EQ(vm.text("same"), "true");
    EXPECT_NE(vm.module("import { log } from 'console';", "named.js"), "");
}

}  // namespace
}  // namespace kiv_js::console
