// A script application fetching from a server on this machine, played on the application stage: the
// text it fetched shows in its window, a request goes out with its method and body, an endless
// redirect ends, and an application that declares its network grants reaches only what they grant,
// redirects included.

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/testing/loopback_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
namespace fs = std::filesystem;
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
    // Unrestricted, the platform network follows; with grants, the engine follows hop by hop.
    {
        AppStage stage(component::Root{}, fetching(fmt::format(R"([["loop", "{}"]])", server.url("/loop"))));
        ASSERT_TRUE(stage.started()) << stage.listing();
        ASSERT_TRUE(stage.settle());
        EXPECT_TRUE(stage.find_text("loop failed  Network request failed: Maximum (20) redirects followed"))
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

}  // namespace
}  // namespace kiv_platform_macos::testing
