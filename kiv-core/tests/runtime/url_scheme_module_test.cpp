// The `UrlScheme` module through the engine: links opened with the application reach the "open"
// listeners or wait for one, changes of the app URL reach the "change" listeners there are, and
// "setUrl" checks the address, answers it at once and asks the engine for a history entry.

#include "kiv-core/core/events/events.h"
#include "kiv-core/log/log.h"
#include "kiv-core/runtime/url_scheme/url_scheme.h"
#include "kiv-core/tests/runtime/module_stage.h"

#include <gtest/gtest.h>

namespace kiv_core::runtime::url_scheme {
namespace {

using element::Json;
using testing::ModuleStage;
using Lines = std::vector<std::string>;

class UrlSchemeModule : public ModuleStage {
public:
    UrlSchemeModule() {
        ev.features.web = true;
        h.core.set_url_schemes({"myapp"});
    }
    std::string call_of(std::string_view function, std::vector<Json> args = {}) {
        return call(UrlScheme::FUNCTIONS, function, std::move(args)).state();
    }
    // A link opened with the application, or a change of the page address with its reason.
    void opened(const std::string& url) {
        h.core.url_scheme(url, false, false, 255);
        settle();
    }
    void changed(const std::string& url, kiv_core::url_scheme::AppUrlChangeReason reason) {
        h.core.url_scheme(url, false, false, uint8_t(reason));
        settle();
    }
    // The history entries the engine asked the platform for.
    Lines history() const {
        Lines out;
        for (const auto& [node, command] : h.core.commands) {
            const auto& variant = static_cast<const ops::CommandVariant&>(command);
            if (auto* set = std::get_if<ops::command::SetAppUrl>(&variant)) out.push_back("replace " + set->url);
            if (auto* push = std::get_if<ops::command::PushAppUrl>(&variant)) out.push_back("push " + push->url);
        }
        return out;
    }
};

TEST_F(UrlSchemeModule, LinksReachEveryOpenListenerOrWaitForTheFirst) {
    opened("myapp://one");
    opened("myapp://two");
    EXPECT_TRUE(call_of("on", {Json("open"), Json("fn:first")}).starts_with("= "));
    EXPECT_EQ(*called, (Lines{R"(first({"url":"myapp://one"}))", R"(first({"url":"myapp://two"}))"}));
    // A later listener hears only later links, after the earlier one.
    call_of("on", {Json("open"), Json("fn:second")});
    called->clear();
    opened("myapp://three");
    EXPECT_EQ(*called, (Lines{R"(first({"url":"myapp://three"}))", R"(second({"url":"myapp://three"}))"}));
    EXPECT_EQ(call_of("url"), R"(= "myapp://three")");

    // With the listeners gone the running task holds the newest 16 for the next one.
    locals.get<Links>()->close();
    called->clear();
    for (int i = 0; i < 20; ++i) opened(fmt::format("myapp://held/{}", i));
    EXPECT_TRUE(called->empty());
    call_of("on", {Json("open"), Json("fn:late")});
    ASSERT_EQ(called->size(), 16u);
    EXPECT_EQ(called->front(), R"(late({"url":"myapp://held/4"}))");
    EXPECT_EQ(called->back(), R"(late({"url":"myapp://held/19"}))");
}

TEST_F(UrlSchemeModule, RefusedLinksNeverReachTheScript) {
    kiv_core::log::Capture logs;
    call_of("on", {Json("open"), Json("fn:open")});
    for (const char* link : {"elsewhere://x", "myapp://a b", "myapp://x/\x01"}) opened(link);
    EXPECT_TRUE(called->empty());
    EXPECT_EQ(call_of("url"), "= null");
    EXPECT_EQ(logs.messages("kiv_core::core::components"),
              (Lines{"link dropped: `elsewhere:` is not a scheme the app claims (kiv.json `schemes`)",
                     "link dropped: a link has no whitespace or control characters",
                     "link dropped: a link has no whitespace or control characters"}));
}

TEST_F(UrlSchemeModule, ChangesReachTheChangeListenersThereAre) {
    using Reason = kiv_core::url_scheme::AppUrlChangeReason;
    // Before any change listener a change is not kept, but the app URL is.
    changed("myapp://before", Reason::Back);
    EXPECT_EQ(call_of("url"), R"(= "myapp://before")");
    call_of("on", {Json("change"), Json("fn:change")});
    EXPECT_TRUE(called->empty());
    changed("myapp://back", Reason::Back);
    changed("myapp://forward", Reason::Forward);
    changed("myapp://typed", Reason::Address);
    EXPECT_EQ(*called, (Lines{R"(change({"url":"myapp://back","reason":"back"}))",
                              R"(change({"url":"myapp://forward","reason":"forward"}))",
                              R"(change({"url":"myapp://typed","reason":"address"}))"}));
}

TEST_F(UrlSchemeModule, SetUrlAnswersAtOnceAndAsksForAHistoryEntry) {
    struct Row {
        std::vector<Json> args;
        std::string entry;
    } rows[] = {
        {{Json("https://app.example/a")}, "replace https://app.example/a"},
        {{Json("https://app.example/b"), Json()}, "replace https://app.example/b"},
        {{Json("https://app.example/c"), Json::object()}, "replace https://app.example/c"},
        {{Json("https://app.example/d"), Json{{"history", "replace"}}}, "replace https://app.example/d"},
        {{Json("https://app.example/e"), Json{{"history", "push"}}}, "push https://app.example/e"},
    };
    Lines expected;
    for (const Row& row : rows) {
        const std::string url = row.args[0].get<std::string>();
        h.core.commands.clear();
        auto made = call(UrlScheme::FUNCTIONS, "setUrl", row.args);
        EXPECT_EQ(made.state(), "= undefined") << url;
        EXPECT_EQ(call_of("url"), fmt::format(R"(= "{}")", url));
        EXPECT_EQ(history(), Lines{row.entry});
    }
}

TEST_F(UrlSchemeModule, AnotherOriginThanThePagesIsNotRecorded) {
    kiv_core::log::Capture logs;
    ev.app_url->page_base = "https://app.example/base/";
    EXPECT_EQ(call_of("setUrl", {Json("https://other.example/x")}), "= undefined");
    EXPECT_EQ(call_of("url"), R"(= "https://other.example/x")");
    EXPECT_EQ(history(), Lines{});
    EXPECT_EQ(logs.messages("js"), Lines{"set_app_url: https://other.example/x is not of the page's origin"});
    // The default port written out is the same origin.
    EXPECT_EQ(call_of("setUrl", {Json("https://app.example:443/y")}), "= undefined");
    EXPECT_EQ(history(), Lines{"replace https://app.example:443/y"});
}

TEST_F(UrlSchemeModule, RefusalsAtTheCall) {
    struct Row {
        const char* function;
        std::vector<Json> args;
        std::string result;
    } rows[] = {
        {"on", {Json("click"), Json("fn:x")},
         R"(thrown TypeError: UrlScheme.on: `event`: expected one of "open" | "change", got "click")"},
        {"on", {Json("open"), Json(3)}, "thrown TypeError: UrlScheme.on: `listener`: expected a function, got 3"},
        {"setUrl", {Json(5)}, "thrown TypeError: UrlScheme.setUrl: `url`: expected a string, got 5"},
        {"setUrl", {Json("myapp://x"), Json("push")},
         R"(thrown TypeError: UrlScheme.setUrl: `options`: expected an object, got "push")"},
        {"setUrl", {Json("myapp://x"), Json{{"history", "back"}}},
         R"(thrown TypeError: UrlScheme.setUrl: `options`: `history`: expected one of "replace" | "push", got "back")"},
        {"setUrl", {Json("myapp://a b")}, "thrown Error: an address has no whitespace or control characters"},
        {"setUrl", {Json(std::string(16'385, 'a'))},
         "thrown Error: an address has at most 16384 bytes (this one has 16385)"},
    };
    for (const Row& row : rows) EXPECT_EQ(call_of(row.function, row.args), row.result) << row.function;
    // Nothing refused changed the app URL or asked the engine for anything.
    EXPECT_EQ(call_of("url"), "= null");
    EXPECT_EQ(history(), Lines{});
}

}  // namespace
}  // namespace kiv_core::runtime::url_scheme
