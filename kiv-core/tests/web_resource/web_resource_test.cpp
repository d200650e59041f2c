// Requests of an application's own URL schemes: each answered at most once, from any thread, never
// after the web view cancelled it, and with no resource when dropped unanswered.

#include "kiv-core/web_resource/web_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kiv_core::web_resource {
namespace {

// What a responder heard: "none", or "<content type> <body>".
struct Heard {
    std::shared_ptr<std::vector<std::string>> answers = std::make_shared<std::vector<std::string>>();
    Responder responder() const {
        return [answers = answers](std::optional<WebResource> resource) {
            if (!resource) return answers->push_back("none");
            answers->push_back(std::string(resource->content_type.view()) + " " +
                               std::string(resource->body->begin(), resource->body->end()));
        };
    }
};

WebResource page(std::string_view body) {
    return {element::SharedString("text/html"), std::make_shared<const std::vector<uint8_t>>(body.begin(), body.end())};
}

TEST(WebResourceRequest, EachRequestIsAnsweredAtMostOnce) {
    struct Case {
        const char* name;
        // What happens to the request and its cancel handle.
        std::function<void(WebResourceRequest, WebResourceCancel)> act;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"answered", [](WebResourceRequest r, WebResourceCancel) { WebResourceRequest::finish(std::move(r), page("<p>")); },
         {"text/html <p>"}},
        {"answered with nothing",
         [](WebResourceRequest r, WebResourceCancel) { WebResourceRequest::finish(std::move(r), std::nullopt); },
         {"none"}},
        {"dropped unanswered", [](WebResourceRequest, WebResourceCancel) {}, {"none"}},
        {"cancelled, then answered",
         [](WebResourceRequest r, WebResourceCancel c) {
             c.cancel();
             EXPECT_TRUE(r.cancelled());
             WebResourceRequest::finish(std::move(r), page("late"));
         },
         {}},
        {"cancelled, then dropped",
         [](WebResourceRequest, WebResourceCancel c) { c.cancel(); },
         {}},
        {"answered, then cancelled",
         [](WebResourceRequest r, WebResourceCancel c) {
             WebResourceRequest::finish(std::move(r), page("first"));
             c.cancel();
         },
         {"text/html first"}},
        {"moved around, then answered",
         [](WebResourceRequest r, WebResourceCancel) {
             WebResourceRequest moved(std::move(r));
             WebResourceRequest again = std::move(moved);
             WebResourceRequest::finish(std::move(again), page("moved"));
         },
         {"text/html moved"}},
        {"answered from another thread",
         [](WebResourceRequest r, WebResourceCancel) {
             std::thread([r = std::move(r)]() mutable { WebResourceRequest::finish(std::move(r), page("far")); }).join();
         },
         {"text/html far"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        auto [request, cancel] = WebResourceRequest::make("app://local/index.html", "GET", heard.responder());
        c.act(std::move(request), cancel);
        EXPECT_EQ(*heard.answers, c.heard);
    }
}

TEST(WebResourceRequest, AReplacedRequestIsAnsweredWithNothingAndTheCancelledAnswerIsLetGo) {
    Heard first, second;
    auto [a, cancel_a] = WebResourceRequest::make("app://a", "GET", first.responder());
    auto [b, cancel_b] = WebResourceRequest::make("app://b", "POST", second.responder());
    a = std::move(b);
    EXPECT_EQ(*first.answers, std::vector<std::string>{"none"});
    EXPECT_EQ(a.url(), "app://b");
    EXPECT_EQ(a.method(), "POST");
    // The cancelled request's answer is dropped, body and all.
    cancel_b.cancel();
    auto body = std::make_shared<const std::vector<uint8_t>>(1024, 'x');
    std::weak_ptr<const std::vector<uint8_t>> watched = body;
    WebResourceRequest::finish(std::move(a), WebResource{element::SharedString("text/plain"), std::move(body)});
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(second.answers->empty());
}

TEST(WebResourceRequest, AMissingUrlIsEmptyAndAMissingMethodIsGet) {
    auto [request, cancel] = WebResourceRequest::make(std::nullopt, std::nullopt, nullptr);
    EXPECT_EQ(request.url(), "");
    EXPECT_EQ(request.method(), "GET");
    EXPECT_FALSE(request.cancelled());
}

TEST(WebUrlScheme, SchemesAreEqualByNameAndTheVeryHandler) {
    std::vector<std::string> handled;
    auto handler = std::make_shared<const SchemeHandler>([&handled](WebResourceRequest request) {
        handled.push_back(request.url());
        WebResourceRequest::finish(std::move(request), page("ok"));
    });
    auto alike = std::make_shared<const SchemeHandler>(*handler);
    const WebUrlScheme app{element::SharedString("app"), handler};
    EXPECT_EQ(app, (WebUrlScheme{element::SharedString("app"), handler}));
    EXPECT_NE(app, (WebUrlScheme{element::SharedString("app"), alike}));
    EXPECT_NE(app, (WebUrlScheme{element::SharedString("assets"), handler}));
    Heard heard;
    app.handle(WebResourceRequest::make("app://x/y", "GET", heard.responder()).first);
    EXPECT_EQ(handled, std::vector<std::string>{"app://x/y"});
    EXPECT_EQ(*heard.answers, std::vector<std::string>{"text/html ok"});
    // A scheme without a handler drops the request, which answers with nothing.
    Heard dropped;
    WebUrlScheme{element::SharedString("none"), nullptr}.handle(
        WebResourceRequest::make("none://z", "GET", dropped.responder()).first);
    EXPECT_EQ(*dropped.answers, std::vector<std::string>{"none"});
}

}  // namespace
}  // namespace kiv_core::web_resource
