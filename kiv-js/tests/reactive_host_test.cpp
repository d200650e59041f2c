// The script graph inside the real host: a bundle imports the reactive primitives from the runtime
// module, the step's pending error reaches the script call that ends it, and the host's garbage
// collection entry frees the rows of collected signals and compacts the table.
#include "kiv-js/host/host.h"
#include "kiv-js/modules/table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kiv_js::host {
namespace {

struct HostFixture {
    HostFixture() {
        HostOptions options;
        options.harden = false;
        auto made = Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(std::move(text)); });
    }
    // Whether `expression` is true in the script's global scope now.
    bool holds(const std::string& expression) {
        auto result = host->eval_script("check.js", expression);
        return result && *result;
    }

    std::unique_ptr<Host> host;
    std::vector<std::string> errors;
};

TEST(ScriptGraphHost, ABundleUsesTheReactivePrimitivesOfTheFrameworkModule) {
    HostFixture f;
    auto evaluated = f.host->eval_source(R"(
        import { signal, computed, effect, batch } from "kiv";
        const log = [];
        const count = signal(1);
        const doubled = computed(() => count() * 2);
        effect(() => log.push(doubled()));
        globalThis.count = count;
        globalThis.log = log;
        globalThis.batch = batch;
        globalThis.effect = effect;
        globalThis.signal = signal;
    )");
    ASSERT_TRUE(evaluated.has_value()) << evaluated.error();
    EXPECT_TRUE(f.holds("log.join() === '2'"));
    EXPECT_TRUE(f.holds("count.set(5), log.join() === '2,10'"));
    // The pending error of a step is thrown into the script call that ends it.
    EXPECT_TRUE(f.holds(R"(
        effect(() => { if (count() === 7) throw new Error('seven'); });
        (() => { try { count.set(7); return false; } catch (e) { return e.message === 'seven'; } })()
    )"));
    EXPECT_TRUE(f.errors.empty());
}

TEST(ScriptGraphHost, GarbageCollectionFreesSignalRowsAndOldHandlesStayDead) {
    HostFixture f;
    ASSERT_TRUE(f.host->eval_source(R"(
        import { signal } from "kiv";
        globalThis.signal = signal;
        globalThis.many = [];
        for (let i = 0; i < 100000; i++) many.push(signal(i));
        globalThis.setLast = many[many.length - 1].set;
    )").has_value());
    const uint64_t objects = f.host->heap_usage().objects;
    ASSERT_TRUE(f.holds("many = undefined, true"));
    f.host->collect_garbage();
    EXPECT_LT(f.host->heap_usage().objects + 90000, objects);
    // New signals take the rows back; the old detached setter reaches none of them.
    EXPECT_TRUE(f.holds("globalThis.fresh = []; for (let i = 0; i < 100000; i++) fresh.push(signal('new')); true"));
    EXPECT_TRUE(f.holds("setLast('old'), fresh.every(s => s() === 'new')"));
    EXPECT_TRUE(f.errors.empty());
}

}  // namespace
}  // namespace kiv_js::host
