// Script services answered with native class instances, as an application meets them: the script
// application runs on the application stage (the real driver on its engine thread, the script
// host, the file workers, the network thread), a click starts the work and the time runs from the
// click until the page shows the work done.
//
// - `fs.stat` round trip: 1,000 `stat` calls one after another, each awaited before the next and
//   answering a `Stats` instance; the figure is one call. Goal: under 1 ms.
// - `readdir({withFileTypes: true})`: a folder of 10,000 entries listed whole as `Dirent`
//   instances, and a folder of 100,000 entries, which the listing refuses once it passes its
//   10,000-entry limit. Goal: each answers within 1 s.
// - A WebSocket echo of 1 MB on loopback: 20 messages of 1,000,000 bytes, each written and read back
//   before the next, through a `WebSocketConnection`; the figure is one echo. Goal: under 20 ms.
#include "kiv-core/access/access.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/tests/websocket/ws_peer.h"
#include "kiv-engine/script/script.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using kiv_platform_macos::testing::AppStage;
using kiv_platform_macos::testing::StageOptions;
namespace fs = std::filesystem;

// A page with one line: "start" until pressed, then what `{work}` (an async function answering a
// text) answered.
constexpr std::string_view SERVICE_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";
import {{ stat, readdir }} from "fs/promises";
import * as websocket from "websocket";

const shown = signal("start");
const work = {work};

function Page() {{
  const page = element("view");
  prop(page, "style", {{ flexGrow: 1, backgroundColor: "#ffffff", padding: 8 }});
  const button = element("text");
  prop(button, "style", {{ fontSize: 14, height: 20, width: 600 }});
  prop(button, "onPress", () => {{
    shown.set("working");
    work().then((line) => shown.set(line)).catch((e) => shown.set(`failed ${{e.message}}`));
  }});
  insert(button, () => shown());
  append(page, button);
  return page;
}}

mount(Page);
)";

StageOptions service_stage(std::string work, kiv_core::access::Capabilities granted) {
    StageOptions options;
    options.width = 640;
    options.height = 40;
    options.name = "Services bench";
    options.wait = std::chrono::seconds(120);
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(SERVICE_BUNDLE), fmt::arg("work", work));
    script->access = std::make_shared<const kiv_core::access::Access>(std::move(granted), std::nullopt);
    options.script = std::move(script);
    return options;
}

// Starts the page's work with a click and answers the seconds until `expected` showed; none (and
// the benchmark skipped) when it did not.
std::optional<double> timed_click(benchmark::State& state, AppStage& stage, const std::string& expected) {
    if (!stage.started()) {
        state.SkipWithError("the application did not start");
        return std::nullopt;
    }
    const auto started = std::chrono::steady_clock::now();
    bool shown = stage.click_text("start");
    while (shown && !stage.find_text(expected) && std::chrono::steady_clock::now() - started < std::chrono::seconds(120))
        shown = stage.settle();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!shown || !stage.find_text(expected)) {
        state.SkipWithError(("the work did not end as expected:\n" + stage.listing()).c_str());
        return std::nullopt;
    }
    return took;
}

// A folder of the benchmark's own, removed with it.
struct BenchFolder {
    BenchFolder() {
        static std::atomic<int> serial{0};
        root = fs::temp_directory_path() / ("kiv-services-bench-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        fs::create_directories(root);
        root = fs::canonical(root);
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

kiv_core::access::Capabilities reading(const fs::path& root) {
    kiv_core::access::Capabilities granted;
    granted.fs.read = {root.string()};
    return granted;
}

constexpr int STATS = 1000;

void BM_ScriptFsStatRoundTrip(benchmark::State& state) {
    BenchFolder folder;
    std::ofstream(folder.root / "a.txt") << "alpha";
    const std::string work = fmt::format(R"(async () => {{
  let sizes = 0;
  for (let i = 0; i < {0}; i++) {{
    const s = await stat("{1}/a.txt");
    if (!s.isFile()) throw new Error("not a file");
    sizes += s.size;
  }}
  return `statted ${{sizes}}`;
}})",
                                         STATS, folder.root.string());
    const std::string expected = fmt::format("statted {}", STATS * 5);
    for (auto _ : state) {
        AppStage stage(kiv_core::element::component::Root{}, service_stage(work, reading(folder.root)));
        auto took = timed_click(state, stage, expected);
        if (!took) return;
        state.SetIterationTime(*took / STATS);
    }
    state.SetLabel("one stat, goal: under 1 ms");
}

// Makes `count` empty entries in a new folder, every hundredth a folder of its own.
void bench_fill_folder(const fs::path& dir, int count) {
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        const fs::path entry = dir / fmt::format("e{:06}", i);
        if (i % 100 == 0) {
            ::mkdir(entry.c_str(), 0755);
        } else {
            const int fd = ::open(entry.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
}

void BM_ScriptReaddirWithFileTypes(benchmark::State& state) {
    const int entries = int(state.range(0));
    BenchFolder folder;
    bench_fill_folder(folder.root / "listed", entries);
    const std::string work = fmt::format(R"(async () => {{
  try {{
    const list = await readdir("{0}/listed", {{ withFileTypes: true }});
    return `listed ${{list.length}} ${{list.filter((d) => d.isDirectory()).length}}`;
  }} catch (e) {{
    return `refused ${{e.code}}`;
  }}
}})",
                                         folder.root.string());
    const std::string expected =
        entries <= 10'000 ? fmt::format("listed {} {}", entries, (entries + 99) / 100) : "refused ERR_OUT_OF_RANGE";
    for (auto _ : state) {
        AppStage stage(kiv_core::element::component::Root{}, service_stage(work, reading(folder.root)));
        auto took = timed_click(state, stage, expected);
        if (!took) return;
        state.SetIterationTime(*took);
    }
    state.SetLabel(entries <= 10'000 ? "listed whole, goal: under 1 s" : "refused past the limit, goal: under 1 s");
}

constexpr int ECHOES = 20;
constexpr size_t ECHO_BYTES = 1'000'000;

void BM_ScriptWebSocketEcho1MB(benchmark::State& state) {
    kiv_core::runtime::testing::LoopbackServer server([](int fd) {
        kiv_core::runtime::testing::Peer peer(fd, nullptr);
        peer.handshake();
        peer.echo();
    });
    const std::string work = fmt::format(R"(async () => {{
  const c = await websocket.connect("ws://127.0.0.1:{0}/");
  const message = new Uint8Array({1}).fill(107);
  let echoed = 0;
  for (let i = 0; i < {2}; i++) {{
    await c.write(message);
    const back = await c.read();
    if (back.length !== message.length) throw new Error(`echo ${{i}} came back with ${{back.length}} bytes`);
    echoed++;
  }}
  await c.close();
  return `echoed ${{echoed}}`;
}})",
                                         server.port(), ECHO_BYTES, ECHOES);
    const std::string expected = fmt::format("echoed {}", ECHOES);
    kiv_core::access::Capabilities granted;
    granted.network.hosts.push_back(kiv_core::access::HostPattern{"127.0.0.1"});
    for (auto _ : state) {
        AppStage stage(kiv_core::element::component::Root{}, service_stage(work, granted));
        auto took = timed_click(state, stage, expected);
        if (!took) return;
        state.SetIterationTime(*took / ECHOES);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ECHO_BYTES));
    state.SetLabel("one 1 MB echo, goal: under 20 ms");
}

const auto MIN_OF = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };

BENCHMARK(BM_ScriptFsStatRoundTrip)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", MIN_OF);

BENCHMARK(BM_ScriptReaddirWithFileTypes)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", MIN_OF);

BENCHMARK(BM_ScriptWebSocketEcho1MB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", MIN_OF);

}  // namespace
