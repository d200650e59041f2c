// Hot reload of module factories: start, require and its resolution, updates that re-evaluate the
// modules a change reaches in dependency order, and exports objects that stay the same.
#include "kiv-js/hot/hot.h"
#include "kiv-js/tests/module_vm.h"

namespace kiv_js::hot {
namespace {

using kiv_js::testing::ModuleVm;

struct HotVm : ModuleVm {
    HotVm() { EXPECT_EQ(module("import { hot } from 'kiv:hot'; globalThis.h = hot; globalThis.runs = [];"), ""); }
};

TEST(HotResolve, FoldsRelativeSpecifiers) {
    struct Row {
        const char* from;
        const char* specifier;
        const char* expected;
    };
    const Row rows[] = {
        {"src/ui/list.ts", "./row", "src/ui/row"},
        {"src/ui/list.ts", "../model/item", "src/model/item"},
        {"src/a/b.js", "../c.js", "src/c.js"},
        {"src/a/b.js", "./x/../y.js", "src/a/y.js"},
        {"src/a/b.js", "../../../z.js", "z.js"},
        {"a.js", ".//b.js", "/b.js"},
    };
    for (const Row& row : rows) EXPECT_EQ(resolve_relative(row.from, row.specifier), row.expected) << row.specifier;
}

TEST(HotModules, StartEvaluatesTheEntryAndItsRequirementsOnce) {
    HotVm vm;
    EXPECT_EQ(vm.text("(__kiv_hot === h) + typeof h.define + typeof h.start + typeof h.update"), "truefunctionfunctionfunction");
    EXPECT_EQ(vm.text(R"(
        h.define('src/main.js', (m, e, require) => { runs.push('main'); e.value = require('./util.js').n + require('./util.js').n + require('kiv').k; });
        h.define('src/util.js', () => { throw new Error('replaced'); });
        h.define('src/util.js', (m, e) => { runs.push('util'); e.n = 1; });
        h.start('src/main.js', { kiv: { k: 40 } });
        runs.join() + ' ' + h.update.length)"), "main,util 1");
    EXPECT_EQ(vm.text("try { h.define('x.js', (m, e, r) => r('other')); h.update({ 'y.js': 1 }); h.start('x.js', {}); } catch (e) { e.message }"),
              "kiv hot: no module other");
    EXPECT_EQ(vm.text("try { h.start('nothing.js', {}) } catch (e) { e.message }"), "kiv hot: no module nothing.js");
}

TEST(HotModules, UpdatesReEvaluateWhatTheChangeReachesInDependencyOrder) {
    HotVm vm;
    vm.text(R"(
        h.define('main.js', (m, e, r) => { runs.push('main'); const a = r('./a.js'); const b = r('./b.js'); globalThis.utilExports = r('./util.js'); });
        h.define('a.js', (m, e, r) => { runs.push('a'); e.v = 'a' + r('./util.js').v; });
        h.define('b.js', (m, e, r) => { runs.push('b'); e.v = 'b' + r('./util.js').v; });
        h.define('util.js', (m, e) => { runs.push('util'); e.v = 1; });
        h.start('main.js');
        globalThis.kept = __kiv_hot; globalThis.before = runs.length; 0)");
    EXPECT_EQ(vm.text("runs.join()"), "main,a,util,b");
    vm.text("globalThis.mainExports = null; runs.length = 0; 0");
    EXPECT_EQ(vm.text("h.update({ 'util.js': (m, e) => { runs.push('util2'); e.v = 2; } })"), "true");
    // Everything that imports util runs again, each after the affected modules it imports; the
    // entry comes last.
    EXPECT_EQ(vm.text("runs.join()"), "util2,a,b,main");
    // An importer that kept util's exports object reads the latest values through it.
    EXPECT_EQ(vm.text(R"(globalThis.old = utilExports; h.update({ 'util.js': (m, e) => { e.v = 3; e.extra = true; } });
                         (old === utilExports) + ' ' + old.v + ' ' + old.extra + ' ' + Object.keys(old).join())"),
              "true 3 true v,extra");
    EXPECT_EQ(vm.text("utilExports.v = 9; utilExports.v"), "3");
    // A module that nobody requires any more and that is not the entry refuses an update.
    EXPECT_EQ(vm.text("h.define('probe.js', (m, e, r) => { r('./util.js'); }); h.start('probe.js'); h.update({ 'util.js': () => {} })"),
              "false");
}

TEST(HotModules, UpdatesThatNoImporterTakesAreRefused) {
    HotVm vm;
    vm.text(R"(
        h.define('main.js', (m, e, r) => { r('./used.js'); });
        h.define('used.js', (m, e) => { e.x = 1; });
        h.define('orphan.js', (m, e) => { e.x = 1; });
        h.start('main.js');
        h.define('loose.js', (m, e) => {}); h.define('main2.js', (m, e, r) => { r('./loose.js'); });
        0)");
    // orphan.js was never loaded: its factory is stored, nothing runs.
    EXPECT_EQ(vm.text("h.update({ 'orphan.js': () => { throw new Error('never') } })"), "true");
    // Loaded, but required by nobody and not the entry: the update cannot be applied.
    vm.text("h.start('main2.js'); h.start('main.js'); 0");
    EXPECT_EQ(vm.text("h.update({ 'main2.js': () => {} })"), "false");
}

TEST(HotModules, AFailingFactoryMakesTheUpdateThrow) {
    HotVm vm;
    vm.text(R"(
        h.define('main.js', (m, e, r) => { runs.push('main'); r('./dep.js'); });
        h.define('dep.js', (m, e) => { e.x = 1; });
        h.start('main.js'); runs.length = 0; 0)");
    EXPECT_EQ(vm.text("try { h.update({ 'dep.js': () => { throw new Error('broken dep'); } }); 'no' } catch (e) { e.message }"),
              "broken dep");
    EXPECT_EQ(vm.text("runs.length"), "0");
    EXPECT_EQ(vm.text("try { h.update(5) } catch (e) { e.name }"), "TypeError");
}

TEST(HotModules, StableExportsKeepTheirObjectAndReplacingExportsExportsNothing) {
    HotVm vm;
    vm.text(R"(
        h.define('main.js', (m, e, r) => { globalThis.s = r('./stable.js'); globalThis.swap = r('./swap.js'); });
        h.define('stable.js', (m, e) => { globalThis.firstGiven = globalThis.firstGiven || e; e.n = (e.n || 0) + 1; }, true);
        h.define('swap.js', (m) => { m.exports = { lost: true }; });
        h.start('main.js'); 0)");
    EXPECT_EQ(vm.text("(s === firstGiven) + ' ' + s.n + ' ' + Object.keys(swap).length"), "true 1 0");
    vm.text("h.update({ 'stable.js': (m, e) => { e.n = e.n + 10; } })");
    EXPECT_EQ(vm.text("s.n"), "11");
}

}  // namespace
}  // namespace kiv_js::hot
