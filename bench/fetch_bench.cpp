// Reading a 100 MB body from a server on this machine with a script's `fetch`, as an application
// does it: the script application runs on the application stage (the real driver on its engine
// thread, the platform's network, the script host), a click starts the fetch, and the script reads
// the body chunk by chunk through its reader and shows how many bytes it read. Timed from the
// click until the count shows. Goal: under 2 s (at least 50 MB/s), with the process's memory flat:
// its peak while reading stays within 32 MiB of what it held before the click.
//
// Ten thousand small fetches, ten at a time, from a server that keeps its connections: timed from
// the click until the script shows the count, with the connections the server accepted. Goal:
// under 5 s, on a handful of connections.
//
// Then the same body left unread: the script takes the head and reads nothing. Once the server can
// write no more (half a second without a byte written), the figures are what the server wrote and
// what the application holds of it unread (written, less what the kernel still queues on either
// side of the connection, at most one piece more). Goal: held under 1 MiB plus a chunk.
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/testing/counted_body.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/unread_body.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

using kiv_host::testing::CountedBody;
using kiv_host::testing::LoopbackServer;
using kiv_platform_macos::testing::AppStage;
using kiv_platform_macos::testing::StageOptions;

constexpr size_t BODY_BYTES = 100'000'000;
constexpr size_t PIECE_BYTES = 1'000'000;

constexpr std::string_view READING_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";

const shown = signal("start");

async function read() {{
  shown.set("reading");
  const response = await fetch("{url}");
  const reader = response.body.getReader();
  let bytes = 0;
  for (;;) {{
    const {{ done, value }} = await reader.read();
    if (done) break;
    bytes += value.length;
  }}
  shown.set(`read ${{bytes}}`);
}}

function Page() {{
  const page = element("view");
  prop(page, "style", {{ flexGrow: 1, backgroundColor: "#ffffff", padding: 8 }});
  const button = element("text");
  prop(button, "style", {{ fontSize: 14, height: 20, width: 200 }});
  prop(button, "onPress", () => {{ read().catch((e) => shown.set(`failed ${{e.message}}`)); }});
  insert(button, () => shown());
  append(page, button);
  return page;
}}

mount(Page);
)";

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"), or 0.
uint64_t fetch_bench_status_kib(std::string_view key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
            return std::stoull(line.substr(key.size() + 1));
    return 0;
}

// Starts a new peak of the resident set from what it holds now.
void fetch_bench_reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_ScriptFetchReadsA100MBBody(benchmark::State& state) {
    LoopbackServer server;
    const std::string piece(PIECE_BYTES, 'k');
    server.route("/body", [&piece](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        reply.head(200, {{"Content-Type", "application/octet-stream"}, {"Content-Length", std::to_string(BODY_BYTES)}});
        for (size_t sent = 0; sent < BODY_BYTES; sent += PIECE_BYTES)
            if (!reply.write(piece)) return;
    });
    const std::string expected = fmt::format("read {}", BODY_BYTES);
    for (auto _ : state) {
        StageOptions options;
        options.width = 240;
        options.height = 40;
        options.name = "Fetch bench";
        options.wait = std::chrono::seconds(120);
        auto script = std::make_shared<kiv_engine::script::ScriptSource>();
        script->bundle = fmt::format(fmt::runtime(READING_BUNDLE), fmt::arg("url", server.url("/body")));
        options.script = std::move(script);
        AppStage stage(kiv_core::element::component::Root{}, std::move(options));
        if (!stage.started()) {
            state.SkipWithError("the application did not start");
            return;
        }
        fetch_bench_reset_peak();
        const uint64_t before_kib = fetch_bench_status_kib("VmRSS");
        const auto started = std::chrono::steady_clock::now();
        const bool clicked = stage.click_text("start");
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!clicked || !stage.find_text(expected)) {
            state.SkipWithError(("the body was not read whole:\n" + stage.listing()).c_str());
            return;
        }
        state.SetIterationTime(took);
        const uint64_t peak_kib = fetch_bench_status_kib("VmHWM");
        state.counters["peak_growth_MiB"] =
            double(peak_kib > before_kib ? peak_kib - before_kib : 0) / 1024.0;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BODY_BYTES));
    state.SetLabel("goal: under 2000 ms, peak growth under 32 MiB");
}

void BM_ScriptFetchHoldsAnUnreadBody(benchmark::State& state) {
    CountedBody body;
    LoopbackServer server;
    server.route("/body", body.handler());
    for (auto _ : state) {
        body.reset();
        AppStage stage(kiv_core::element::component::Root{},
                       kiv_platform_macos::testing::unread_body_stage(server.url("/body")));
        if (!stage.started() || !stage.settle() || !stage.find_text("head 200")) {
            state.SkipWithError(("no head:\n" + stage.listing()).c_str());
            return;
        }
        const CountedBody::Stall stall = body.wait_for_stall(server, std::chrono::milliseconds(500), std::chrono::seconds(120));
        if (stall.client_gone) {
            state.SkipWithError(fmt::format("the application closed the connection after {} bytes", stall.written).c_str());
            return;
        }
        state.counters["server_MB"] = double(stall.written) / 1e6;
        state.counters["held_KiB"] = double(stall.held()) / 1024.0;
        state.counters["kernel_MB"] = double(stall.queued.unsent + stall.queued.unread) / 1e6;
    }
}

constexpr int SMALL_FETCHES = 10'000;
constexpr int SMALL_LANES = 10;

constexpr std::string_view SMALL_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";

const shown = signal("start");

async function lane(count) {{
  for (let i = 0; i < count; i++) {{
    const response = await fetch("{url}");
    if ((await response.text()) !== "ok") throw new Error("a wrong answer");
  }}
}}

async function run() {{
  shown.set("fetching");
  const lanes = [];
  for (let i = 0; i < {lanes}; i++) lanes.push(lane({per_lane}));
  await Promise.all(lanes);
  shown.set(`fetched {total}`);
}}

function Page() {{
  const page = element("view");
  prop(page, "style", {{ flexGrow: 1, backgroundColor: "#ffffff", padding: 8 }});
  const button = element("text");
  prop(button, "style", {{ fontSize: 14, height: 20, width: 200 }});
  prop(button, "onPress", () => {{ run().catch((e) => shown.set(`failed ${{e.message}}`)); }});
  insert(button, () => shown());
  append(page, button);
  return page;
}}

mount(Page);
)";

void BM_ScriptFetchTenThousandSmallOnKeptConnections(benchmark::State& state) {
    for (auto _ : state) {
        LoopbackServer server;
        server.keep_connections(true);
        server.route("/small", LoopbackServer::respond(200, {{"Content-Type", "text/plain"}}, "ok"));
        StageOptions options;
        options.width = 240;
        options.height = 40;
        options.name = "Fetch bench";
        options.wait = std::chrono::seconds(120);
        auto script = std::make_shared<kiv_engine::script::ScriptSource>();
        script->bundle = fmt::format(
            fmt::runtime(SMALL_BUNDLE), fmt::arg("url", server.url("/small")), fmt::arg("lanes", SMALL_LANES),
            fmt::arg("per_lane", SMALL_FETCHES / SMALL_LANES), fmt::arg("total", SMALL_FETCHES));
        options.script = std::move(script);
        AppStage stage(kiv_core::element::component::Root{}, std::move(options));
        if (!stage.started()) {
            state.SkipWithError("the application did not start");
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        const bool clicked = stage.click_text("start");
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!clicked || !stage.find_text(fmt::format("fetched {}", SMALL_FETCHES))) {
            state.SkipWithError(("the fetches did not all end:\n" + stage.listing()).c_str());
            return;
        }
        state.SetIterationTime(took);
        state.counters["connections"] = double(server.connections());
        state.counters["requests"] = double(server.requests().size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SMALL_FETCHES);
    state.SetLabel("goal: under 5000 ms");
}

BENCHMARK(BM_ScriptFetchTenThousandSmallOnKeptConnections)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

BENCHMARK(BM_ScriptFetchHoldsAnUnreadBody)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

BENCHMARK(BM_ScriptFetchReadsA100MBBody)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace
