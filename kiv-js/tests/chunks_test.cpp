// Chunk imports: which ids are requested, when imports start, and how deliveries and failures
// settle them.
#include "kiv-js/tests/module_vm.h"

namespace kiv_js::chunks {
namespace {

using kiv_js::testing::ModuleVm;

std::vector<std::string> take(ModuleVm& vm) {
    std::vector<std::string> out;
    take_requests(vm.ctx, out);
    return out;
}

TEST(ChunkIds, FollowTheChunkRule) {
    struct Row {
        std::string id;
        bool valid;
    };
    const Row rows[] = {
        {"chunk-a.js", true}, {"a.js", true}, {"\xC3\xA9t\xC3\xA9.js", true},
        {".js", false}, {"chunk", false}, {".hidden.js", false}, {"a/b.js", false}, {"a\\b.js", false},
        {"c:d.js", false}, {"a?.js", false}, {"a#.js", false}, {"a%20.js", false}, {std::string("a\0b.js", 6), false},
        {"a\x7F.js", false}, {"a\xC2\x85.js", false}, {"a\x1F.js", false},
    };
    for (const Row& row : rows) EXPECT_EQ(valid_chunk_id(row.id), row.valid) << row.id;
}

TEST(ChunkImports, RequestOnceAndStartWhenEveryChunkIsThere) {
    ModuleVm vm;
    EXPECT_EQ(vm.text(R"(
        globalThis.log = [];
        __kiv_import('chunk-a.js', ['dep.js', 'bundle.js']).then(ns => log.push('a ' + ns.value), e => log.push(String(e)));
        __kiv_import('chunk-a.js').then(ns => log.push('again ' + ns.value));
        'ok')"), "ok");
    EXPECT_EQ(take(vm), (std::vector<std::string>{"chunk-a.js", "dep.js"}));
    EXPECT_TRUE(take(vm).empty());

    add(vm.ctx, "chunk-a.js", "export const value = 'A';");
    EXPECT_EQ(vm.drain(), "");
    // The second import needed only chunk-a.js; the first still waits for dep.js.
    EXPECT_EQ(vm.text("log.join('|')"), "again A");
    add(vm.ctx, "dep.js", "export const d = 1;");
    EXPECT_EQ(vm.drain(), "");
    EXPECT_EQ(vm.text("log.join('|')"), "again A|a A");
    // Once compiled, an import starts at once and the engine's module cache answers it.
    EXPECT_EQ(vm.text("__kiv_import('chunk-a.js').then(ns => log.push('third ' + ns.value)); 'ok'"), "ok");
    EXPECT_TRUE(take(vm).empty());
    vm.drain();
    EXPECT_EQ(vm.text("log.join('|')"), "again A|a A|third A");
    // Code delivered again after compiling is ignored.
    add(vm.ctx, "chunk-a.js", "export const value = 'B';");
    EXPECT_FALSE(vm.table->chunks().codes.contains("chunk-a.js"));
}

TEST(ChunkImports, CodeNobodyAskedForIsKeptForLater) {
    ModuleVm vm;
    add(vm.ctx, "early.js", "export default 7;");
    EXPECT_EQ(vm.text("globalThis.log = []; __kiv_import('early.js').then(ns => log.push(ns.default)); 'ok'"), "ok");
    EXPECT_TRUE(take(vm).empty());
    vm.drain();
    EXPECT_EQ(vm.text("log.join()"), "7");
}

TEST(ChunkImports, RefusedIdsRejectWithoutARequest) {
    ModuleVm vm;
    EXPECT_EQ(vm.text(R"(
        globalThis.log = [];
        for (const id of ['chunk', '.x.js', 'a/b.js', '.js']) __kiv_import(id).catch(e => log.push(String(e)));
        __kiv_import('ok.js', ['bad']).catch(e => log.push(String(e)));
        'ok')"), "ok");
    vm.drain();
    EXPECT_TRUE(take(vm).empty());
    EXPECT_EQ(vm.text("log.join('|')"),
              "TypeError: 'chunk' is not a chunk of this app|TypeError: '.x.js' is not a chunk of this app|"
              "TypeError: 'a/b.js' is not a chunk of this app|TypeError: '.js' is not a chunk of this app|"
              "TypeError: 'bad' is not a chunk of this app");
    // Conversion and iteration failures throw from the call itself.
    EXPECT_EQ(vm.text("try { __kiv_import({ toString() { throw new Error('id') } }) } catch (e) { String(e) }"), "Error: id");
    EXPECT_EQ(vm.text("try { __kiv_import('a.js', 5) } catch (e) { String(e) }"), "TypeError: value is not iterable");
}

TEST(ChunkImports, FailuresRejectEveryImportWaitingForTheChunk) {
    ModuleVm vm;
    EXPECT_EQ(vm.text(R"(
        globalThis.log = [];
        __kiv_import('dep.js').catch(e => log.push(e.message));
        __kiv_import('main.js', ['dep.js']).catch(e => log.push(e.message));
        __kiv_import('other.js').catch(e => log.push(e.message));
        'ok')"), "ok");
    failed(vm.ctx, "dep.js", "not found");
    vm.drain();
    EXPECT_EQ(vm.text("log.join('|')"), "could not load chunk 'dep.js': not found|"
                                        "could not load chunk 'dep.js' (for 'main.js'): not found");
    // A failed chunk may be asked for again.
    take(vm);
    vm.text("__kiv_import('dep.js')");
    EXPECT_EQ(take(vm), (std::vector<std::string>{"dep.js"}));
}

TEST(ChunkImports, BrokenChunkCodeRejectsTheImport) {
    ModuleVm vm;
    vm.text(R"(globalThis.log = []; __kiv_import('broken.js').catch(e => log.push(e.name)); 'ok')");
    add(vm.ctx, "broken.js", "export const = ;");
    vm.drain();
    EXPECT_EQ(vm.text("log.join()"), "SyntaxError");
    EXPECT_FALSE(vm.table->chunks().has("broken.js"));
}

TEST(ChunkImports, TheEntryBundleIsAlwaysPresent) {
    ModuleVm vm;
    EXPECT_EQ(vm.module("export const entry = 'E';"), "");
    vm.text("globalThis.log = []; __kiv_import('bundle.js').then(ns => log.push(ns.entry)); 'ok'");
    EXPECT_TRUE(take(vm).empty());
    vm.drain();
    EXPECT_EQ(vm.text("log.join()"), "E");
}

TEST(ChunkImports, IdsNeverBecomeSource) {
    ModuleVm vm;
    // An id crafted to break out of a source template passes the rule, and reaches the importer as
    // a value: the module it names is looked up, nothing of it runs.
    const std::string crafted = "x.js'); globalThis.hit = true; ('.js";
    vm.text(R"(globalThis.log = []; globalThis.hit = false;
        __kiv_import("x.js'); globalThis.hit = true; ('.js").catch(e => log.push(e.message)); 'ok')");
    EXPECT_EQ(take(vm), (std::vector<std::string>{crafted}));
    add(vm.ctx, crafted, "export const ok = 1;");
    vm.drain();
    EXPECT_EQ(vm.text("hit"), "false");
    EXPECT_EQ(vm.text("log.join('|')"), "");
    EXPECT_TRUE(vm.table->chunks().loaded.contains(crafted));
}

}  // namespace
}  // namespace kiv_js::chunks
