// A script application fetching from a server on this machine, played on the application stage: the
// text it fetched shows in its window, a request goes out with its method and body, an endless
// redirect ends, an application that declares its network grants reaches only what they grant,
// redirects included, a body of many megabytes arrives whole, read at once or piece by piece, and a
// body the script leaves unread stops the server instead of filling the application's memory.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/testing/counted_body.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-platform-macos/testing/unread_body.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
namespace fs = std::filesystem;
using kiv_host::testing::CountedBody;
using kiv_host::testing::LoopbackServer;

// A page of one text line per fetch the script makes; `{requests}` is a script array of
// [label, url, init] entries.
constexpr std::string_view FETCH_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";

const requests = {requests};
const lines = requests.map(([label]) => signal(`${{label}} waiting`));

requests.forEach(([label, url, init], i) => {{
  fetch(url, init)
    .then(async (r) => lines[i].set(`${{label}} ${{r.status}} ${{await r.text()}}`))
    .catch((e) => lines[i].set(`${{label}} failed ${{e.code || ""}} ${{e.message}}`));
}});

function Page() {{
  const page = element("view");
  prop(page, "style", {{ flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8 }});
  for (const line of lines) {{
    const t = element("text");
    prop(t, "style", {{ fontSize: 14, height: 20, color: "#202020" }});
    insert(t, () => line());
    append(page, t);
  }}
  return page;
}}

mount(Page);
)";

StageOptions fetching(std::string requests) {
    StageOptions options;
    options.width = 900;
    options.height = 200;
    options.name = "Fetch";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(FETCH_BUNDLE), fmt::arg("requests", requests));
    options.script = std::move(script);
    return options;
}

// Reads one large body and shows its length and FNV-1a hash (over bytes) as "<label> <length> <hex>";
// `{read}` is "whole" (arrayBuffer) or "pieces" (the body's own reader, chunk by chunk).
constexpr std::string_view LARGE_BUNDLE = R"(
import {{ element, insert, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";

const line = signal("{read} waiting");
let hash = 0x811c9dc5;
let length = 0;
const take = (bytes) => {{
  let h = hash;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 16777619);
  hash = h;
  length += bytes.length;
}};
const show = () => line.set(`{read} ${{length}} ${{(hash >>> 0).toString(16)}}`);

fetch("{url}")
  .then(async (r) => {{
    if ("{read}" === "whole") {{
      take(new Uint8Array(await r.arrayBuffer()));
    }} else {{
      const reader = r.body.getReader();
      for (;;) {{
        const {{ done, value }} = await reader.read();
        if (done) break;
        take(value);
      }}
    }}
    show();
  }})
  .catch((e) => line.set(`{read} failed ${{e.message}}`));

function Page() {{
  const t = element("text");
  prop(t, "style", {{ fontSize: 14, height: 20, color: "#202020", backgroundColor: "#ffffff" }});
  insert(t, () => line());
  return t;
}}

mount(Page);
)";

std::string fnv1a_hex(std::string_view bytes) {
    uint32_t hash = 0x811c9dc5u;
    for (char c : bytes) hash = (hash ^ uint8_t(c)) * 16777619u;
    return fmt::format("{:x}", hash);
}

// `size` pseudo-random bytes: a piece lost, doubled or out of place changes the hash.
std::string random_body(size_t size) {
    std::mt19937_64 random(58);
    std::string body(size, '\0');
    for (size_t at = 0; at < size; at += 8) {
        const uint64_t word = random();
        std::memcpy(body.data() + at, &word, std::min<size_t>(8, size - at));
    }
    return body;
}

// An application directory holding only a kiv.json.
struct ManifestDir {
    explicit ManifestDir(const std::string& manifest) {
        static std::atomic<int> serial{0};
        root = fs::temp_directory_path() /
               ("kiv-stage-fetch-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        fs::create_directories(root);
        std::ofstream(root / "kiv.json") << manifest;
    }
    ~ManifestDir() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

TEST(ScriptFetch, TheFetchedTextShowsInTheWindow) {
    LoopbackServer server;
    server.route("/hello", LoopbackServer::respond(200, {{"Content-Type", "text/plain"}}, "hello from loopback"));
    server.route("/echo", LoopbackServer::echo());
    AppStage stage(component::Root{},
                   fetching(fmt::format(R"([["get", "{0}"], ["post", "{1}", {{ method: "POST", body: "sent body" }}]])",
                                        server.url("/hello"), server.url("/echo"))));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.find_text("get 200 hello from loopback")) << stage.listing();
    EXPECT_TRUE(stage.find_text("post 200 POST sent body")) << stage.listing();
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& request : seen) EXPECT_EQ(request.header("accept"), "*/*");
}

TEST(ScriptFetch, AnEndlessRedirectEnds) {
    LoopbackServer server;
    server.route("/loop", LoopbackServer::redirect(302, "/loop"));
    // The engine follows hop by hop, with grants and without.
    {
        AppStage stage(component::Root{}, fetching(fmt::format(R"([["loop", "{}"]])", server.url("/loop"))));
        ASSERT_TRUE(stage.started()) << stage.listing();
        ASSERT_TRUE(stage.settle());
        EXPECT_TRUE(stage.find_text("loop failed  Network request failed: too many redirects"))
            << stage.listing();
    }
    ManifestDir dir(R"({"capabilities": {"network": {"http": [{"host": "127.0.0.1", "paths": ["/loop"]}]}}})");
    StageOptions options = fetching(fmt::format(R"([["loop", "{}"]])", server.url("/loop")));
    options.app_dir = dir.root;
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.find_text("loop failed  Network request failed: too many redirects")) << stage.listing();
}

TEST(ScriptFetch, GrantsHoldForEveryRequestAndEveryRedirect) {
    LoopbackServer server;
    server.route("/granted", LoopbackServer::respond(200, {}, "granted body"));
    server.route("/denied", LoopbackServer::respond(200, {}, "secret"));
    server.route("/hop", LoopbackServer::redirect(302, "/denied"));
    ManifestDir dir(R"({"capabilities": {"network": {"http": [{"host": "127.0.0.1", "paths": ["/granted", "/hop"]}]}}})");
    StageOptions options = fetching(fmt::format(
        R"([["granted", "{0}"], ["denied", "{1}"], ["hop", "{2}"], ["manual", "{2}", {{ redirect: "manual" }}]])",
        server.url("/granted"), server.url("/denied"), server.url("/hop")));
    options.app_dir = dir.root;
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.find_text("granted 200 granted body")) << stage.listing();
    const std::string denied = server.url("/denied");
    EXPECT_TRUE(stage.find_text(fmt::format("denied failed ERR_ACCESS_DENIED Network request failed: fetch GET {} is not "
                                            "granted: add `127.0.0.1` to capabilities.network in kiv.json",
                                            denied)))
        << stage.listing();
    EXPECT_TRUE(stage.find_text(fmt::format("hop failed ERR_ACCESS_DENIED Network request failed: fetch GET {} is not "
                                            "granted: add `127.0.0.1` to capabilities.network in kiv.json",
                                            denied)))
        << stage.listing();
    // Not following, the script gets the redirect itself and never reaches the target.
    EXPECT_TRUE(stage.find_text("manual 302 moved")) << stage.listing();
    for (const auto& request : server.requests()) EXPECT_NE(request.target, "/denied");
}

// A body far past the 1 MiB the network may run ahead of the reader: the request is paused and
// resumed many times over, and every byte arrives once, in order.
TEST(ScriptFetch, ALargeBodyArrivesWhole) {
    constexpr size_t SIZE = 24 * 1024 * 1024 + 5;
    const std::string body = random_body(SIZE);
    const std::string expected_hash = fnv1a_hex(body);
    LoopbackServer server;
    server.route("/large", LoopbackServer::respond(200, {{"Content-Type", "application/octet-stream"}}, body));
    for (std::string_view read : {"whole", "pieces"}) {
        SCOPED_TRACE(read);
        StageOptions options;
        options.width = 400;
        options.height = 40;
        options.name = "Large";
        // Reading it takes a sanitized build well over the usual wait when the machine is busy.
        options.wait = std::chrono::seconds(120);
        auto script = std::make_shared<kiv_engine::script::ScriptSource>();
        script->bundle = fmt::format(fmt::runtime(LARGE_BUNDLE), fmt::arg("read", read),
                                     fmt::arg("url", server.url("/large")));
        options.script = std::move(script);
        AppStage stage(component::Root{}, std::move(options));
        ASSERT_TRUE(stage.started()) << stage.listing();
        ASSERT_TRUE(stage.settle()) << stage.listing();
        EXPECT_TRUE(stage.find_text(fmt::format("{} {} {}", read, SIZE, expected_hash))) << stage.listing();
    }
}

// The script takes the head of a 100 MB response and reads none of its body: the request is paused
// once the body runs 1 MiB ahead of the reader, and since the network hands the body over only as the
// engine takes it, the pause stops its reading at once; the server stops with what the kernel's
// socket buffers hold. What the application itself holds unread (what left the socket, not yet
// read) stays under 1 MiB and a piece, and the paused request lets the application settle. Pressed,
// the script reads the body, all of it.
TEST(ScriptFetch, AnUnreadBodyStopsTheServerAndHoldsLittle) {
    CountedBody body;
    LoopbackServer server;
    server.route("/unread", body.handler());
    AppStage stage(component::Root{}, unread_body_stage(server.url("/unread")));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.settle()) << stage.listing();
    ASSERT_TRUE(stage.find_text("head 200")) << stage.listing();

    // Half a second without a byte written at the loopback's speed is a server held by the client.
    const CountedBody::Stall stall = body.wait_for_stall(server, std::chrono::milliseconds(500), std::chrono::seconds(60));
    ASSERT_TRUE(stage.settle()) << stage.listing();
    std::printf("server wrote %llu of %llu bytes; kernel queues: %llu unsent, %llu unread; held by the application: "
                "at most %llu\n",
                (unsigned long long)stall.written, (unsigned long long)CountedBody::SIZE,
                (unsigned long long)stall.queued.unsent, (unsigned long long)stall.queued.unread,
                (unsigned long long)stall.held());
    EXPECT_FALSE(stall.ended);
    EXPECT_LT(stall.written, CountedBody::SIZE / 2);
    // The 1 MiB the script may leave unread, the chunk that ran past it (libcurl hands over 16 KiB at
    // most at once), and the piece the measure is exact to.
    EXPECT_LE(stall.held(), 1024u * 1024u + 16u * 1024u + CountedBody::PIECE);
    EXPECT_TRUE(stage.find_text("head 200")) << stage.listing();

    ASSERT_TRUE(stage.click_text("head 200")) << stage.listing();
    EXPECT_TRUE(stage.find_text(fmt::format("read {}", CountedBody::SIZE))) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
