// Reading a 100 MB body from a server on this machine with a script's `fetch`, as an application
// does it: the script application runs on the application stage (the real driver on its engine
// thread, the platform's network, the script host), a click starts the fetch, and the script reads
// the body chunk by chunk through its reader and shows how many bytes it read. Timed from the
// click until the count shows. Goal: at least 100 MB/s.
//
// Then the same body left unread: the script takes the head and reads nothing. Once the server can
// write no more (half a second without a byte written), the figures are what the server wrote and
// what the application holds of it unread (written, less what the kernel still queues on either
// side of the connection, at most one piece more). Goal: held under 1 MiB plus a chunk.
#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/testing/counted_body.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/unread_body.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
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
        const auto started = std::chrono::steady_clock::now();
        const bool clicked = stage.click_text("start");
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!clicked || !stage.find_text(expected)) {
            state.SkipWithError(("the body was not read whole:\n" + stage.listing()).c_str());
            return;
        }
        state.SetIterationTime(took);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BODY_BYTES));
}

void BM_ScriptFetchHoldsAnUnreadBody(benchmark::State& state) {
    LoopbackServer server;
    CountedBody body;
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

BENCHMARK(BM_ScriptFetchHoldsAnUnreadBody)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

BENCHMARK(BM_ScriptFetchReadsA100MBBody)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace
