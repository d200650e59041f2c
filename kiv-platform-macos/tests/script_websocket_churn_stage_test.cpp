// A script application that opens, echoes twice and closes WebSockets to a loopback server, one
// after another in a few lanes, played on the application stage: when every socket has closed
// cleanly, the worker runtime holds no timer of theirs (the deadlines of the opening, the writes
// and the close are dropped with their socket, not kept until they would have come).

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/access/access.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/task/workers.h"
#include "kiv-core/tests/websocket/ws_peer.h"
#include "kiv-engine/script/script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
namespace task = kiv_core::element::task;
using SocketPeerServer = kiv_core::runtime::testing::LoopbackServer;
using kiv_core::runtime::testing::Peer;

constexpr int SOCKETS = 240;

constexpr std::string_view CHURN_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";

const TOTAL = SOCKETS, LANES = 8;
const status = signal("starting");
let started = 0, closed = 0, failed = 0, why = "";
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
  socket.onerror = (e) => { why = e.message; };
  socket.onclose = (e) => {
    if (!e.wasClean || echoes !== 2) {
      failed++;
      status.set(`failed with ${e.code} after ${echoes} echoes: ${why}`);
    }
    closed++;
    // Shown once at the end: each change of the text steps frames, and every frame moves the
    // stage's engine clock on, on which the sockets' close limits are read.
    if (!failed && closed === TOTAL) status.set(`closed ${closed} failed ${failed}`);
    lane();
  };
}
// The lanes start once the engine's clock has moved a day on (see the test), at the end of the move.
setTimeout(() => { for (let i = 0; i < LANES; i++) lane(); }, 86400 * 1000);

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, padding: 12 });
  const t = element("text");
  prop(t, "style", { fontSize: 14, height: 24 });
  insert(t, () => status());
  append(page, t);
  return page;
}

mount(Page);
)";

StageOptions socket_churn_window(const std::string& url) {
    StageOptions options;
    options.width = 320;
    options.height = 80;
    options.name = "Sockets";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    std::string bundle(CHURN_BUNDLE);
    const auto put = [&](const std::string& marker, const std::string& value) {
        bundle.replace(bundle.find(marker), marker.size(), value);
    };
    put("SERVER_URL", "\"" + url + "\"");
    put("SOCKETS", std::to_string(SOCKETS));
    script->bundle = std::move(bundle);
    kiv_core::access::Capabilities granted;
    granted.network.hosts.push_back(kiv_core::access::HostPattern{"127.0.0.1"});
    script->access = std::make_shared<const kiv_core::access::Access>(std::move(granted), std::nullopt);
    options.script = std::move(script);
    return options;
}

// Settles the stage until a text shows (the sockets answer in real time, beside the engine).
bool sockets_show(AppStage& stage, std::string_view text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        if (stage.find_text(text)) return true;
        if (!stage.settle()) return false;
        for (const std::string& shown : stage.texts())
            if (shown.starts_with("failed with")) return false;
    }
    return false;
}

TEST(ScriptWebSocketChurn, ClosedSocketsLeaveNoTimerOnTheWorkerRuntime) {
    // The engine thread sleeps its scripts' socket deadlines on the process-wide runtime.
    auto* workers = dynamic_cast<task::Workers*>(task::shared_runtime().get());
    ASSERT_NE(workers, nullptr);
    const size_t before = workers->sleeping();
    SocketPeerServer server([](int fd) {
        Peer peer(fd, nullptr);
        peer.handshake();
        peer.echo();
    });
    AppStage stage(component::Root{}, socket_churn_window("ws://127.0.0.1:" + std::to_string(server.port()) + "/"));
    ASSERT_TRUE(stage.started()) << stage.listing();
    // The sockets start a day on: their deadlines, read on the engine's clock, then lie far past
    // what the runtime's own clock reads, so a timer that stayed would still be waiting.
    ASSERT_FALSE(stage.find_text("closed"));
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_secs(86'400)));
    ASSERT_TRUE(sockets_show(stage, "closed " + std::to_string(SOCKETS) + " failed 0")) << stage.listing();
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(server.accepted(), SOCKETS);
    EXPECT_LE(workers->sleeping(), before);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
