// Web view nodes with the real web engine under a private X server: pages from a loopback server and
// from local files, the node's events in their order, props records that reload only when the source
// or the injected scripts change, the "kiv" bridge both ways, navigations the application's rules
// refuse, evaluations, and the page's picture in its node against a reference.

#include "kiv-core/access/access.h"
#include "kiv-core/log/log.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/headless/headless_run_loop.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-host/testing/main_context.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/testing/xvfb_server.h"
#include "kiv-platform-macos/native/component.h"
#include "kiv-platform-macos/native/native.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace kiv_platform_macos::testing {
namespace {

namespace ops = kiv_core::ops;
using kiv_core::element::SharedString;

struct PageEventSent {
    ops::EventKind kind;
    ops::EventPayload payload;
    std::string text(std::string_view field) const {
        auto* value = payload.field(field);
        auto* t = value ? value->as_text() : nullptr;
        return t ? *t : std::string();
    }
    bool flag(std::string_view field) const {
        auto* value = payload.field(field);
        auto b = value ? value->as_bool() : std::nullopt;
        return b && *b;
    }
};

kiv_core::mount::NativeProps page_at(const std::string& url) {
    kiv_core::mount::NativeProps props;
    props.web.source.kind = kiv_core::mount::PageSource::Kind::Url;
    props.web.source.text = SharedString(url);
    return props;
}

class WebViews : public ::testing::Test {
protected:
    void SetUp() override {
        auto& x = kiv_host::testing::XvfbServer::shared();
        if (!x.running()) GTEST_SKIP() << "no X server: " << x.problem();
        setenv("DISPLAY", x.display().c_str(), 1);
        ASSERT_TRUE(native::webkit());
        state.set_app({"web.test", std::nullopt, std::make_shared<const kiv_core::access::Access>(), nullptr});
    }

    std::shared_ptr<view::KivView> web_node(uint32_t id, float width = 200, float height = 120) {
        auto v = view::KivView::create(id, view::ViewKind::WebView);
        v->state().placement.width = width;
        v->state().placement.height = height;
        for (auto kind : {ops::EventKind::LoadStart, ops::EventKind::Load, ops::EventKind::NavigationStateChange,
                          ops::EventKind::Message, ops::EventKind::Error})
            v->state().listeners.set(kind, true);
        state.create(*v);
        return v;
    }

    // Turns the GLib main context (and the host's timers) until `done` holds or 20 s have passed.
    bool turn_until(const std::function<bool()>& done) {
        return kiv_host::testing::turn_main_context_until(done, 20'000, [this] { run_loop.advance(5); }, 5);
    }

    size_t count(ops::EventKind kind) const {
        return size_t(std::count_if(sent.begin(), sent.end(), [&](const PageEventSent& s) { return s.kind == kind; }));
    }
    const PageEventSent* last(ops::EventKind kind) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->kind == kind) return &*it;
        return nullptr;
    }

    kiv_host::headless::HeadlessRunLoop run_loop;
    std::vector<PageEventSent> sent;
    native::NativeState state{[] { return std::nullopt; },
                              [this](uint32_t, ops::EventKind kind, ops::EventPayload payload) { sent.push_back({kind, std::move(payload)}); },
                              run_loop};
    kiv_host::testing::LoopbackServer server;
    std::atomic<int> page_requests{0};
};


// Which frame a navigation is for is WebKit's to say: a frame inside the page loads from a host the
// rules do not list, while the page itself, sent there by a link that names the top frame as its
// target, stays where it was with the refusal told once.
TEST_F(WebViews, FramesLoadWhatThePageAsksWhileThePageStaysOnItsGrantedHosts) {
    kiv_core::access::Capabilities granted;
    granted.webview = std::vector<kiv_core::access::HostPattern>{{"127.0.0.1"}};
    state.set_app({"web.frames", std::nullopt, std::make_shared<const kiv_core::access::Access>(granted, std::nullopt), nullptr});
    std::atomic<int> framed{0}, away{0};
    // The same server under a name the rules do not list.
    const std::string elsewhere = "http://localhost:" + std::to_string(server.port());
    server.route("/outer", [elsewhere](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        reply.head(200, {{"Content-Type", "text/html"}});
        reply.write("<html><head><title>Outer</title></head><body>"
                    "<a id='leave' target='_top' href='" + elsewhere + "/away'>leave</a>"
                    "<iframe src='" + elsewhere + "/framed' onload=\"window.kiv.postMessage('framed'); "
                    "document.getElementById('leave').click();\"></iframe></body></html>");
    });
    server.route("/framed", [&framed](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        ++framed;
        reply.head(200, {{"Content-Type", "text/html"}});
        reply.write("<html><body>framed</body></html>");
    });
    server.route("/away", [&away](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        ++away;
        reply.head(200, {{"Content-Type", "text/html"}});
        reply.write("<html><head><title>Away</title></head><body>away</body></html>");
    });
    kiv_core::log::Capture log;
    auto v = web_node(11);
    state.props(*v, page_at(server.url("/outer")));
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Error) >= 1; })) << "loads " << count(ops::EventKind::Load);
    EXPECT_EQ(framed.load(), 1) << "the frame loaded from the host the rules do not list";
    ASSERT_TRUE(last(ops::EventKind::Message));
    EXPECT_EQ(last(ops::EventKind::Message)->text("data"), "framed");
    const std::string refused = elsewhere + "/away";
    EXPECT_EQ(count(ops::EventKind::Error), 1u);
    EXPECT_EQ(last(ops::EventKind::Error)->text("message"), "navigation to " + refused + " is not granted");
    EXPECT_EQ(last(ops::EventKind::Error)->text("code"), "ERR_ACCESS_DENIED");
    EXPECT_EQ(log.messages("js"), std::vector<std::string>{"web view navigation to " + refused + " is not granted"});
    // Nothing of the refused page showed: the only finished load is the page's own.
    for (const auto& s : sent)
        if (s.kind == ops::EventKind::Load) {
            EXPECT_EQ(s.text("url"), server.url("/outer"));
        }
    EXPECT_EQ(count(ops::EventKind::Load), 1u);

    // A link naming the top frame from the page itself is the main frame's navigation too.
    server.route("/named", [elsewhere](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        reply.head(200, {{"Content-Type", "text/html"}});
        reply.write("<html><body><a id='leave' target='_top' href='" + elsewhere +
                    "/away'>leave</a><script>window.kiv.postMessage('named'); "
                    "document.getElementById('leave').click();</script></body></html>");
    });
    sent.clear();
    state.props(*v, page_at(server.url("/named")));
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Error) >= 1; })) << "loads " << count(ops::EventKind::Load);
    EXPECT_EQ(last(ops::EventKind::Error)->text("message"), "navigation to " + refused + " is not granted");
    for (const auto& s : sent)
        if (s.kind == ops::EventKind::Load) {
            EXPECT_EQ(s.text("url"), server.url("/named"));
        }
}

constexpr const char* TITLED_PAGE = "<html><head><title>Tidings</title></head><body>hello</body></html>";

TEST_F(WebViews, APageFromTheLoopbackServerLoadsOnceWithItsEventsInOrder) {
    server.route("/page", [this](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        ++page_requests;
        reply.head(200, {{"Content-Type", "text/html"}});
        reply.write(TITLED_PAGE);
    });
    auto v = web_node(7);
    auto record = page_at(server.url("/page"));
    state.props(*v, record);
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Load) == 1; }));
    std::vector<std::pair<ops::EventKind, bool>> order;
    for (const auto& s : sent) order.emplace_back(s.kind, s.flag("loading"));
    EXPECT_EQ(order, (std::vector<std::pair<ops::EventKind, bool>>{{ops::EventKind::LoadStart, true},
                                                                   {ops::EventKind::NavigationStateChange, true},
                                                                   {ops::EventKind::Load, false},
                                                                   {ops::EventKind::NavigationStateChange, false}}));
    EXPECT_EQ(sent[0].text("url"), server.url("/page"));
    EXPECT_EQ(last(ops::EventKind::Load)->text("url"), server.url("/page"));
    EXPECT_FALSE(last(ops::EventKind::Load)->flag("canGoBack"));

    // The same record again, and one with only another user agent, load nothing.
    state.props(*v, record);
    record.web.user_agent = SharedString::from_static("Tidings/1");
    state.props(*v, record);
    // A new end script reloads: it applies only to documents loaded after it.
    record.web.injected_script = SharedString::from_static("window.kiv.postMessage('title ' + document.title + ' ' + navigator.userAgent);");
    state.props(*v, record);
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Message) == 1; }));
    EXPECT_EQ(last(ops::EventKind::Message)->text("data"), "title Tidings Tidings/1");
    EXPECT_EQ(page_requests.load(), 2);
    EXPECT_EQ(count(ops::EventKind::LoadStart), 2u);
}

// A finished load tells the document's title, however the page came by it; a page without one
// still finishes. Each page is loaded again and again, so a finish told before the engine has the
// title would show.
TEST_F(WebViews, AFinishedLoadCarriesTheDocumentsTitle) {
    struct TitleCase {
        const char* path;
        const char* html;
        bool scripts;
        const char* title;
    };
    const TitleCase cases[] = {
        {"/titled", "<html><head><title>Tidings</title></head><body>hello</body></html>", true, "Tidings"},
        {"/scripted", "<html><body><script>document.title = 'Set by ' + 'script';</script></body></html>", true, "Set by script"},
        {"/quiet", "<html><head><title>Quiet</title><script>document.title = 'never';</script></head></html>", false, "Quiet"},
        {"/untitled", "<html><body>no title</body></html>", true, ""},
        {"/spaced", "<html><head><title>  caf\xC3\xA9\n au  lait </title></head></html>", true, "caf\xC3\xA9 au lait"},
    };
    for (const auto& c : cases) {
        const std::string html = c.html;
        server.route(c.path, [html](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
            reply.head(200, {{"Content-Type", "text/html; charset=utf-8"}});
            reply.write(html);
        });
    }
    uint32_t id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const uint32_t node = id++;
        auto v = web_node(node);
        auto record = page_at(server.url(c.path));
        record.web.script_enabled = c.scripts;
        state.props(*v, record);
        for (int round = 0; round < 3; ++round) {
            if (round > 0) state.command(*v, ops::Command{ops::command::Reload{}});
            sent.clear();
            ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::NavigationStateChange) == 2; }));
            std::vector<std::pair<ops::EventKind, bool>> order;
            for (const auto& s : sent) order.emplace_back(s.kind, s.flag("loading"));
            EXPECT_EQ(order, (std::vector<std::pair<ops::EventKind, bool>>{{ops::EventKind::LoadStart, true},
                                                                           {ops::EventKind::NavigationStateChange, true},
                                                                           {ops::EventKind::Load, false},
                                                                           {ops::EventKind::NavigationStateChange, false}}));
            EXPECT_EQ(sent[2].text("title"), c.title);
            EXPECT_EQ(sent[3].text("title"), c.title);
            EXPECT_EQ(sent[2].text("url"), server.url(c.path));
        }
        state.deleted(node);
    }
}

TEST_F(WebViews, TheBridgeCarriesMessagesBothWaysExactly) {
    server.route("/echo", [](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        reply.head(200, {{"Content-Type", "text/html; charset=utf-8"}});
        reply.write("<html><body><script>"
                    "window.addEventListener('message', function (e) { window.kiv.postMessage('got ' + e.data); });"
                    "window.kiv.postMessage('ready');"
                    "</script></body></html>");
    });
    auto v = web_node(8);
    state.props(*v, page_at(server.url("/echo")));
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Message) == 1; }));
    EXPECT_EQ(last(ops::EventKind::Message)->text("data"), "ready");
    const std::string messages[] = {"a\"b\nc", std::string("x\x01y\r\\", 5), "line\xE2\x80\xA8para\xE2\x80\xA9 caf\xC3\xA9", "</script>'"};
    for (const auto& message : messages) {
        const size_t before = count(ops::EventKind::Message);
        state.command(*v, ops::Command{ops::command::PostMessage{message}});
        ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Message) == before + 1; }));
        EXPECT_EQ(last(ops::EventKind::Message)->text("data"), "got " + message);
    }
}

TEST_F(WebViews, ALocalPageReachesOnlyFilesBeneathItsDirectory) {
    char pattern[] = "/tmp/kiv-web-view-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::filesystem::path dir = pattern;
    std::filesystem::create_directories(dir / "site");
    std::ofstream(dir / "site" / "index.html") << TITLED_PAGE;
    std::ofstream(dir / "site" / "next.html") << "<title>Next</title>";
    std::ofstream(dir / "secret.html") << "<title>Secret</title>";
    std::filesystem::create_symlink(dir / "secret.html", dir / "site" / "door.html");
    kiv_core::log::Capture log;

    auto v = web_node(9);
    state.props(*v, page_at("file://" + dir.string() + "/site/index.html"));
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Load) == 1; }));

    for (const char* out : {"/secret.html", "/site/door.html", "/site/%2e%2e/secret.html"}) {
        const std::string url = "file://" + dir.string() + out;
        const size_t errors = count(ops::EventKind::Error);
        state.command(*v, ops::Command{ops::command::Load{kiv_core::ops::WebLoad{url, {}}}});
        ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Error) == errors + 1; })) << out;
        // The engine resolves encoded dot segments before it asks; the resolved file is refused.
        const PageEventSent* error = last(ops::EventKind::Error);
        const std::string refused = error->text("url");
        EXPECT_TRUE(refused == url || refused == "file://" + dir.string() + "/secret.html") << refused;
        EXPECT_EQ(error->text("message"), "navigation to " + refused + " is not granted");
        EXPECT_EQ(error->text("code"), "ERR_ACCESS_DENIED");
    }
    EXPECT_EQ(count(ops::EventKind::Load), 1u);
    EXPECT_EQ(log.messages("js").size(), 3u);

    state.command(*v, ops::Command{ops::command::Load{kiv_core::ops::WebLoad{"file://" + dir.string() + "/site/next.html", {}}}});
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Load) == 2; }));
    EXPECT_EQ(last(ops::EventKind::Load)->text("url"), "file://" + dir.string() + "/site/next.html");
    EXPECT_TRUE(last(ops::EventKind::Load)->flag("canGoBack"));
    state.deleted(9);
    std::filesystem::remove_all(dir);
}

TEST_F(WebViews, AViewMadeBeforeItsApplicationLoadedShowsNothingButABlankPage) {
    native::NativeState early{[] { return std::nullopt; },
                              [this](uint32_t, ops::EventKind kind, ops::EventPayload payload) { sent.push_back({kind, std::move(payload)}); },
                              run_loop};
    server.route("/page", [this](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        ++page_requests;
        reply.head(200, {{"Content-Type", "text/html"}});
        reply.write(TITLED_PAGE);
    });
    auto v = view::KivView::create(10, view::ViewKind::WebView);
    v->state().listeners.set(ops::EventKind::Error, true);
    v->state().listeners.set(ops::EventKind::Load, true);
    early.create(*v);
    early.props(*v, page_at(server.url("/page")));
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Error) == 1; }));
    EXPECT_EQ(last(ops::EventKind::Error)->text("code"), "ERR_ACCESS_DENIED");
    early.props(*v, page_at("about:blank"));
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Load) == 1; }));
    EXPECT_EQ(page_requests.load(), 0);
}

TEST_F(WebViews, EvaluationsAnswerWithThePagesValuesAndEndWithItsDocument) {
    server.route("/page", [](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        reply.head(200, {{"Content-Type", "text/html"}});
        reply.write(TITLED_PAGE);
    });
    auto v = web_node(11);
    state.props(*v, page_at(server.url("/page")));
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Load) == 1; }));
    state.command(*v, ops::Command{ops::command::Evaluate{1, "document.title + ' ' + (6 * 7)"}});
    state.command(*v, ops::Command{ops::command::Evaluate{2, "new Promise(function (done) { setTimeout(function () { done([1, 'two']); }, 60); })"}});
    state.command(*v, ops::Command{ops::command::Evaluate{3, "throw new Error('no')"}});
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::WebEvaluation) == 3; }));
    std::map<int, std::string> answers;
    for (const auto& s : sent)
        if (s.kind == ops::EventKind::WebEvaluation) answers[int(*s.payload.field("id")->as_number())] = s.text("data");
    EXPECT_EQ(answers[1], R"({"status":"ok","value":"Tidings 42"})");
    EXPECT_EQ(answers[2], R"({"status":"ok","value":[1,"two"]})");
    EXPECT_NE(answers[3].find(R"("status":"error")"), std::string::npos) << answers[3];
    // A reload ends an evaluation still running in the old document.
    state.command(*v, ops::Command{ops::command::Evaluate{4, "new Promise(function () {})"}});
    state.command(*v, ops::Command{ops::command::Reload{}});
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::WebEvaluation) == 4; }));
    EXPECT_EQ(last(ops::EventKind::WebEvaluation)->text("data"),
              R"({"status":"error","code":"ERR_KIV_WEBVIEW_ABORTED","message":"the document navigated"})");
}

TEST_F(WebViews, APageShowsInItsNodeAsTheReferenceHasIt) {
    server.route("/boxes", [](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        reply.head(200, {{"Content-Type", "text/html"}});
        reply.write("<html><body style='margin:0;background:#ffffff'>"
                    "<div style='position:absolute;left:10px;top:10px;width:80px;height:40px;background:#d03020'></div>"
                    "<div style='position:absolute;left:100px;top:30px;width:90px;height:80px;background:#2050c0;border-radius:12px'></div>"
                    "<div style='position:absolute;left:20px;top:70px;width:60px;height:30px;background:rgba(0,160,60,0.5)'></div>"
                    "<script>requestAnimationFrame(function () { requestAnimationFrame(function () {"
                    " window.kiv.postMessage('painted'); }); });</script>"
                    "</body></html>");
    });
    auto v = web_node(12);
    state.props(*v, page_at(server.url("/boxes")));
    // A page that tells it has painted gets its picture taken again.
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Load) == 1 && count(ops::EventKind::Message) == 1; }));
    auto shown = std::get<native::WebHost>(state.hosts().at(12)).shown();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(turn_until([&] { return shown->layer()->contents() != nullptr; }));
    auto first = shown->layer()->contents();
    turn_until([&] { return shown->layer()->contents() != first; });
    const auto& picture = *shown->layer()->contents();
    EXPECT_EQ(picture.width(), 200);
    EXPECT_EQ(picture.height(), 120);
    auto match = kiv_host::testing::compare_to_reference(picture, "kiv-platform-macos/tests/reference/web_view_boxes.png");
    EXPECT_TRUE(match) << match.message;
}

TEST_F(WebViews, APageServedByTheApplicationsOwnSchemeLoadsWithItsResources) {
    using kiv_core::web_resource::WebResource;
    using kiv_core::web_resource::WebResourceRequest;
    auto text = [](std::string_view t) { return std::make_shared<const std::vector<uint8_t>>(t.begin(), t.end()); };
    std::vector<std::thread> workers;
    std::vector<WebResourceRequest> waiting;
    std::vector<std::string> asked;
    // What the application's components hook registers, handed over as the application starts.
    view::NativeViewTable table;
    table.serve("app", [&](WebResourceRequest request) {
        const std::string url = request.url();
        asked.push_back(url);
        if (url == "app://tidings/index.html") {
            // The page is answered from a worker.
            workers.emplace_back([request = std::move(request), body = text(
                "<html><head><title>Served</title><script src='app://tidings/data.js'></script></head><body>"
                "<img src='app://tidings/missing.png' onerror=\"window.kiv.postMessage('missing failed')\">"
                "<script>window.addEventListener('message', function () {"
                " var slow = new Image(); slow.src = 'app://tidings/slow.png'; });</script>"
                "</body></html>")]() mutable {
                WebResourceRequest::finish(std::move(request), WebResource{SharedString("text/html"), body});
            });
        } else if (url == "app://tidings/data.js") {
            WebResourceRequest::finish(std::move(request),
                                       WebResource{SharedString("text/javascript"), text("window.kiv.postMessage('script ' + document.title);")});
        } else if (url == "app://tidings/slow.png") {
            waiting.push_back(std::move(request));
        } else {
            WebResourceRequest::finish(std::move(request), std::nullopt);
        }
    });
    state.set_web_schemes(std::move(table.web_schemes));

    auto v = web_node(13);
    auto record = page_at("app://tidings/index.html");
    record.web.url_schemes = {SharedString("app")};
    state.props(*v, record);
    const bool loaded = turn_until([&] { return count(ops::EventKind::Load) == 1 && count(ops::EventKind::Message) == 2; });
    for (auto& worker : workers) worker.join();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(last(ops::EventKind::Load)->text("url"), "app://tidings/index.html");
    EXPECT_EQ(last(ops::EventKind::Load)->text("title"), "Served");
    std::set<std::string> messages;
    for (const auto& s : sent)
        if (s.kind == ops::EventKind::Message) messages.insert(s.text("data"));
    EXPECT_EQ(messages, (std::set<std::string>{"script Served", "missing failed"}));
    EXPECT_EQ(count(ops::EventKind::Error), 0u);
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()),
              (std::set<std::string>{"app://tidings/index.html", "app://tidings/data.js", "app://tidings/missing.png"}));

    // The node goes with a load still waiting: the application hears it is no longer wanted.
    state.command(*v, ops::Command{ops::command::PostMessage{"slow"}});
    ASSERT_TRUE(turn_until([&] { return !waiting.empty(); }));
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_FALSE(waiting[0].cancelled());
    state.deleted(13);
    EXPECT_TRUE(waiting[0].cancelled());
}

TEST_F(WebViews, ASchemeTheAppDoesNotServeOrTheEngineLoadsItselfIsNotServed) {
    kiv_core::log::Capture log;
    view::NativeViewTable table;
    table.serve("https", [](kiv_core::web_resource::WebResourceRequest) { ADD_FAILURE() << "https is the engine's own"; });
    state.set_web_schemes(std::move(table.web_schemes));
    auto v = web_node(14);
    auto record = page_at("notes://x");
    record.web.url_schemes = {SharedString("https"), SharedString("notes")};
    state.props(*v, record);
    EXPECT_EQ(log.messages("js"), (std::vector<std::string>{"web view: the app serves no `notes:` scheme",
                                                            "web view: WebKit handles `https:` itself, so the app cannot serve it"}));
    // An unserved scheme is judged as any other URL: refused.
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Error) == 1; }));
    EXPECT_EQ(last(ops::EventKind::Error)->text("code"), "ERR_ACCESS_DENIED");
}

TEST_F(WebViews, InputReachesThePageAsAUsersWouldWithTheFocusMovedToIt) {
    server.route("/form", [](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        reply.head(200, {{"Content-Type", "text/html; charset=utf-8"}});
        reply.write("<html><body style='margin:0'>"
                    "<button id='b' style='position:absolute;left:0;top:0;width:100px;height:50px'>b</button>"
                    "<input id='f' style='position:absolute;left:0;top:60px;width:150px'>"
                    "<script>"
                    "document.getElementById('b').addEventListener('click', function (e) {"
                    " window.kiv.postMessage('click ' + e.clientX + ' ' + e.clientY); document.getElementById('f').focus(); });"
                    "document.getElementById('f').addEventListener('keydown', function (e) {"
                    " if (e.key === 'Enter') window.kiv.postMessage('typed ' + e.target.value); });"
                    "</script></body></html>");
    });
    auto v = web_node(15);
    state.props(*v, page_at(server.url("/form")));
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Load) == 1; }));
    auto input = [&](ops::WebInput in) { state.command(*v, ops::Command{ops::command::SendInput{std::move(in)}}); };
    input(ops::WebInput{ops::WebInput::Click{20, 25}});
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Message) == 1; }));
    EXPECT_EQ(last(ops::EventKind::Message)->text("data"), "click 20 25");
    input(ops::WebInput{ops::WebInput::Text{"Ab!x\xC3\xA9"}});
    input(ops::WebInput{ops::WebInput::Key{ops::WebKey::Backspace}});
    input(ops::WebInput{ops::WebInput::Text{"\n"}});
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Message) == 2; }));
    EXPECT_EQ(last(ops::EventKind::Message)->text("data"), "typed Ab!x");
}

// Web views whose application keeps its data in a fresh directory, so downloads are taken.
class WebDownloads : public WebViews {
protected:
    void SetUp() override {
        WebViews::SetUp();
        if (IsSkipped()) return;
        char pattern[] = "/tmp/kiv-web-downloads-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        data = pattern;
        state.set_app({"web.test", data, std::make_shared<const kiv_core::access::Access>(), nullptr});
        ASSERT_TRUE(state.downloads());
        downloads = *state.downloads();
    }
    void TearDown() override {
        if (!data.empty()) std::filesystem::remove_all(data);
    }
    std::shared_ptr<view::KivView> downloading_node(uint32_t id) {
        auto v = web_node(id);
        v->state().listeners.set(ops::EventKind::Download, true);
        return v;
    }
    std::vector<const PageEventSent*> download_events() const {
        std::vector<const PageEventSent*> out;
        for (const auto& s : sent)
            if (s.kind == ops::EventKind::Download) out.push_back(&s);
        return out;
    }
    std::filesystem::path data;
    std::filesystem::path downloads;
};

TEST_F(WebDownloads, AnAttachmentIsSavedUnderItsSafeNameInADirectoryOfItsOwn) {
    const std::string body(5000, 'k');
    server.route("/files/report", [&](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        reply.head(200, {{"Content-Type", "text/plain"},
                         {"Content-Disposition", " Attachment ; filename=\"report 1.txt\""},
                         {"Content-Length", std::to_string(body.size())}});
        reply.write(body);
    });
    auto v = downloading_node(20);
    state.props(*v, page_at(server.url("/files/report?page=1")));
    ASSERT_TRUE(turn_until([&] { return download_events().size() == 2; }));
    const auto events = download_events();
    EXPECT_EQ(events[0]->text("state"), "started");
    EXPECT_EQ(events[1]->text("state"), "finished");
    EXPECT_EQ(events[1]->text("url"), server.url("/files/report?page=1"));
    EXPECT_EQ(events[1]->text("filename"), "report 1.txt");
    EXPECT_EQ(*events[1]->payload.field("bytes")->as_number(), 5000.0);
    const std::string id = events[0]->text("id");
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(events[1]->text("path"), (downloads / id / "report 1.txt").string());
    std::ifstream saved(downloads / id / "report 1.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), body);
    // The page stays where it was: turning the response into a download is no failure.
    EXPECT_EQ(count(ops::EventKind::Error), 0u);

    // The same name again lands in another directory.
    state.command(*v, ops::Command{ops::command::Load{kiv_core::ops::WebLoad{server.url("/files/report"), {}}}});
    ASSERT_TRUE(turn_until([&] { return download_events().size() == 4; }));
    const auto again = download_events();
    EXPECT_EQ(again[3]->text("state"), "finished");
    EXPECT_NE(again[3]->text("id"), id);
    EXPECT_TRUE(std::filesystem::exists(downloads / again[3]->text("id") / "report 1.txt"));
}

TEST_F(WebDownloads, AFailedDownloadLeavesNoDirectoryAndAGoneNodeCancelsItsDownloads) {
    server.route("/cut.bin", [](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        reply.head(200, {{"Content-Type", "application/x-kiv-test"}, {"Content-Length", "100000"}});
        reply.write("only the start");
    });
    server.route("/held.bin", [](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        reply.head(200, {{"Content-Type", "application/x-kiv-test"}, {"Content-Length", "100000"}});
        reply.write(std::string(1000, 'h'));
        reply.wait("held");
    });
    auto v = downloading_node(21);
    state.props(*v, page_at(server.url("/cut.bin")));
    ASSERT_TRUE(turn_until([&] { return download_events().size() == 2; }));
    auto events = download_events();
    EXPECT_EQ(events[0]->text("state"), "started");
    EXPECT_EQ(events[1]->text("state"), "failed");
    EXPECT_EQ(events[1]->text("filename"), "cut.bin");
    // The connection closed early: WebKit ends the download without an error, the host tells it failed.
    EXPECT_EQ(events[1]->text("message"), "the download ended after 14 of 100000 bytes");
    EXPECT_FALSE(events[1]->payload.field("bytes"));
    EXPECT_FALSE(std::filesystem::exists(downloads / events[0]->text("id")));

    state.command(*v, ops::Command{ops::command::Load{kiv_core::ops::WebLoad{server.url("/held.bin"), {}}}});
    ASSERT_TRUE(turn_until([&] { return download_events().size() == 3; }));
    const std::filesystem::path directory = downloads / download_events()[2]->text("id");
    EXPECT_TRUE(std::filesystem::exists(directory));
    state.deleted(21);
    EXPECT_TRUE(turn_until([&] { return !std::filesystem::exists(directory); }));
    server.open("held");
    EXPECT_EQ(download_events().size(), 3u);
}

TEST_F(WebDownloads, ANodeThatDoesNotListenShowsNothingOfAResponseItCannotShow) {
    server.route("/blob.bin", kiv_host::testing::LoopbackServer::respond(200, {{"Content-Type", "application/x-kiv-test"}}, "bytes"));
    auto v = web_node(22);
    state.props(*v, page_at(server.url("/blob.bin")));
    ASSERT_TRUE(turn_until([&] { return count(ops::EventKind::Error) == 1; }));
    EXPECT_TRUE(download_events().empty());
    EXPECT_FALSE(std::filesystem::exists(downloads));
}

}  // namespace
}  // namespace kiv_platform_macos::testing
