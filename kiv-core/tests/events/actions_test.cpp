// Applying the component world's actions: the queue, the grants and access rules the requests
// follow, request numbers that never land on a live request, and waits a newer wait supersedes.
// (What each kind does: actions_kinds_test.cpp; sound and speech: actions_media_test.cpp; fetches,
// quitting, web evaluation and animations: actions_answers_test.cpp.)

#include "kiv-core/tests/events/events_fixture.h"

#include "kiv-core/core/actions/actions.h"
#include "kiv-core/core/actions/call_settle.h"
#include "kiv-core/ops/evaluate_reply.h"
#include "kiv-core/core/round/measure.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/module_actions.h"
#include "kiv-core/element/services.h"
#include "kiv-core/element/speech.h"
#include "kiv-core/element/system.h"
#include "kiv-core/open_url/open_url.h"

#include <functional>

namespace kiv_core::core::events_test {
namespace {

namespace amb = element::ambient::action;
namespace svc = element::services::action;
using element::ambient::Superseded;
using element::task::Action;
using element::task::Answer;

TEST_F(Actions, TheQueueAppliesInOrderAndActionsQueuedMeanwhileWaitForTheNextCall) {
    c.executor->act(Action::of(amb::Dialog{ops::Dialog{}, {}}));
    c.executor->act(Action::of(amb::NodeCommand{1, ops::command::Blur{}}));
    h.core.apply_actions();
    EXPECT_EQ(command_names(), (std::vector<std::pair<uint32_t, std::string>>{{1, "Dialog"}, {1, "Blur"}}));
}

TEST_F(Actions, AResultNobodyAwaitsIsDroppedAndOnlyItsFailureLogged) {
    log::Capture capture;
    h.core.apply_action(Action::of(actions::Settle{0, element::Json(1)}));
    h.core.apply_action(Action::of(actions::Settle{0, tl::unexpected(element::system::JsError::error("nope"))}));
    EXPECT_TRUE(h.settled_calls().empty());
    EXPECT_EQ(capture.messages("js"), std::vector<std::string>{"a call into native code failed: nope"});
}

TEST_F(Actions, TheTerminalDecodesNoImages) {
    ev.features.terminal = true;
    Answer<tl::expected<element::task::ImageSize, std::string>> answer;
    h.core.apply_action(Action::of(svc::ImageSize{"a.png", answer}));
    EXPECT_EQ(take(answer), (opt<tl::expected<element::task::ImageSize, std::string>>(tl::unexpected(std::string("a terminal decodes no images")))));
    EXPECT_TRUE(h.core.commands.empty());
}

TEST_F(Actions, OpenUrlChecksTheUrlThenTheGrantReportingEachDenialOnce) {
    log::Capture capture;
    // The engine's check is the one every opener uses: whatever reached it is checked again.
    for (const char* url : {"not a url", "JavaScript:alert(1)", "https:///"}) {
        Answer<bool> bad;
        h.core.apply_action(Action::of(svc::OpenUrl{url, bad}));
        EXPECT_EQ(take(bad), false) << url;
    }
    EXPECT_EQ(capture.messages("js"), (std::vector<std::string>{
                                          "openUrl: a URL has no whitespace or control characters",
                                          "openUrl: `javascript:` URLs are not opened",
                                          "openUrl: not a URL: it has no host (https:///)",
                                      }));
    EXPECT_TRUE(h.core.denials.empty());

    ev.grants.open_url = [](std::string_view) { return false; };
    for (int i = 0; i < 3; ++i) {
        Answer<bool> refused;
        h.core.apply_action(Action::of(svc::OpenUrl{"https://example.com/", refused}));
        EXPECT_EQ(take(refused), false);
    }
    EXPECT_EQ(h.core.denials, std::set<std::string>{open_url::not_granted("https://example.com/").message()});
    EXPECT_TRUE(ev.url_opens.empty());
}

TEST_F(Actions, OpenUrlAsksTheApplicationsAccessRulesForTheScheme) {
    access::Capabilities mail;
    mail.open_url = std::vector<std::string>{"mailto"};
    h.core.set_access(std::make_shared<const access::Access>(mail, std::nullopt));
    Answer<bool> web, letter;
    h.core.apply_action(Action::of(svc::OpenUrl{"https://example.com/", web}));
    h.core.apply_action(Action::of(svc::OpenUrl{"mailto:a@example.com", letter}));
    EXPECT_EQ(take(web), false);
    EXPECT_EQ(h.core.denials, std::set<std::string>{open_url::not_granted("https://example.com/").message()});
    ASSERT_EQ(ev.url_opens.size(), 1u);
    EXPECT_EQ(ev.url_opens[0].second, "mailto:a@example.com");
}

TEST_F(Actions, PickingWithoutThePickerGrantAnswersNothingAndReportsTheDenial) {
    h.core.set_access(std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt));
    Answer<std::vector<picker::PickedFile>> answer;
    h.core.apply_action(Action::of(svc::PickFiles{{}, answer}));
    EXPECT_EQ(take(answer), std::vector<picker::PickedFile>{});
    EXPECT_EQ(h.core.denials,
              std::set<std::string>{"the picker is not granted: add `\"picker\": true` to capabilities in kiv.json"});
}

// The capabilities the application's rules withhold are refused at the action, and reach the
// platform once granted.
TEST_F(Actions, PicksNotificationsAndWebInputFollowTheApplicationsRules) {
    access::Capabilities withheld;
    withheld.webview = std::vector<access::HostPattern>{};  // web views, but not typing into them
    auto ask = [&] {
        Answer<std::vector<picker::PickedFile>> picked;
        Answer<notifications::NotificationPermission> permission;
        Answer<bool> shown, input;
        h.core.apply_action(Action::of(svc::PickFiles{{}, picked}));
        h.core.apply_action(Action::of(amb::NotificationPermission{permission}));
        h.core.apply_action(Action::of(amb::ShowNotification{{}, shown}));
        h.core.apply_action(Action::of(amb::WebInputAvailable{input}));
        return std::tuple(take(picked), take(permission), take(shown), take(input));
    };
    h.core.set_access(std::make_shared<const access::Access>(withheld, std::nullopt));
    const auto refused = ask();
    EXPECT_EQ(std::get<0>(refused), std::vector<picker::PickedFile>{});
    EXPECT_EQ(std::get<1>(refused), notifications::NotificationPermission::Unavailable);
    EXPECT_EQ(std::get<2>(refused), false);
    EXPECT_EQ(std::get<3>(refused), false);
    EXPECT_TRUE(h.core.commands.empty());

    access::Capabilities granted = withheld;
    granted.picker = true;
    granted.notifications = true;
    granted.webview_input = true;
    h.core.set_access(std::make_shared<const access::Access>(granted, std::nullopt));
    const auto asked = ask();
    // The pick and the notification wait for the platform's answers; web input is there at once.
    EXPECT_FALSE(std::get<0>(asked));
    EXPECT_FALSE(std::get<1>(asked));
    EXPECT_FALSE(std::get<2>(asked));
    EXPECT_EQ(std::get<3>(asked), true);
    EXPECT_EQ(command_names(), (std::vector<std::pair<uint32_t, std::string>>{
                                   {1, "PickFiles"}, {1, "Notification"}, {1, "Notification"}}));
}

TEST_F(Actions, AHostCallWithoutAHostFailsAtOnceAndPruningDropsAbandonedCalls) {
    ev.features.host_channel = false;
    Answer<tl::expected<element::Json, element::system::JsError>> answer;
    h.core.apply_action(Action::of(svc::HostCall{"x", element::Json::object(), answer}));
    auto got = take(answer);
    ASSERT_TRUE(got && !got->has_value());

    ev.features.host_channel = true;
    {
        Answer<tl::expected<element::Json, element::system::JsError>> dropped;
        h.core.apply_action(Action::of(svc::HostCall{"y", element::Json::object(), dropped}));
    }
    Answer<tl::expected<element::Json, element::system::JsError>> kept;
    h.core.apply_action(Action::of(svc::HostCall{"z", element::Json::object(), kept}));
    h.core.apply_action(Action::of(actions::PruneHostCalls{}));
    EXPECT_EQ(ev.host_calls.size(), 1u);
}

TEST_F(Actions, SettingTheAppUrlStaysOnThePagesOrigin) {
    ev.features.web = true;
    ev.app_url->page_base = "https://app.example/base/";
    log::Capture capture;
    h.core.apply_action(Action::of(actions::SetAppUrl{"https://other.example/x", false}));
    EXPECT_FALSE(ev.app_url->url);
    EXPECT_EQ(capture.messages("js"),
              std::vector<std::string>{"set_app_url: https://other.example/x is not of the page's origin"});
    h.core.apply_action(Action::of(actions::SetAppUrl{"https://app.example/y", true}));
    EXPECT_EQ(ev.app_url->url, "https://app.example/y");
    EXPECT_EQ(command_names(), (std::vector<std::pair<uint32_t, std::string>>{{1, "PushAppUrl"}}));
}

// --- the two faults ---

TEST_F(Actions, AWrappingCounterSkipsNumbersStillPending) {
    ev.dialogs.set_next(std::numeric_limits<uint32_t>::max());
    Answer<int32_t> a, b, c2;
    h.core.apply_action(Action::of(amb::Dialog{ops::Dialog{}, a}));
    h.core.apply_action(Action::of(amb::Dialog{ops::Dialog{}, b}));
    // The counter comes round to the first number while its request still waits.
    ev.dialogs.set_next(std::numeric_limits<uint32_t>::max());
    h.core.apply_action(Action::of(amb::Dialog{ops::Dialog{}, c2}));
    std::vector<uint32_t> ids;
    for (const auto& [node, command] : h.core.commands) ids.push_back(std::get<ops::command::Dialog>(command).dialog->id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{4294967295u, 0u, 1u}));
    EXPECT_EQ(ev.dialogs.size(), 3u);
    h.core.dispatch_event(1, EventKind::Dialog, fields({{"id", PayloadValue::number(4294967295.0)}, {"index", PayloadValue::number(1)}}));
    EXPECT_EQ(take(a), 1);
    EXPECT_FALSE(take(c2));
}

TEST_F(Actions, AnAnimationValueReadSkipsANumberStillWaitingForItsValue) {
    Answer<float> first, waiting, second;
    auto read_number = [&] { return std::get<animation::ops::op::ReadValue>(ev.animation_ops.back()).callback; };
    h.core.apply_action(Action::of(element::animated::op::ReadValue{12, first.cell()}));
    const uint32_t taken = read_number();
    // A read still waits under the number the counter hands out next.
    ev.animations.wait_value(taken + 2, waiting.cell());
    h.core.apply_action(Action::of(element::animated::op::ReadValue{12, second.cell()}));
    EXPECT_EQ(read_number(), taken + 4);
    EXPECT_EQ(ev.animations.waiting(), 3u);
    ev.animations.deliver({{1.5f, taken + 2, true}});
    EXPECT_EQ(take(waiting), std::optional<float>(1.5f)) << "the waiting read keeps its number";
    EXPECT_FALSE(take(second));
}

TEST_F(Actions, ANewerWaitEndsTheOlderOneAsSuperseded) {
    Answer<Superseded<std::string>> first, second;
    h.core.apply_action(Action::of(amb::NextUrlSchemeOpen{first}));
    h.core.apply_action(Action::of(amb::NextUrlSchemeOpen{second}));
    EXPECT_EQ(take(first), opt(Superseded<std::string>(tl::unexpected(std::string("superseded")))));
    EXPECT_FALSE(take(second));

    Answer<Superseded<std::vector<std::string>>> files_a, files_b;
    h.core.apply_action(Action::of(amb::NextOpenFiles{files_a}));
    h.core.apply_action(Action::of(amb::NextOpenFiles{files_b}));
    EXPECT_EQ(take(files_a), opt(Superseded<std::vector<std::string>>(tl::unexpected(std::string("superseded")))));
}

TEST_F(Actions, QueuedFilesAreHandedOutTogetherInArrivalOrder) {
    h.core.set_url_schemes({"file"});
    for (const char* url : {"file:///a", "file:///b", "file:///c%20d"}) h.core.url_scheme(url, false, false, 255);
    Answer<Superseded<std::vector<std::string>>> files;
    h.core.apply_action(Action::of(amb::NextOpenFiles{files}));
    EXPECT_EQ(take(files), opt(Superseded<std::vector<std::string>>(std::vector<std::string>{"/a", "/b", "/c d"})));
    EXPECT_TRUE(ev.files.empty());
}

}  // namespace
}  // namespace kiv_core::core::events_test
