// A script application talking to a WebSocket server on the loopback interface, played on the
// application stage: its page shows the state of the socket, the server's echo of what it sent and
// how the connection closed; a server its grants do not name is refused and the page says so.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/access/access.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/tests/websocket/ws_peer.h"
#include "kiv-engine/script/script.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using SocketPeerServer = kiv_core::runtime::testing::LoopbackServer;
using kiv_core::runtime::testing::Peer;

constexpr std::string_view SOCKET_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";

const status = signal("connecting");
const socket = new WebSocket(SERVER_URL);
socket.onopen = () => { status.set("open"); socket.send("hello stage"); };
socket.onmessage = (e) => { status.set(`reply ${e.data}`); socket.close(1000, "bye"); };
socket.onerror = (e) => status.set(`error ${e.message}`);
socket.onclose = (e) => status.set(`${status()} / closed ${e.code} ${e.wasClean}`);

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#f0f0f4", padding: 12 });
  const t = element("text");
  prop(t, "style", { fontSize: 14, height: 24, color: "#202020" });
  insert(t, () => status());
  append(page, t);
  return page;
}

mount(Page);
)";

StageOptions socket_window(const std::string& url) {
    StageOptions options;
    options.width = 480;
    options.height = 120;
    options.name = "Socket";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    std::string bundle(SOCKET_BUNDLE);
    const std::string marker = "SERVER_URL";
    bundle.replace(bundle.find(marker), marker.size(), "\"" + url + "\"");
    script->bundle = std::move(bundle);
    kiv_core::access::Capabilities granted;
    granted.network.hosts.push_back(kiv_core::access::HostPattern{"127.0.0.1"});
    script->access = std::make_shared<const kiv_core::access::Access>(std::move(granted), std::nullopt);
    options.script = std::move(script);
    return options;
}

// Settles the stage until a text shows (the socket answers in real time, beside the engine).
bool shows(AppStage& stage, std::string_view text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
        if (stage.find_text(text)) return true;
        if (!stage.settle()) return false;
    }
    return false;
}

TEST(ScriptWebSocket, TheEchoOfTheServerShowsOnThePageAndTheSocketClosesCleanly) {
    SocketPeerServer server([](int fd) {
        Peer peer(fd, nullptr);
        peer.handshake();
        peer.echo();
    });
    AppStage stage(component::Root{}, socket_window("ws://127.0.0.1:" + std::to_string(server.port()) + "/"));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(shows(stage, "reply hello stage / closed 1000 true")) << stage.listing();
    EXPECT_EQ(server.accepted(), 1);
}

TEST(ScriptWebSocket, AServerTheGrantsDoNotNameIsRefusedByEvents) {
    SocketPeerServer server([](int fd) {
        Peer peer(fd, nullptr);
        peer.handshake();
        peer.echo();
    });
    const std::string url = "ws://localhost:" + std::to_string(server.port()) + "/";
    AppStage stage(component::Root{}, socket_window(url));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(shows(stage, "error a WebSocket to `" + url +
                                 "` is not granted; add its host to capabilities.network.hosts or a GET rule in "
                                 "capabilities.network.http / closed 1006 false"))
        << stage.listing();
    EXPECT_EQ(server.accepted(), 0);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
