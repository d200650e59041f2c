#include "kiv-core/element/listeners.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/services.h"
#include "kiv-core/fatal.h"

#include <gtest/gtest.h>

namespace kiv_core::element {
namespace {

using services::FetchFailure;
using services::HttpResponse;
using task::Async;
using task::Executor;
using task::Unit;

HttpResponse response(uint16_t status, std::string body = "") {
    HttpResponse r;
    r.head.status = status;
    r.body.assign(body.begin(), body.end());
    return r;
}

TEST(Services, OkMeansStatusTwoHundredToTwoNinetyNine) {
    struct Case {
        uint16_t status;
        bool ok;
    };
    for (Case c : {Case{0, false}, Case{199, false}, Case{200, true}, Case{299, true}, Case{300, false},
                   Case{404, false}, Case{500, false}})
        EXPECT_EQ(response(c.status).ok(), c.ok) << c.status;
}

TEST(Services, TextReplacesEachIllFormedSubpartWithOneReplacementCharacter) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"abc\xFF" "def", "abc\xEF\xBF\xBD" "def"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                          // truncated three-byte sequence: one subpart
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
        {"\xF0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong start: each byte alone
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // A leading ASCII run is taken eight bytes at a time: what follows it, whether the run ends
        // at a word's end, inside a word or in the bytes after the last whole word, is still read.
        {"0123456789abcdef", "0123456789abcdef"},
        {"01234567\xFF", "01234567\xEF\xBF\xBD"},
        {"0123\xC3\xA9" "4567890", "0123\xC3\xA9" "4567890"},
        {"0123456789\xE2\x82", "0123456789\xEF\xBF\xBD"},
        {"01234567" "89abcdef" "\xF0\x9F\x98\x80" "tail\xFF", "01234567" "89abcdef" "\xF0\x9F\x98\x80" "tail\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(response(200, c.bytes).text(), c.text);
}

class FetchTest : public ::testing::Test {
protected:
    std::shared_ptr<Executor> ex = Executor::create();
    void run() {
        while (ex->poll_ready()) {
        }
    }
};

TEST_F(FetchTest, AnErrorStatusCompletesTheFetchWithThatResponse) {
    auto [fetch, action] = services::fetch(platform::HttpRequest::from("https://example.org/feed"));
    auto* body = action.as<services::action::Fetch>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->request->method, "GET");
    EXPECT_EQ(body->request->url, "https://example.org/feed");
    std::optional<tl::expected<HttpResponse, std::string>> got;
    ex->spawn(0, [](services::Fetch f, auto& out) -> Async<Unit> { out = co_await f; }(std::move(fetch), got).boxed());
    run();
    EXPECT_FALSE(got.has_value());
    body->answer.deliver(response(404, "missing"));
    run();
    ASSERT_TRUE(got && got->has_value());
    EXPECT_FALSE((*got)->ok());
    EXPECT_EQ((*got)->text(), "missing");
}

TEST_F(FetchTest, RefusalGivesItsMessageOrWithDetailedTheRefusedUrl) {
    for (bool detailed : {false, true}) {
        auto [fetch, action] = services::fetch(platform::HttpRequest::from("http://blocked.example"));
        auto answer = action.as<services::action::Fetch>()->answer;
        std::string message;
        std::string url;
        if (detailed) {
            ex->spawn(0, [](task::Async<services::FetchResult> d, std::string& m, std::string& u) -> Async<Unit> {
                          auto r = co_await d;
                          auto& refused = std::get<FetchFailure::Refused>(r.error().kind);
                          m = refused.message;
                          u = refused.url;
                      }(std::move(fetch).detailed(), message, url)
                              .boxed());
        } else {
            ex->spawn(0, [](services::Fetch f, std::string& m) -> Async<Unit> {
                          m = (co_await f).error();
                      }(std::move(fetch), message)
                              .boxed());
        }
        run();
        answer.deliver(tl::make_unexpected(FetchFailure{FetchFailure::Refused{"network is not granted", "http://blocked.example"}}));
        run();
        EXPECT_EQ(message, "network is not granted");
        EXPECT_EQ(url, detailed ? "http://blocked.example" : "");
    }
}

TEST_F(FetchTest, ARequestThatIsNeverQueuedNeverCompletes) {
    bool done = false;
    {
        auto [fetch, action] = services::fetch(platform::HttpRequest::from("https://a"));
        ex->spawn(0, [](services::Fetch f, bool& d) -> Async<Unit> {
                      co_await f;
                      d = true;
                  }(std::move(fetch), done)
                          .boxed());
    }
    run();
    EXPECT_FALSE(done);
    EXPECT_EQ(ex->task_count(), 1u);
}

TEST(Services, EveryRequestMakesItsOwnActionAndAnswer) {
    auto a = services::image_size("a.png");
    auto b = services::prefetch("a.png");
    auto* ia = a.action.as<services::action::ImageSize>();
    auto* ib = b.action.as<services::action::ImageSize>();
    ASSERT_TRUE(ia && ib);
    EXPECT_NE(ia->answer.cell(), ib->answer.cell());
    EXPECT_EQ(ia->answer.cell(), a.handle.cell());
    EXPECT_EQ(a.handle.holders(), 2);
    EXPECT_NE(services::open_url("https://x").action.as<services::action::OpenUrl>(), nullptr);
    EXPECT_NE(services::register_font({1, 2}).action.as<services::action::RegisterFont>(), nullptr);
    EXPECT_NE(services::pick_files({}).action.as<services::action::PickFiles>(), nullptr);
    EXPECT_EQ(services::host_call("ping", Json::array()).action.as<services::action::HostCall>()->name, "ping");
}

// --- registries ---

TEST(Registries, NewestBackListenerFirstAndChangedOnlyAtTheEdges) {
    Registries r;
    std::vector<std::string> calls;
    uint64_t first = r.back->borrow()->add([&] { return calls.push_back("old"), true; });
    EXPECT_TRUE(r.back->borrow()->changed);
    r.back->borrow()->changed = false;
    std::optional<back::BackSubscription> newer;
    newer.emplace(r.back, r.back->borrow()->add([&] { return calls.push_back("new"), true; }));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(newer->id(), 2u);
    EXPECT_FALSE(r.back->borrow()->changed);
    auto dispatch = [&] {
        auto listeners = r.back->borrow()->newest_first();
        for (auto& l : listeners)
            if ((*l)()) break;
    };
    dispatch();
    EXPECT_EQ(calls, (std::vector<std::string>{"new"}));
    newer.reset();
    dispatch();
    EXPECT_EQ(calls, (std::vector<std::string>{"new", "old"}));
    back::BackSubscription old(r.back, first);
}

TEST(Registries, DroppingTheLastBackSubscriptionSetsChanged) {
    Registries r;
    { back::BackSubscription s(r.back, r.back->borrow()->add([] { return false; })); r.back->borrow()->changed = false; }
    EXPECT_TRUE(r.back->borrow()->changed);
    EXPECT_TRUE(r.back->borrow()->listeners.empty());
}

TEST(Registries, SubscriptionsOutlivingTheirRegistryDoNothing) {
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<void> registry;
    std::optional<quit::QuitSubscription> s;
    {
        Registries r;
        registry = r.quit;
        s.emplace(r.quit, r.quit->borrow()->add(std::make_shared<std::function<task::BoxFuture<task::Unit>()>>(
                              [captured] { return task::BoxFuture<task::Unit>(); })));
        EXPECT_EQ(captured.use_count(), 2);
    }
    // The subscription keeps neither the registry nor its listener alive, and dropping it later
    // finds nothing to remove.
    EXPECT_TRUE(registry.expired());
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_NO_THROW(s.reset());
}

TEST(Registries, AListenerMayRemoveItselfWhileRunning) {
    Registries r;
    std::optional<back::BackSubscription> sub;
    sub.emplace(r.back, r.back->borrow()->add([&] {
        sub.reset();
        return true;
    }));
    for (auto& l : r.back->borrow()->newest_first()) EXPECT_TRUE(l != nullptr);
    auto listeners = r.back->borrow()->newest_first();
    (*listeners[0])();
    EXPECT_TRUE(r.back->borrow()->listeners.empty());
}

TEST(Registries, WatchIdsStartAtZeroAndAreSharedByTheThreeKinds) {
    watch::Watches w;
    auto [order, dirty] = w.add_order([] { return std::vector<element_ref::ElementRef>(); }, [](const auto&) {});
    EXPECT_EQ(order, 0u);
    EXPECT_TRUE(*dirty);
    EXPECT_TRUE(w.orders_dirty());
    EXPECT_EQ(w.add_focus([] { return std::optional<uint32_t>(); }, [](bool) {}), 1u);
    EXPECT_TRUE(w.focus_unresolved());
    *dirty = false;
    EXPECT_FALSE(w.orders_dirty());
    EXPECT_TRUE(w.remove_order(order).has_value());
    EXPECT_FALSE(w.remove_order(order).has_value());
}

TEST(Registries, AutoWhileEditingFollowsTheKey) {
    using keymap::KeyKind;
    auto chord = [](char32_t c, bool platform) {
        keymap::Keystroke k;
        k.key = {KeyKind::Char, c, 0};
        k.modifiers.platform = platform;
        return k;
    };
    keymap::Keystroke escape;
    escape.key.kind = KeyKind::Escape;
    keymap::Keystroke f5;
    f5.key = {KeyKind::F, 0, 5};
    struct Case {
        keymap::Keystroke k;
        bool expected;
    };
    for (auto c : {Case{chord(U'k', true), true}, Case{chord(U'c', true), false}, Case{escape, false}, Case{f5, true},
                   Case{chord(U'k', false), false}})
        EXPECT_EQ(keymap::while_editing(keymap::When::Auto, c.k), c.expected);
}

TEST(Registries, ViewKeyIdsCarryTheTopBitAndNeverReachTheEscapeBinding) {
    keys::ViewKeys keys;
    const uint32_t first = keys.add({}, keymap::When::Auto, false, false, "mod+k", [](std::string_view) {}, std::nullopt);
    EXPECT_EQ(first, 0x80000000u);
    EXPECT_TRUE(keys.changed);
    keys.next_id = 0x7FFFFFFE;
    EXPECT_EQ(keys.add({}, keymap::When::Auto, false, false, "x", [](std::string_view) {}, std::nullopt), 0xFFFFFFFEu);
    EXPECT_THROW(keys.add({}, keymap::When::Auto, false, false, "y", [](std::string_view) {}, std::nullopt), Fatal);
    EXPECT_EQ(keys.keys.size(), 2u);
}

TEST(Registries, KeysOfAnUnplacedWindowAreLeftOutAndMarkTheSetUnresolved) {
    reactive::Runtime rt;
    reactive::Entered e = rt.enter();
    auto ref = element_ref::ElementRef(reactive::Kept<element_ref::Target>::make(element_ref::Target{}));
    keys::ViewKeys keys;
    keys.add({}, keymap::When::Always, false, false, "a", [](std::string_view) {}, std::nullopt);
    const uint32_t in_window = keys.add({}, keymap::When::Always, false, false, "b", [](std::string_view) {}, ref);
    auto b = keys.bindings();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].window, 1u);
    EXPECT_TRUE(keys.unresolved);
    ref.place(42);
    b = keys.bindings();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].window, 42u);
    EXPECT_EQ(b[1].command, in_window);
    EXPECT_FALSE(keys.unresolved);
    auto handler = keys.handler(in_window);
    ASSERT_TRUE(handler);
    EXPECT_EQ(*handler->first, "b");
}

TEST(Registries, MenuHandlersAreFoundInListOrderAndGlobalsSettleTheirAnswer) {
    menus::ViewMenus m;
    int which = 0;
    m.popup_items.emplace_back(0x80000005, std::make_shared<std::function<void()>>([&] { which = 1; }));
    m.globals.push_back(menus::Global{std::make_shared<std::function<void()>>([&] { which = 2; }), nullptr, 0x80000005, {}});
    (*m.handler(0x80000005))();
    EXPECT_EQ(which, 1);
    EXPECT_EQ(m.handler(0x80000006), nullptr);

    auto pending = std::make_shared<task::Output<bool>>();
    m.globals.push_back(menus::Global{nullptr, pending, 0x80000009, {}});
    m.registered(0x80000009, false);
    task::Context cx;
    EXPECT_EQ(pending->poll(cx), false);
    EXPECT_EQ(m.globals.size(), 1u);
    auto kept = std::make_shared<task::Output<bool>>();
    m.globals.back().pending = kept;
    m.registered(0x80000005, true);
    EXPECT_EQ(kept->poll(cx), true);
    EXPECT_EQ(m.globals.size(), 1u);
    m.registered(0x8000FFFF, true);

    auto popup = std::make_shared<task::Output<bool>>();
    m.pending_popup = popup;
    m.settle_popup();
    EXPECT_EQ(popup->poll(cx), true);
    EXPECT_EQ(m.pending_popup, nullptr);
}

TEST(Registries, PendingQuitGuardCountsRunningWork) {
    quit::PendingQuits count = std::make_shared<uint32_t>(0);
    {
        quit::Pending a(count);
        quit::Pending b(count);
        EXPECT_EQ(*count, 2u);
    }
    EXPECT_EQ(*count, 0u);
}

TEST(Registries, BorrowingARegistryTwiceIsABrokenInvariant) {
    Registries r;
    auto outer = r.back->borrow();
    EXPECT_THROW(r.back->borrow(), Fatal);
}

}  // namespace
}  // namespace kiv_core::element
