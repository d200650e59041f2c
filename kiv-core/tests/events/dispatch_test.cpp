// Dispatching platform events against small trees: which answer each gets, which listener runs,
// what the core consumes itself.

#include "kiv-core/tests/events/events_fixture.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/services.h"

namespace kiv_core::core::events_test {
namespace {

namespace amb = element::ambient::action;
using element::task::Action;
using element::task::Answer;

class Dispatch : public EventsTest {
protected:
    void SetUp() override {
        // 20 is a component host whose view made node 30.
        h.create(20);
        h.create(30);
        h.insert(1, 20);
        h.insert(20, 30);
        instance(20);
        c.owners[30] = 20;
        // The root's listeners belong to instance 1.
        instance(1);
    }
};

TEST_F(Dispatch, ListenersOfTheNodeRunInRegistrationOrderAndOnlyForTheirKind) {
    listen(20, 30, EventKind::Press, "first");
    listen(20, 30, EventKind::Focus, "focus");
    listen(20, 30, EventKind::Press, "second");
    EXPECT_TRUE(h.core.dispatch_event(30, EventKind::Press, {}));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    // No listener for the kind, or no owner of the node: the listeners do not take it.
    EXPECT_FALSE(h.core.dispatch_event(30, EventKind::Blur, {}));
    h.create(31);
    EXPECT_FALSE(h.core.dispatch_event(31, EventKind::Press, {}));
    EXPECT_TRUE(calls.empty());
}

// A view of many nodes keeps their listeners in one table: a node's listeners are found among
// thousands in registration order, after listeners came and went and after a node's listeners moved
// to another node.
TEST_F(Dispatch, ANodesListenersAreFoundAmongThousandsAsTheTableChanges) {
    for (uint32_t n = 100; n < 3100; ++n) {
        h.create(n);
        h.insert(30, n);
        c.owners[n] = 20;
        listen(20, n, EventKind::Layout, "layout " + std::to_string(n));
        listen(20, n, EventKind::Press, "press " + std::to_string(n));
    }
    const auto heard = [&](uint32_t node, EventKind kind) {
        calls.clear();
        h.core.dispatch_event(node, kind, {});
        return calls;
    };
    using Calls = std::vector<std::string>;
    EXPECT_EQ(heard(2000, EventKind::Press), Calls{"press 2000"});
    EXPECT_EQ(heard(100, EventKind::Layout), Calls{"layout 100"});
    // A node rendered again: its listeners leave and new ones come, found where they now stand.
    c.instance(20)->listeners.erase_if([](const auto& e) { return std::get<0>(e) == 2000; });
    EXPECT_TRUE(heard(2000, EventKind::Press).empty());
    listen(20, 2000, EventKind::Press, "again");
    listen(20, 2000, EventKind::Press, "and again");
    EXPECT_EQ(heard(2000, EventKind::Press), (Calls{"again", "and again"}));
    EXPECT_EQ(heard(2001, EventKind::Press), Calls{"press 2001"});
    // Listeners added after a lookup are found too.
    listen(20, 100, EventKind::Layout, "late");
    EXPECT_EQ(heard(100, EventKind::Layout), (Calls{"layout 100", "late"}));
    // A node's listeners moved to another node keep their place in the order.
    c.instance(20)->listeners.renode(2500, 700);
    EXPECT_TRUE(heard(2500, EventKind::Press).empty());
    EXPECT_EQ(heard(700, EventKind::Press), (Calls{"press 700", "press 2500"}));
    c.instance(20)->listeners.clear();
    EXPECT_TRUE(heard(700, EventKind::Press).empty());
    listen(20, 700, EventKind::Press, "fresh");
    EXPECT_EQ(heard(700, EventKind::Press), Calls{"fresh"});
}

TEST_F(Dispatch, AFailingListenerDoesNotStopTheOthers) {
    c.instance(20)->listeners.emplace_back(30, EventKind::Press,
                                           element::builder::Listener<EventPayload>::of_event(
                                               [](const EventPayload&) { throw std::runtime_error("boom"); }));
    listen(20, 30, EventKind::Press, "after");
    EXPECT_TRUE(h.core.dispatch_event(30, EventKind::Press, {}));
    EXPECT_EQ(calls, std::vector<std::string>{"after"});
}

TEST_F(Dispatch, AnInstanceWithoutALiveOwnerHearsNothing) {
    listen(20, 30, EventKind::Press, "press");
    c.instance(20)->row_owner.reset();
    EXPECT_FALSE(h.core.dispatch_event(30, EventKind::Press, {}));
    EXPECT_TRUE(calls.empty());
}

TEST_F(Dispatch, AComponentHostStandsForTheNodeItsViewWasPlacedAt) {
    // 40 hosts an instance whose view is itself a component placed at 50.
    h.create(40);
    h.create(50);
    instance(40).nested = 50;
    instance(50);
    listen(50, 50, EventKind::Press, "placed");
    listen(40, 40, EventKind::Press, "host");
    EXPECT_TRUE(h.core.dispatch_event(40, EventKind::Press, {}));
    EXPECT_EQ(calls, std::vector<std::string>{"placed"});
}

TEST_F(Dispatch, ActionsAListenerQueuesApplyBeforeTheNextListenerRuns) {
    c.instance(20)->listeners.emplace_back(30, EventKind::Press,
                                           element::builder::Listener<EventPayload>::of_event([this](const EventPayload&) {
                                               c.executor->act(Action::of(amb::NodeCommand{30, ops::command::Focus{}}));
                                           }));
    c.instance(20)->listeners.emplace_back(
        30, EventKind::Press, element::builder::Listener<EventPayload>::of_event([this](const EventPayload&) {
            calls.push_back(std::to_string(h.core.commands.size()));
        }));
    h.core.dispatch_event(30, EventKind::Press, {});
    EXPECT_EQ(calls, std::vector<std::string>{"1"});
}

TEST_F(Dispatch, ACancelledPressSwallowsThePressInsideItOnce) {
    listen(20, 30, EventKind::Press, "press");
    listen(20, 30, EventKind::PressUp, "up");
    h.core.cancel_press(20);
    EXPECT_TRUE(h.core.dispatch_event(30, EventKind::PressUp, {}));
    EXPECT_TRUE(h.core.dispatch_event(30, EventKind::Press, {}));
    EXPECT_TRUE(calls.empty());
    // The press ended the cancellation: the next one reaches the listener.
    EXPECT_TRUE(h.core.dispatch_event(30, EventKind::Press, {}));
    EXPECT_EQ(calls, std::vector<std::string>{"press"});
}

TEST_F(Dispatch, APressDownEndsACancellation) {
    listen(20, 30, EventKind::Press, "press");
    h.core.cancel_press(30);
    h.core.dispatch_event(30, EventKind::PressDown, {});
    EXPECT_TRUE(h.core.dispatch_event(30, EventKind::Press, {}));
    EXPECT_EQ(calls, std::vector<std::string>{"press"});
}

TEST_F(Dispatch, InsetsAreKeptPerNodeAndStillReachTheListeners) {
    listen(20, 30, EventKind::Insets, "insets");
    h.core.dispatch_event(30, EventKind::Insets, fields({{"top", PayloadValue::number(4)}, {"left", PayloadValue::number(2)}}));
    EXPECT_EQ(ev.insets.at(30), (std::array<float, 4>{4, 0, 0, 2}));
    h.core.dispatch_event(30, EventKind::Insets, number(7));
    EXPECT_EQ(ev.insets.at(30), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(calls, (std::vector<std::string>{"insets", "insets"}));
}

// --- key commands ---

struct KeyCase {
    double id;
    bool consumed;
    std::vector<std::string> calls;
};

TEST_F(Dispatch, KeyCommandsGoToListenersViewShortcutsOrTheEscapeBinding) {
    listen(1, 1, EventKind::KeyCommand, "listener");
    uint32_t shortcut = 0;
    {
        auto keys = registries().keys->borrow();
        shortcut = keys->add(*keymap::Keystroke::parse_with("mod+k", false), keymap::When::Auto, false, false, "mod+k",
                             [this](std::string_view text) { calls.push_back("shortcut " + std::string(text)); },
                             std::nullopt);
    }
    ASSERT_EQ(shortcut, 2147483648u);
    const std::vector<KeyCase> cases = {
        {5, true, {"listener"}},
        {-3, true, {"listener"}},  // counts as command 0
        {4294967295.0, true, {}},  // the Escape binding
        {2147483648.0, true, {"shortcut mod+k"}},
        {2147483650.0, true, {}},  // a view shortcut that is gone: still consumed
    };
    for (const KeyCase& k : cases) {
        calls.clear();
        EXPECT_EQ(h.core.dispatch_event(1, EventKind::KeyCommand, number(k.id)), k.consumed) << k.id;
        EXPECT_EQ(calls, k.calls) << k.id;
    }
}

TEST_F(Dispatch, AFailingShortcutIsLoggedAndTheCommandStillConsumed) {
    {
        auto keys = registries().keys->borrow();
        keys->add(*keymap::Keystroke::parse_with("mod+j", false), keymap::When::Auto, false, false, "mod+j",
                  [](std::string_view) { throw std::runtime_error("bad key"); }, std::nullopt);
    }
    log::Capture capture;
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::KeyCommand, number(2147483648.0)));
    auto lines = capture.messages("js");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("a keyboard shortcut failed: ")) << lines[0];
}

// --- back presses ---

TEST_F(Dispatch, BackListenersRunNewestFirstUntilOneHandlesThePress) {
    {
        auto back = registries().back->borrow();
        back->add([this] {
            calls.push_back("older");
            return true;
        });
        back->add([this] {
            calls.push_back("newer");
            return false;
        });
    }
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::BackPress, {}));
    EXPECT_EQ(calls, (std::vector<std::string>{"newer", "older"}));
    EXPECT_TRUE(h.core.commands.empty());
}

TEST_F(Dispatch, AnUnhandledBackPressIsThePlatformsUnlessTheRootListens) {
    registries().back->borrow()->add([] { return false; });
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::BackPress, {}));
    EXPECT_EQ(command_names(), (std::vector<std::pair<uint32_t, std::string>>{{1, "Back"}}));

    h.core.commands.clear();
    listen(1, 1, EventKind::BackPress, "root");
    ASSERT_TRUE(h.apply(ops::op::Listen{1, EventKind::BackPress, true}));
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::BackPress, {}));
    EXPECT_EQ(calls, std::vector<std::string>{"root"});
    EXPECT_TRUE(h.core.commands.empty());
}

// --- menus ---

TEST_F(Dispatch, MenuIdsBelowTheViewRangeReachListenersAndViewItemsRunTheirHandler) {
    listen(1, 1, EventKind::Menu, "listener");
    registries().menus->borrow()->app_menu_items.emplace_back(
        2147483648u, std::make_shared<std::function<void()>>([this] { calls.push_back("item"); }));
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::Menu, fields({{"id", PayloadValue::number(5)}})));
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::Menu, fields({{"id", PayloadValue::number(2147483648.0)}})));
    EXPECT_EQ(calls, (std::vector<std::string>{"listener", "item"}));
}

// --- answers ---

TEST_F(Dispatch, ADialogAnswerGoesToItsRequestAndAnUnknownOneToTheListeners) {
    Answer<int32_t> first, second;
    h.core.apply_action(Action::of(amb::Dialog{ops::Dialog{}, first}));
    h.core.apply_action(Action::of(amb::Dialog{ops::Dialog{}, second}));
    ASSERT_EQ(h.core.commands.size(), 2u);
    const auto* d0 = std::get_if<ops::command::Dialog>(&h.core.commands[0].second);
    const auto* d1 = std::get_if<ops::command::Dialog>(&h.core.commands[1].second);
    ASSERT_TRUE(d0 && d1);
    EXPECT_EQ(d1->dialog->id, d0->dialog->id + 1);

    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::Dialog,
                                      fields({{"id", PayloadValue::number(d1->dialog->id)}, {"index", PayloadValue::number(2)}})));
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::Dialog, fields({{"id", PayloadValue::number(d0->dialog->id)}})));
    element::task::Context cx;
    EXPECT_EQ(second.poll(cx), 2);
    EXPECT_EQ(first.poll(cx), -1);

    listen(1, 1, EventKind::Dialog, "listener");
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::Dialog, fields({{"id", PayloadValue::number(d0->dialog->id)}})));
    EXPECT_EQ(calls, std::vector<std::string>{"listener"});
}

TEST_F(Dispatch, ImageInfoAnswersRoundTheSizeOrNameTheError) {
    using Result = tl::expected<element::task::ImageSize, std::string>;
    std::vector<std::pair<std::vector<std::pair<const char*, PayloadValue>>, Result>> cases = {
        {{{"width", PayloadValue::number(10.5)}, {"height", PayloadValue::number(3)}}, element::task::ImageSize{11, 3}},
        {{{"width", PayloadValue::number(2.5)}, {"height", PayloadValue::number(-2.5)}}, element::task::ImageSize{3, -3}},
        {{{"width", PayloadValue::number(10)}}, tl::unexpected(std::string("no size"))},
        {{{"width", PayloadValue::number(1)}, {"height", PayloadValue::number(1)}, {"error", PayloadValue::text("bad")}},
         tl::unexpected(std::string("bad"))},
    };
    for (auto& [pairs, expected] : cases) {
        Answer<Result> answer;
        h.core.apply_action(Action::of(element::services::action::ImageSize{"a.png", answer}));
        const auto* info = std::get_if<ops::command::ImageInfo>(&h.core.commands.back().second);
        ASSERT_TRUE(info);
        ops::PayloadFields all{{"id", PayloadValue::number(info->id)}};
        for (auto& [name, value] : pairs) all.push_back({name, value});
        EXPECT_TRUE(h.core.dispatch_event(1, EventKind::ImageInfo, EventPayload::fields(all)));
        element::task::Context cx;
        EXPECT_EQ(answer.poll(cx), opt(expected));
    }
}

TEST_F(Dispatch, HostRepliesNeedAWholeIdAndAFailedCallGetsTheDefaultError) {
    using Result = tl::expected<element::Json, element::system::JsError>;
    Answer<Result> answer;
    h.core.apply_action(Action::of(element::services::action::HostCall{"ask", element::Json::object(), answer}));
    const auto* call = std::get_if<ops::command::HostCall>(&h.core.commands.back().second);
    ASSERT_TRUE(call);

    const log::Level was = log::max_level();
    log::set_max_level(log::Level::Debug);
    log::Capture capture;
    for (element::Json id : {element::Json(0), element::Json(1.5)})
        EXPECT_TRUE(h.core.dispatch_event(1, EventKind::Host,
                                          EventPayload::json({{"type", "reply"}, {"id", id}, {"ok", true}})));
    auto lines = capture.messages("js");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("kiv/host: dropped a reply without a call's id: ")) << lines[0];

    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::Host,
                                      EventPayload::json({{"type", "reply"}, {"id", call->id}, {"ok", false}})));
    element::task::Context cx;
    auto got = answer.poll(cx);
    ASSERT_TRUE(got && !got->has_value());
    EXPECT_EQ(got->error().message(), "kiv/host: the call failed");

    // Another answer for the same call finds nobody waiting.
    capture.clear();
    h.core.dispatch_event(1, EventKind::Host, EventPayload::json({{"type", "reply"}, {"id", call->id}, {"ok", true}}));
    EXPECT_EQ(capture.messages("js"),
              std::vector<std::string>{fmt::format("kiv/host: dropped the answer to call {}, which no longer waits", call->id)});
    log::set_max_level(was);

    // Other JSON reaches the listeners.
    listen(1, 1, EventKind::Host, "listener");
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::Host, EventPayload::json({{"type", "event"}})));
    EXPECT_EQ(calls, std::vector<std::string>{"listener"});
}

TEST_F(Dispatch, AnswersForOtherNodesThanTheRootGoToTheListeners) {
    listen(20, 30, EventKind::Clipboard, "clipboard");
    EXPECT_TRUE(h.core.dispatch_event(30, EventKind::Clipboard, fields({{"id", PayloadValue::number(0)}})));
    EXPECT_EQ(calls, std::vector<std::string>{"clipboard"});
}

TEST_F(Dispatch, OpenUrlAnswersGoToTheirRequest) {
    Answer<bool> answer;
    h.core.apply_action(Action::of(element::services::action::OpenUrl{"https://example.com/", answer}));
    ASSERT_EQ(ev.url_opens.size(), 1u);
    uint32_t id = ev.url_opens[0].first;
    h.core.open_url_on_platform(id, "https://example.com/");
    h.core.open_url_on_platform(id + 1, "https://elsewhere.example/");  // not pending: no command
    EXPECT_EQ(command_names(), (std::vector<std::pair<uint32_t, std::string>>{{1, "OpenUrl"}}));
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::OpenUrl,
                                      fields({{"id", PayloadValue::number(id)}, {"opened", PayloadValue::boolean(true)}})));
    element::task::Context cx;
    EXPECT_EQ(answer.poll(cx), true);
}

TEST_F(Dispatch, NotificationPressesQueueUntilAWaitTakesThem) {
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::Notification, fields({{"pressed", PayloadValue::text("n1")}})));
    Answer<element::ambient::Superseded<std::string>> answer;
    h.core.apply_action(Action::of(amb::NextNotificationPress{answer}));
    element::task::Context cx;
    EXPECT_EQ(answer.poll(cx), opt(element::ambient::Superseded<std::string>("n1")));

    Answer<notifications::NotificationPermission> permission;
    h.core.apply_action(Action::of(amb::NotificationPermission{permission}));
    const auto* command = std::get_if<ops::command::Notification>(&h.core.commands.back().second);
    ASSERT_TRUE(command);
    const auto* asked = std::get_if<notifications::NotificationCommand::Permission>(&command->command->kind);
    ASSERT_TRUE(asked);
    h.core.dispatch_event(1, EventKind::Notification,
                          fields({{"permission", PayloadValue::text("maybe")}, {"id", PayloadValue::number(asked->request)}}));
    EXPECT_EQ(permission.poll(cx), notifications::NotificationPermission::Unavailable);
}

TEST_F(Dispatch, TheSeventeenthUnclaimedSecondInstanceDropsTheFirst) {
    for (int i = 0; i < 17; ++i)
        EXPECT_TRUE(h.core.dispatch_event(
            1, EventKind::SecondInstance,
            EventPayload::json({{"args", {std::to_string(i)}}, {"cwd", "/"}})));
    ASSERT_EQ(ev.second_instances.items.size(), 16u);
    EXPECT_EQ(ev.second_instances.items.front()->args, std::vector<std::string>{"1"});
    // A payload that is no second launch reaches the listeners.
    listen(1, 1, EventKind::SecondInstance, "listener");
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::SecondInstance, fields({})));
    EXPECT_EQ(calls, std::vector<std::string>{"listener"});
}

TEST_F(Dispatch, AnUnknownUrlChangeReasonIsOnlyRecorded) {
    h.core.set_url_schemes({"kiv"});
    Answer<element::ambient::Superseded<std::shared_ptr<const url_scheme::AppUrlChange>>> change;
    h.core.apply_action(Action::of(amb::NextAppUrlChange{change}));
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::UrlScheme,
                                      fields({{"url", PayloadValue::text("kiv://a")}, {"change", PayloadValue::text("reload")}})));
    EXPECT_EQ(ev.app_url->url, "kiv://a");
    element::task::Context cx;
    EXPECT_FALSE(change.poll(cx).has_value());
    EXPECT_TRUE(h.core.dispatch_event(1, EventKind::UrlScheme,
                                      fields({{"url", PayloadValue::text("kiv://b")}, {"change", PayloadValue::text("back")}})));
    auto got = change.poll(cx);
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ((**got)->url, "kiv://b");
    EXPECT_EQ((**got)->kind, uint8_t(url_scheme::AppUrlChangeReason::Back));
}

TEST_F(Dispatch, WebEvaluationAnswersNeedTheSameNodeAndAWholeId) {
    h.create(60, ops::Tag::WebView);
    std::vector<std::string> results;
    auto deliver = [&](tl::expected<element::Json, element::system::JsError> r) {
        results.push_back(r ? r->dump() : r.error().message());
    };
    h.core.start_web_evaluation(60, "1+1", time::Duration::from_millis(1000), deliver, nullptr);
    h.core.start_web_evaluation(60, "2+2", time::Duration::from_millis(1000), deliver, nullptr);
    EXPECT_TRUE(h.core.dispatch_event(61, EventKind::WebEvaluation, fields({{"id", PayloadValue::number(1)}})));
    EXPECT_TRUE(h.core.dispatch_event(60, EventKind::WebEvaluation, fields({{"id", PayloadValue::number(1.5)}})));
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(h.core.dispatch_event(60, EventKind::WebEvaluation,
                                      fields({{"id", PayloadValue::number(1)}, {"data", PayloadValue::text("{\"status\":\"ok\",\"value\":2}")}})));
    EXPECT_TRUE(h.core.dispatch_event(60, EventKind::WebEvaluation, fields({{"id", PayloadValue::number(2)}})));
    EXPECT_EQ(results, (std::vector<std::string>{"2", "the web view answered no result"}));
}

// The page answers an envelope: the script's call settles with its value, or fails with the error
// the page reports, never with the envelope itself.
TEST_F(Dispatch, AWebEvaluationSettlesWithTheAnswersValueOrItsError) {
    h.create(60, ops::Tag::WebView);
    std::vector<std::string> results;
    auto deliver = [&](tl::expected<element::Json, element::system::JsError> r) {
        if (r) return results.push_back(r->dump());
        std::string code;
        if (const auto* f = r.error().fields())
            for (const auto& [name, value] : f->fields)
                if (name == "code" && value.is_string()) code = value.get<std::string>();
        results.push_back("error " + code + ": " + r.error().message());
    };
    const char* answers[] = {
        R"({"status":"ok","value":{"a":[1,"x"]}})",
        R"({"status":"error","code":"ERR_KIV_WEBVIEW_SCRIPT","message":"boom"})",
        "2",
    };
    uint32_t id = 0;
    for (const char* answer : answers) {
        h.core.start_web_evaluation(60, "x", time::Duration::from_millis(1000), deliver, nullptr);
        ++id;
        EXPECT_TRUE(h.core.dispatch_event(60, EventKind::WebEvaluation,
                                          fields({{"id", PayloadValue::number(id)}, {"data", PayloadValue::text(answer)}})));
    }
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], R"({"a":[1,"x"]})");
    EXPECT_EQ(results[1], "error ERR_KIV_WEBVIEW_SCRIPT: boom");
    EXPECT_TRUE(results[2].starts_with("error ")) << results[2];
}

}  // namespace
}  // namespace kiv_core::core::events_test
