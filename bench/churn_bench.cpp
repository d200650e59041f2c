// A long-running application's churn. Each component family (the code editor, the rich editor, the
// data table, the diff view, the dock area, the terminal, a chart, the emoji picker and the date
// picker) mounted on the widget stage, worked (pointer, click, typing, the date picker's popup) and
// taken away 2,000 times: the heap in use from cycle 200 to cycle 2,000 (goal: under 0.1 KB a
// cycle). And a script application that opens, echoes twice and closes 100,000 WebSockets to a
// loopback server in eight lanes: the heap in use after the first 10,000 against after all
// (goal: within 5 MB).

#include "kiv-base/testing/churn_pages.h"

#include "kiv-core/access/access.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/task/workers.h"
#include "kiv-core/tests/websocket/ws_peer.h"
#include "kiv-engine/script/script.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace churn = kiv_base::testing::churn;
using kiv_base::testing::WidgetStage;

constexpr int CHURN_CYCLES = 2'000;
constexpr int CHURN_WARM = 200;

// For a heap profiler: KIV_CHURN_CYCLES runs that many cycles instead, and KIV_CHURN_END_HERE ends
// the process right after them, so that what the cycles left behind is what it still holds.
int churn_cycles() {
    const char* given = std::getenv("KIV_CHURN_CYCLES");
    return given ? std::max(CHURN_WARM + 1, std::atoi(given)) : CHURN_CYCLES;
}

size_t churn_heap() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

void ComponentChurn(benchmark::State& state) {
    const churn::Family family = churn::families()[size_t(state.range(0))];
    state.SetLabel(family.name);
    for (auto _ : state) {
        auto shown = std::make_shared<std::optional<churn::Signal<bool>>>();
        WidgetStage stage(churn::page(family, shown), {.width = family.width, .height = family.height});
        if (!stage.started()) {
            state.SkipWithError("the page did not start");
            return;
        }
        size_t warm = 0;
        const auto start = std::chrono::steady_clock::now();
        const int cycles = churn_cycles();
        for (int i = 1; i <= cycles; ++i) {
            if (!churn::cycle(stage, family, shown)) {
                state.SkipWithError(fmt::format("cycle {} did not settle", i).c_str());
                return;
            }
            if (i == CHURN_WARM) warm = churn_heap();
        }
        const size_t end = churn_heap();
        if (std::getenv("KIV_CHURN_END_HERE")) {
            std::fprintf(stderr, "%s: %.1f bytes a cycle\n", family.name, (double(end) - double(warm)) / double(cycles - CHURN_WARM));
            std::_Exit(0);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        const double per_cycle = (double(end) - double(warm)) / double(cycles - CHURN_WARM);
        const churn::Kept kept = churn::kept(stage);
        state.counters["bytes_per_cycle"] = per_cycle;
        state.counters["heap_at_200_mib"] = double(warm) / (1 << 20);
        state.counters["heap_at_2000_mib"] = double(end) / (1 << 20);
        state.counters["freed_list_kib"] = double(kept.freed_list_bytes) / 1024;
        state.counters["free_rows"] = double(kept.free_rows);
        state.counters["hover_tracked"] = double(kept.input.hover);
        state.counters["goal_met"] = per_cycle < 102.4 ? 1 : 0;
    }
}
BENCHMARK(ComponentChurn)->DenseRange(0, 8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// --- WebSockets ---

constexpr int SOCKETS = 100'000;
constexpr int SOCKETS_WARM = 10'000;

constexpr std::string_view SOCKET_CHURN_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";

const TOTAL = SOCKETS, LANES = 8;
const status = signal("starting");
let started = 0, closed = 0, failed = 0;
function lane() {
  if (started >= TOTAL) return;
  started++;
  const socket = new WebSocket(SERVER_URL);
  let echoes = 0;
  socket.onopen = () => socket.send("one");
  socket.onmessage = () => {
    echoes++;
    if (echoes === 1) socket.send("two");
    else socket.close(1000, "done");
  };
  socket.onclose = (e) => {
    if (!e.wasClean || echoes !== 2) failed++;
    closed++;
    if (closed % 1000 === 0 || closed === TOTAL) status.set(`closed ${closed} failed ${failed}`);
    lane();
  };
}
// The lanes start a day on (see the benchmark), at the end of the engine clock's move.
setTimeout(() => { for (let i = 0; i < LANES; i++) lane(); }, 86400 * 1000);

function Page() {
  const page = element("view");
  const t = element("text");
  prop(t, "style", { fontSize: 14, height: 24 });
  insert(t, () => status());
  append(page, t);
  return page;
}
mount(Page);
)";

// A WebSocket echo server on 127.0.0.1 with a fixed set of threads, each taking the next connection.
class EchoServer {
public:
    explicit EchoServer(int threads) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 256);
        socklen_t length = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                for (;;) {
                    const int fd = ::accept(m_listener, nullptr, nullptr);
                    if (fd < 0) return;
                    {
                        kiv_core::runtime::testing::Peer peer(fd, nullptr);
                        peer.handshake();
                        peer.echo();
                    }
                    ::close(fd);
                }
            });
    }
    ~EchoServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        for (auto& t : m_threads) t.join();
    }
    uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::vector<std::thread> m_threads;
};

// The count of closed sockets the page shows, or -1 (-2 once one failed).
int closed_shown(const kiv_platform_macos::testing::AppStage& stage) {
    for (const std::string& text : stage.texts()) {
        int closed = 0, failed = 0;
        if (std::sscanf(text.c_str(), "closed %d failed %d", &closed, &failed) == 2) return failed ? -2 : closed;
    }
    return -1;
}

void WebSocketChurn(benchmark::State& state) {
    for (auto _ : state) {
        EchoServer server(8);
        kiv_platform_macos::testing::StageOptions options;
        options.width = 320;
        options.height = 80;
        auto script = std::make_shared<kiv_engine::script::ScriptSource>();
        std::string bundle(SOCKET_CHURN_BUNDLE);
        bundle.replace(bundle.find("SERVER_URL"), 10, fmt::format("\"ws://127.0.0.1:{}/\"", server.port()));
        bundle.replace(bundle.find("SOCKETS"), 7, std::to_string(SOCKETS));
        script->bundle = std::move(bundle);
        kiv_core::access::Capabilities granted;
        granted.network.hosts.push_back(kiv_core::access::HostPattern{"127.0.0.1"});
        script->access = std::make_shared<const kiv_core::access::Access>(std::move(granted), std::nullopt);
        options.script = std::move(script);
        const auto start = std::chrono::steady_clock::now();
        kiv_platform_macos::testing::AppStage stage(kiv_core::element::component::Root{}, options);
        if (!stage.started()) {
            state.SkipWithError("the application did not start");
            return;
        }
        // The sockets' deadlines are read on the engine's clock and may sleep on the worker
        // runtime's (the system's, since boot): a day on, a sleeper that stays is still waiting at
        // the end, as on a machine that has not been up for long.
        if (!stage.advance(kiv_core::time::Duration::from_secs(86'400))) {
            state.SkipWithError("the clock did not move on");
            return;
        }
        size_t warm = 0;
        const auto give_up = start + std::chrono::minutes(10);
        int closed = -1;
        while (closed < SOCKETS) {
            if (!stage.settle() || std::chrono::steady_clock::now() > give_up) {
                state.SkipWithError("the sockets did not all close");
                return;
            }
            closed = closed_shown(stage);
            if (closed == -2) {
                state.SkipWithError("a socket failed");
                return;
            }
            if (!warm && closed >= SOCKETS_WARM) warm = churn_heap();
        }
        const size_t end = churn_heap();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        auto* workers = dynamic_cast<kiv_core::element::task::Workers*>(kiv_core::element::task::shared_runtime().get());
        state.counters["heap_growth_mib"] = (double(end) - double(warm)) / (1 << 20);
        state.counters["heap_mib"] = double(end) / (1 << 20);
        state.counters["sleepers"] = workers ? double(workers->sleeping()) : -1;
        state.counters["goal_met"] = double(end) - double(warm) < 5.0 * (1 << 20) ? 1 : 0;
    }
}
BENCHMARK(WebSocketChurn)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
