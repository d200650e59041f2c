// Listing a directory of 10,000 files through the file-system module: grant, admission, the open
// and batched listing jobs on the worker runtime, the byte-order sort and the final byte count, as
// "readdir" runs them. Goal: under 30 ms.
#include <benchmark/benchmark.h>

#include "kiv-core/element/task/workers.h"
#include "kiv-core/runtime/fs/fs.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <unistd.h>

namespace {

using namespace kiv_core;

struct Woken final : element::task::Waker::Target {
    std::mutex lock;
    std::condition_variable cv;
    bool woken = false;
    void wake() override {
        std::lock_guard guard(lock);
        woken = true;
        cv.notify_all();
    }
};

struct Tree {
    Tree() {
        dir = std::filesystem::temp_directory_path() / ("kiv-fs-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (int i = 0; i < 10'000; ++i) std::ofstream(dir / ("entry-" + std::to_string(i * 7919 % 10'000) + ".txt"));
        dir = std::filesystem::canonical(dir);
    }
    ~Tree() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

void BM_ListTenThousandFiles(benchmark::State& state) {
    static Tree tree;
    access::Capabilities caps{};
    caps.fs.read = {tree.dir.string()};
    element::system::System system(std::make_shared<const access::Access>(caps, std::nullopt), std::nullopt,
                                   access::TrustedPaths{}, element::system::Quotas());
    element::task::Workers workers(2, "kiv-tasks");
    const element::task::WorkerRuntime::Enter inside(&workers);
    auto woken = std::make_shared<Woken>();
    element::task::Context cx{element::task::Waker(woken)};
    for (auto _ : state) {
        auto permission = runtime::fs::grant(system, ".", false);
        auto future = runtime::fs::entries(std::move(*permission), system.quotas, false);
        for (;;) {
            if (auto ready = future->poll(cx)) {
                if (!*ready) state.SkipWithError(ready->error().message().c_str());
                benchmark::DoNotOptimize(ready);
                break;
            }
            std::unique_lock guard(woken->lock);
            woken->cv.wait(guard, [&] { return woken->woken; });
            woken->woken = false;
        }
    }
}
BENCHMARK(BM_ListTenThousandFiles)->Unit(benchmark::kMillisecond);

}  // namespace
