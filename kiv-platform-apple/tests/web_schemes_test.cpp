// The application's URL schemes in web views, against a scripted engine whose loads record what
// reaches them: which handler a load goes to, the response written back, answers from other
// threads, loads stopped or replaced before their answer, and the cancels of a page that goes away.

#include "kiv-platform-apple/web_scheme/web_scheme.h"

#include "kiv-core/log/log.h"
#include "kiv-host/headless/headless_run_loop.h"
#include "kiv-host/web/web_engine.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace kiv_platform_apple::web_scheme {
namespace {

using kiv_core::element::SharedString;
using kiv_core::web_resource::WebResource;
using kiv_core::web_resource::WebResourceRequest;
using kiv_core::web_resource::WebUrlScheme;

// A load that writes down every call it gets, in order.
class ScriptedTask final : public kiv_host::web::SchemeTask {
public:
    ScriptedTask(std::optional<std::string> url, std::optional<std::string> method = std::nullopt)
        : m_url(std::move(url)), m_method(std::move(method)) {}
    std::optional<std::string> url() const override { return m_url; }
    std::optional<std::string> method() const override { return m_method; }
    bool receive_response(int status, const std::string& version,
                          const std::vector<std::pair<std::string, std::string>>& headers) override {
        std::string line = "response " + std::to_string(status) + " " + version;
        for (const auto& [name, value] : headers) line += " " + name + "=" + value;
        calls.push_back(line);
        return !refuse_response;
    }
    void receive_data(std::shared_ptr<const std::vector<uint8_t>> body) override {
        calls.push_back("data " + std::string(body->begin(), body->end()));
        data = std::move(body);
    }
    void finish() override { calls.push_back("finish"); }
    void fail(int code) override { calls.push_back("fail " + std::to_string(code)); }

    std::vector<std::string> calls;
    std::shared_ptr<const std::vector<uint8_t>> data;
    bool refuse_response = false;

private:
    std::optional<std::string> m_url;
    std::optional<std::string> m_method;
};

// An engine that loads the web's own schemes itself and makes no pages.
class ScriptedEngine final : public kiv_host::web::WebEngine {
public:
    const std::string& library() const override { return m_library; }
    bool available() override { return true; }
    bool handles_scheme(const std::string& scheme) const override { return scheme == "https" || scheme == "http"; }
    std::shared_ptr<kiv_host::web::Page> create_page(const kiv_host::web::PageOptions&, kiv_host::web::PageDelegate&) override {
        return nullptr;
    }

private:
    std::string m_library = "scripted";
};

std::shared_ptr<const std::vector<uint8_t>> bytes(std::string_view text) {
    return std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
}

class WebSchemes : public ::testing::Test {
protected:
    // A scheme whose handler keeps every request it is given, for the test to answer.
    WebUrlScheme keeping(std::string name) {
        auto handler = std::make_shared<const kiv_core::web_resource::SchemeHandler>([this, name](WebResourceRequest request) {
            seen.push_back(name + " " + request.method() + " " + request.url());
            requests.push_back(std::move(request));
        });
        return WebUrlScheme{SharedString(name), std::move(handler)};
    }
    SchemeServer serving(std::vector<WebUrlScheme> schemes, kiv_host::web::PageOptions& options) {
        auto server = serve(engine, options, schemes, run_loop);
        EXPECT_TRUE(server);
        return std::move(*server);
    }
    WebResourceRequest take() {
        EXPECT_FALSE(requests.empty());
        auto request = std::move(requests.front());
        requests.pop_front();
        return request;
    }

    ScriptedEngine engine;
    kiv_host::headless::HeadlessRunLoop run_loop;
    std::vector<std::string> seen;
    std::deque<WebResourceRequest> requests;
};

TEST_F(WebSchemes, ALoadReachesTheHandlerOfItsLowerCasedSchemeAndItsAnswerIsWrittenBack) {
    kiv_host::web::PageOptions options;
    auto server = serving({keeping("Notes"), keeping("app")}, options);
    EXPECT_EQ(options.schemes, (std::vector<std::string>{"Notes", "app"}));
    ASSERT_TRUE(options.scheme_handler);

    auto page = std::make_shared<ScriptedTask>("APP://tidings/index.html");
    auto notes = std::make_shared<ScriptedTask>("notes://one", "POST");
    auto other = std::make_shared<ScriptedTask>("mail://x");
    auto bare = std::make_shared<ScriptedTask>("no scheme here");
    auto none = std::make_shared<ScriptedTask>(std::nullopt);
    for (const auto& task : {page, notes, other, bare, none}) options.scheme_handler->start_task(task);
    // Only "app" matches: a name with capitals is never matched, since the load's scheme is lowered.
    EXPECT_EQ(seen, (std::vector<std::string>{"app GET APP://tidings/index.html"}));
    for (const auto& task : {notes, other, bare, none}) EXPECT_EQ(task->calls, (std::vector<std::string>{"fail -1100"}));

    auto body = bytes("abc");
    WebResourceRequest::finish(take(), WebResource{SharedString(""), body});
    EXPECT_EQ(page->calls, (std::vector<std::string>{
                               "response 200 HTTP/1.1 Content-Type=application/octet-stream Content-Length=3 Access-Control-Allow-Origin=*",
                               "data abc", "finish"}));
    // The body is handed over, not copied.
    EXPECT_EQ(page->data, body);
}

TEST_F(WebSchemes, TheAnswersContentTypeIsKeptAndNoAnswerOrNoResponseFailsTheLoad) {
    kiv_host::web::PageOptions options;
    auto server = serving({keeping("app")}, options);
    auto typed = std::make_shared<ScriptedTask>("app://a.css");
    auto empty = std::make_shared<ScriptedTask>("app://gone");
    auto dropped = std::make_shared<ScriptedTask>("app://dropped");
    auto refused = std::make_shared<ScriptedTask>("app://refused");
    refused->refuse_response = true;
    for (const auto& task : {typed, empty, dropped, refused}) options.scheme_handler->start_task(task);

    WebResourceRequest::finish(take(), WebResource{SharedString("text/css"), bytes("")});
    EXPECT_EQ(typed->calls, (std::vector<std::string>{"response 200 HTTP/1.1 Content-Type=text/css Content-Length=0 Access-Control-Allow-Origin=*",
                                                      "data ", "finish"}));
    WebResourceRequest::finish(take(), std::nullopt);
    EXPECT_EQ(empty->calls, (std::vector<std::string>{"fail -1100"}));
    // A request the handler lets go unanswered answers with nothing.
    { auto gone = take(); }
    EXPECT_EQ(dropped->calls, (std::vector<std::string>{"fail -1100"}));
    WebResourceRequest::finish(take(), WebResource{SharedString("text/plain"), bytes("x")});
    ASSERT_EQ(refused->calls.size(), 2u);
    EXPECT_EQ(refused->calls[1], "fail -1100");
}

TEST_F(WebSchemes, AnAnswerFromAWorkerIsWrittenOnTheMainThread) {
    kiv_host::web::PageOptions options;
    auto server = serving({keeping("app")}, options);
    auto task = std::make_shared<ScriptedTask>("app://late");
    options.scheme_handler->start_task(task);
    std::thread worker([request = take()]() mutable {
        WebResourceRequest::finish(std::move(request), WebResource{SharedString("text/plain"), bytes("hi")});
    });
    worker.join();
    // Nothing is written from the worker; the main thread's next turn writes it.
    EXPECT_TRUE(task->calls.empty());
    run_loop.drain();
    EXPECT_EQ(task->calls.size(), 3u);
    EXPECT_EQ(task->calls.back(), "finish");
}

TEST_F(WebSchemes, AStoppedLoadOrOneReplacedUnderItsIdentityGetsNoOlderAnswer) {
    kiv_host::web::PageOptions options;
    auto server = serving({keeping("app")}, options);
    auto stopped = std::make_shared<ScriptedTask>("app://stopped");
    options.scheme_handler->start_task(stopped);
    auto first = take();
    options.scheme_handler->stop_task(stopped);
    EXPECT_TRUE(first.cancelled());
    WebResourceRequest::finish(std::move(first), WebResource{SharedString("text/plain"), bytes("late")});
    run_loop.drain();
    EXPECT_TRUE(stopped->calls.empty());

    // The same task object starts again (an identity reused): the older request's answer, not
    // cancelled, finds a newer load there and is dropped; the newer answer is written.
    auto reused = std::make_shared<ScriptedTask>("app://reused");
    options.scheme_handler->start_task(reused);
    auto older = take();
    options.scheme_handler->start_task(reused);
    auto newer = take();
    EXPECT_FALSE(older.cancelled());
    WebResourceRequest::finish(std::move(older), WebResource{SharedString("text/plain"), bytes("old")});
    EXPECT_TRUE(reused->calls.empty());
    WebResourceRequest::finish(std::move(newer), WebResource{SharedString("text/plain"), bytes("new")});
    ASSERT_EQ(reused->calls.size(), 3u);
    EXPECT_EQ(reused->calls[1], "data new");
}

TEST_F(WebSchemes, APageGoingAwayCancelsItsOwnWaitingLoadsWithoutFailingThem) {
    kiv_host::web::PageOptions first_options;
    kiv_host::web::PageOptions second_options;
    auto second = serving({keeping("app")}, second_options);
    auto kept_task = std::make_shared<ScriptedTask>("app://other-page");
    second_options.scheme_handler->start_task(kept_task);
    auto kept = take();
    std::vector<std::shared_ptr<ScriptedTask>> tasks;
    std::vector<WebResourceRequest> waiting;
    {
        auto first = serving({keeping("app")}, first_options);
        for (int i = 0; i < 3; ++i) {
            tasks.push_back(std::make_shared<ScriptedTask>("app://" + std::to_string(i)));
            first_options.scheme_handler->start_task(tasks.back());
            waiting.push_back(take());
        }
    }
    for (size_t i = 0; i < waiting.size(); ++i) {
        EXPECT_TRUE(waiting[i].cancelled());
        WebResourceRequest::finish(std::move(waiting[i]), WebResource{SharedString("text/plain"), bytes("x")});
        EXPECT_TRUE(tasks[i]->calls.empty());
    }
    // The other page's load waits on.
    EXPECT_FALSE(kept.cancelled());
    WebResourceRequest::finish(std::move(kept), WebResource{SharedString("text/plain"), bytes("y")});
    EXPECT_EQ(kept_task->calls.size(), 3u);
}

TEST_F(WebSchemes, TenThousandWaitingLoadsAreCancelledWhenThePageGoes) {
    kiv_host::web::PageOptions options;
    std::vector<std::shared_ptr<ScriptedTask>> tasks;
    {
        auto server = serving({keeping("app")}, options);
        for (int i = 0; i < 10'000; ++i) {
            tasks.push_back(std::make_shared<ScriptedTask>("app://" + std::to_string(i)));
            options.scheme_handler->start_task(tasks.back());
        }
    }
    ASSERT_EQ(requests.size(), 10'000u);
    for (auto& request : requests) EXPECT_TRUE(request.cancelled());
    // Answers after the page went reach no load.
    while (!requests.empty()) WebResourceRequest::finish(take(), WebResource{SharedString("text/plain"), bytes("x")});
    run_loop.drain();
    for (const auto& task : tasks) ASSERT_TRUE(task->calls.empty());
}

TEST_F(WebSchemes, ASchemeTheEngineLoadsItselfIsLeftOutWithAWarning) {
    kiv_core::log::Capture log;
    kiv_host::web::PageOptions options;
    auto server = serving({keeping("https"), keeping("app")}, options);
    EXPECT_EQ(options.schemes, (std::vector<std::string>{"app"}));
    EXPECT_EQ(server.installed(), (std::vector<std::string>{"app"}));
    EXPECT_EQ(log.messages("js"), (std::vector<std::string>{"web view: WebKit handles `https:` itself, so the app cannot serve it"}));
    auto task = std::make_shared<ScriptedTask>("app://still");
    options.scheme_handler->start_task(task);
    EXPECT_EQ(seen, (std::vector<std::string>{"app GET app://still"}));

    // Nothing to serve: no server, and the page is made without a handler.
    kiv_host::web::PageOptions plain;
    EXPECT_FALSE(serve(engine, plain, {}, run_loop));
    EXPECT_FALSE(plain.scheme_handler);
}

}  // namespace
}  // namespace kiv_platform_apple::web_scheme
