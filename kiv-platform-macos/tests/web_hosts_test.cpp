// The web view host on an engine the test plays: every navigation the page asks for, of the main
// frame or of a frame inside it, is judged by the application's rules and the page's local root
// (encoded dots and links leading out included), a refusal reaches the node as its error; before
// the application is loaded only a blank page passes. Responses become downloads only where the node
// listens for them; a download is saved under a safe name in a fresh directory of its own beneath
// the application's data, and its directory goes when it fails or its node goes.

#include "kiv-core/access/access.h"
#include "kiv-host/headless/headless_run_loop.h"
#include "kiv-platform-macos/native/native.h"
#include "kiv-platform-macos/tests/scripted_web_engine.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kiv_platform_macos::testing {
namespace {

namespace ops = kiv_core::ops;
namespace fs = std::filesystem;
using kiv_core::element::SharedString;
using kiv_host::web::Policy;

struct HostSent {
    ops::EventKind kind;
    ops::EventPayload payload;
    std::string text(std::string_view field) const {
        auto* value = payload.field(field);
        auto* t = value ? value->as_text() : nullptr;
        return t ? *t : std::string();
    }
};

class WebHosts : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kiv-web-hosts-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
        fs::create_directories(dir / "site" / "img");
        for (auto file : {"site/index.html", "site/img/a.png", "other.html", "secret"}) std::ofstream(dir / file) << "x";
        // Links inside the page's directory that lead out of it.
        fs::create_symlink(dir / "secret", dir / "site" / "door");
        fs::create_directory_symlink(dir, dir / "site" / "up");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file_url(const std::string& rest) const { return "file://" + dir.string() + "/" + rest; }

    void load_app(std::optional<fs::path> data_root = std::nullopt) {
        kiv_core::access::Capabilities granted;
        granted.webview = std::vector<kiv_core::access::HostPattern>{{"example.com"}};
        state.set_app({"web.hosts", std::move(data_root), std::make_shared<const kiv_core::access::Access>(granted, std::nullopt), nullptr});
    }

    std::shared_ptr<view::KivView> web_node(uint32_t id, std::initializer_list<ops::EventKind> kinds) {
        auto v = view::KivView::create(id, view::ViewKind::WebView);
        v->state().placement.width = 200;
        v->state().placement.height = 120;
        for (auto kind : kinds) v->state().listeners.set(kind, true);
        state.create(*v);
        return v;
    }
    static kiv_core::mount::NativeProps page_at(const std::string& url) {
        kiv_core::mount::NativeProps props;
        props.web.source.kind = kiv_core::mount::PageSource::Kind::Url;
        props.web.source.text = SharedString(url);
        return props;
    }
    std::vector<HostSent> of(ops::EventKind kind) const {
        std::vector<HostSent> found;
        for (const auto& s : sent)
            if (s.kind == kind) found.push_back(s);
        return found;
    }

    fs::path dir;
    kiv_host::headless::HeadlessRunLoop run_loop;
    ScriptedWebEngine engine;
    std::vector<HostSent> sent;
    native::NativeState state{[] { return std::nullopt; },
                              [this](uint32_t, ops::EventKind kind, ops::EventPayload payload) { sent.push_back({kind, std::move(payload)}); },
                              run_loop, &engine};
};

TEST_F(WebHosts, EveryFramesNavigationIsJudgedByTheRulesAndThePagesRoot) {
    load_app();
    auto v = web_node(7, {ops::EventKind::Error});
    state.props(*v, page_at(file_url("site/index.html")));
    ASSERT_EQ(engine.pages.size(), 1u);
    auto& page = *engine.pages[0];
    ASSERT_EQ(page.loads, std::vector<std::string>{file_url("site/index.html")});
    EXPECT_EQ(page.width, 200);
    EXPECT_EQ(page.height, 120);

    struct Row {
        std::string url;
        bool main_frame;
        bool allowed;
    };
    const Row rows[] = {
        {file_url("site/index.html"), true, true},
        {file_url("site/img/a.png"), false, true},
        {file_url("other.html"), false, false},
        {file_url("site/%2E%2E/secret"), false, false},
        {file_url("site/%2e%2e/secret"), true, false},
        {file_url("site/door"), false, false},
        {file_url("site/up/secret"), false, false},
        {"https://example.com/next", true, true},
        {"https://elsewhere.example/", true, false},
        // Frames inside a page load what the page asks for, except local files.
        {"https://elsewhere.example/frame", false, true},
        {"", true, true},
    };
    for (const auto& row : rows) {
        sent.clear();
        const Policy answer = page.navigate(row.url, row.main_frame);
        EXPECT_EQ(answer, row.allowed ? Policy::Allow : Policy::Cancel) << row.url << (row.main_frame ? "" : " (frame)");
        auto errors = of(ops::EventKind::Error);
        if (row.allowed) {
            EXPECT_TRUE(errors.empty()) << row.url;
        } else {
            ASSERT_EQ(errors.size(), 1u) << row.url;
            EXPECT_EQ(errors[0].text("message"), "navigation to " + row.url + " is not granted");
            EXPECT_EQ(errors[0].text("code"), "ERR_ACCESS_DENIED");
            EXPECT_EQ(errors[0].text("url"), row.url);
        }
    }

    // Loading another source drops the local root: no file is reached from a web page.
    auto next = page_at("https://example.com/");
    state.props(*v, next);
    EXPECT_EQ(page.navigate(file_url("site/img/a.png"), false), Policy::Cancel);
}

TEST_F(WebHosts, BeforeTheApplicationLoadsOnlyABlankPagePasses) {
    auto v = web_node(8, {ops::EventKind::Error});
    state.props(*v, page_at("https://example.com/"));
    ASSERT_EQ(engine.pages.size(), 1u);
    auto& page = *engine.pages[0];
    EXPECT_EQ(page.navigate("https://example.com/", true), Policy::Cancel);
    EXPECT_EQ(page.navigate("https://example.com/", false), Policy::Cancel);
    EXPECT_EQ(page.navigate("about:blank", true), Policy::Allow);
    EXPECT_EQ(of(ops::EventKind::Error).size(), 2u);
}

TEST_F(WebHosts, AnEngineThatCannotStartMakesNoPageAndTheNextRecordTriesAgain) {
    load_app();
    engine.works = false;
    auto v = web_node(9, {});
    state.props(*v, page_at("https://example.com/"));
    EXPECT_TRUE(engine.pages.empty());
    engine.works = true;
    state.props(*v, page_at("https://example.com/"));
    ASSERT_EQ(engine.pages.size(), 1u);
    EXPECT_EQ(engine.pages[0]->loads, std::vector<std::string>{"https://example.com/"});
}

TEST_F(WebHosts, DownloadsAreSavedSafelyInDirectoriesOfTheirOwnAndRemovedWhenTheyFailOrTheirNodeGoes) {
    const fs::path data = dir / "data";
    load_app(data);
    auto v = web_node(10, {ops::EventKind::Download, ops::EventKind::Error});
    state.props(*v, page_at("https://example.com/"));
    ASSERT_EQ(engine.pages.size(), 1u);
    auto& page = *engine.pages[0];

    // What becomes a download: a main-frame attachment or a response the page cannot show.
    struct Row {
        kiv_host::web::Response response;
        Policy answer;
    };
    const Row rows[] = {
        {{true, true, std::string("attachment; filename=\"a.txt\"")}, Policy::Download},
        {{true, true, std::string(" ATTACHMENT ")}, Policy::Download},
        {{true, false, std::nullopt}, Policy::Download},
        {{true, true, std::string("inline")}, Policy::Allow},
        {{false, true, std::string("attachment")}, Policy::Allow},
        {{false, false, std::nullopt}, Policy::Cancel},
    };
    for (const auto& row : rows) EXPECT_EQ(page.delegate->decide_response(row.response), row.answer);

    // One saved whole.
    auto saved = std::make_shared<ScriptedDownload>("https://example.com/files/report");
    page.delegate->download_started(saved);
    auto path = page.delegate->download_destination(*saved, "../../etc/pass\nwd");
    ASSERT_TRUE(path);
    const fs::path file(*path);
    const fs::path own = file.parent_path();
    EXPECT_EQ(own.parent_path(), data / "web.hosts" / "downloads");
    EXPECT_EQ(file.filename().string().find('/'), std::string::npos);
    EXPECT_EQ(file.filename().string().find('\n'), std::string::npos);
    struct stat claimed {};
    ASSERT_EQ(::lstat(file.c_str(), &claimed), 0);
    EXPECT_TRUE(S_ISREG(claimed.st_mode));
    EXPECT_EQ(claimed.st_mode & 0777, 0600u);
    std::ofstream(file) << "twelve bytes";
    page.delegate->download_finished(*saved);
    auto events = of(ops::EventKind::Download);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text("state"), "started");
    EXPECT_EQ(events[1].text("state"), "finished");
    EXPECT_EQ(events[1].text("path"), file.string());
    EXPECT_EQ(events[1].text("url"), "https://example.com/files/report");
    auto* bytes = events[1].payload.field("bytes");
    ASSERT_TRUE(bytes && bytes->as_number());
    EXPECT_EQ(*bytes->as_number(), 12);
    EXPECT_TRUE(fs::exists(file));

    // One that fails: its directory goes.
    sent.clear();
    auto failing = std::make_shared<ScriptedDownload>("https://example.com/files/big");
    page.delegate->download_started(failing);
    auto failing_path = page.delegate->download_destination(*failing, "big.bin");
    ASSERT_TRUE(failing_path);
    page.delegate->download_failed(*failing, "the download ended after 14 of 100000 bytes");
    events = of(ops::EventKind::Download);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].text("state"), "failed");
    EXPECT_EQ(events[1].text("message"), "the download ended after 14 of 100000 bytes");
    EXPECT_FALSE(fs::exists(fs::path(*failing_path).parent_path()));

    // One running when its node goes: cancelled, its directory removed.
    auto running = std::make_shared<ScriptedDownload>("https://example.com/files/slow");
    page.delegate->download_started(running);
    auto running_path = page.delegate->download_destination(*running, "slow.bin");
    ASSERT_TRUE(running_path);
    state.deleted(10);
    EXPECT_EQ(running->cancels, 1);
    EXPECT_FALSE(fs::exists(fs::path(*running_path).parent_path()));
    // The finished one stays.
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(WebHosts, ANodeThatDoesNotListenForDownloadsGetsNone) {
    load_app(dir / "data");
    auto v = web_node(11, {ops::EventKind::Error});
    state.props(*v, page_at("https://example.com/"));
    auto& page = *engine.pages[0];
    EXPECT_EQ(page.delegate->decide_response({true, true, std::string("attachment")}), Policy::Allow);
    EXPECT_EQ(page.delegate->decide_response({true, false, std::nullopt}), Policy::Cancel);
    auto d = std::make_shared<ScriptedDownload>("https://example.com/x");
    page.delegate->download_started(d);
    EXPECT_FALSE(page.delegate->download_destination(*d, "x"));
    EXPECT_FALSE(fs::exists(dir / "data" / "web.hosts" / "downloads"));
}

}  // namespace
}  // namespace kiv_platform_macos::testing
