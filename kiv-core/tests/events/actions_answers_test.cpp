// The component world's actions answered later: fetch bookkeeping, the quit listeners, web
// evaluations and finished animations.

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

// --- fetches ---

using FetchResult = tl::expected<element::services::HttpResponse, element::services::FetchFailure>;

TEST_F(Actions, AFetchWhoseTaskWentAwayNeverStarts) {
    std::optional<Answer<FetchResult>> held{Answer<FetchResult>()};
    h.core.apply_action(Action::of(svc::Fetch{std::make_unique<platform::HttpRequest>(platform::HttpRequest::from("https://a/")), *held}));
    Answer<FetchResult> kept;
    h.core.apply_action(Action::of(svc::Fetch{std::make_unique<platform::HttpRequest>(platform::HttpRequest::from("https://b/")), kept}));
    held.reset();
    std::vector<std::pair<uint32_t, platform::HttpRequest>> requests;
    std::vector<uint32_t> abandoned;
    h.core.take_fetches(requests, abandoned);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].second.url, "https://b/");
    EXPECT_EQ(abandoned, std::vector<uint32_t>{0});
}

TEST_F(Actions, AResponseCollectsItsLastHeadAndTheChunksInOrder) {
    Answer<FetchResult> answer;
    h.core.apply_action(Action::of(svc::Fetch{std::make_unique<platform::HttpRequest>(platform::HttpRequest::from("https://a/")), answer}));
    using E = platform::FetchEvent;
    platform::HttpHead first, second;
    first.status = 301;
    second.status = 200;
    EXPECT_TRUE(h.core.fetch_event(0, E{E::Head{first}}));
    EXPECT_TRUE(h.core.fetch_event(0, E{E::Chunk{{1, 2}}}));
    EXPECT_TRUE(h.core.fetch_event(0, E{E::Head{second}}));
    EXPECT_TRUE(h.core.fetch_event(0, E{E::BodyWanted{}}));
    EXPECT_TRUE(h.core.fetch_event(0, E{E::Chunk{{3}}}));
    EXPECT_FALSE(h.core.fetch_event(0, E{E::Finished{}}));
    auto got = take(answer);
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ((*got)->head.status, 200);
    EXPECT_EQ((*got)->body, (std::vector<uint8_t>{1, 2, 3}));
    // Nothing more for it.
    EXPECT_FALSE(h.core.fetch_event(0, E{E::Chunk{{4}}}));
}

TEST_F(Actions, AFinishWithoutAHeadAnswersTheEmptyHeadAndRefusalsCarryTheirUrl) {
    Answer<FetchResult> a, b;
    h.core.apply_action(Action::of(svc::Fetch{std::make_unique<platform::HttpRequest>(), a}));
    h.core.apply_action(Action::of(svc::Fetch{std::make_unique<platform::HttpRequest>(), b}));
    EXPECT_FALSE(h.core.fetch_event(0, platform::FetchEvent{platform::FetchEvent::Finished{}}));
    auto got = take(a);
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ((*got)->head, platform::HttpHead{});
    h.core.fetch_refused(1, "not granted", "https://x/");
    h.core.fetch_refused(1, "again", "https://x/");  // no longer pending: nothing
    auto refused = take(b);
    ASSERT_TRUE(refused && !refused->has_value());
    EXPECT_EQ(refused->error(), (element::services::FetchFailure{element::services::FetchFailure::Refused{"not granted", "https://x/"}}));
}

TEST_F(Actions, AStreamingResponseWhoseTaskWentAwayIsCancelled) {
    std::optional<Answer<FetchResult>> held{Answer<FetchResult>()};
    h.core.apply_action(Action::of(svc::Fetch{std::make_unique<platform::HttpRequest>(), *held}));
    EXPECT_TRUE(h.core.fetch_event(0, platform::FetchEvent{platform::FetchEvent::Chunk{{1}}}));
    held.reset();
    EXPECT_FALSE(h.core.fetch_event(0, platform::FetchEvent{platform::FetchEvent::Chunk{{2}}}));
    EXPECT_EQ(ev.fetches.size(), 0u);
}

// --- quitting ---

TEST_F(Actions, WithoutQuitListenersNothingIsPending) { EXPECT_FALSE(h.core.start_quit()); }

TEST_F(Actions, AFailingQuitListenerIsLoggedAndTheOthersStillCount) {
    auto registries = c.executor->registry<element::Registries>();
    registries->quit->borrow()->add(std::make_shared<std::function<element::task::BoxFuture<element::task::Unit>()>>(
        []() -> element::task::BoxFuture<element::task::Unit> { throw std::runtime_error("no"); }));
    registries->quit->borrow()->add(std::make_shared<std::function<element::task::BoxFuture<element::task::Unit>()>>(
        [] {
            return element::task::poll_fn<element::task::Unit>(
                [](element::task::Context&) -> std::optional<element::task::Unit> { return element::task::Unit{}; });
        }));
    log::Capture capture;
    // Even a future that is ready at once counts until the executor polls it.
    EXPECT_TRUE(h.core.start_quit());
    auto lines = capture.messages("js");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("a quit listener failed: ")) << lines[0];
    h.core.run_component_tasks();
    EXPECT_EQ(*registries->pending_quits, 0u);
}

// --- web evaluation ---

TEST_F(Actions, WebEvaluationsAreLimitedInSizeAndCount) {
    h.create(60, ops::Tag::WebView);
    std::vector<std::string> errors;
    auto deliver = [&](tl::expected<element::Json, element::system::JsError> r) {
        errors.push_back(r ? "value" : r.error().message());
    };
    auto second = time::Duration::from_millis(1000);
    h.core.start_web_evaluation(60, std::string(1'048'576, 'x'), second, deliver, nullptr);
    h.core.start_web_evaluation(60, std::string(1'048'577, 'x'), second, deliver, nullptr);
    h.core.start_web_evaluation(70, "1", second, deliver, nullptr);
    EXPECT_EQ(errors, (std::vector<std::string>{"WebView evaluation exceeds the script or pending request limit",
                                                "the ref names no web view"}));
    errors.clear();
    for (int i = 1; i < 64; ++i) h.core.start_web_evaluation(60, "1", second, deliver, nullptr);
    EXPECT_EQ(ev.evaluations.size(), 64u);
    h.core.start_web_evaluation(60, "1", second, deliver, nullptr);
    EXPECT_EQ(errors, std::vector<std::string>{"WebView evaluation exceeds the script or pending request limit"});
    // The refused ones used no id: the next accepted one is 65.
    h.core.web_view_released(60);
    EXPECT_EQ(errors.size(), 65u);
    EXPECT_EQ(errors.back(), "the web view went away");
    h.core.start_web_evaluation(60, "1", second, deliver, nullptr);
    EXPECT_TRUE(ev.evaluations.contains(65));
}

// A script's evaluation travels as an operation: it is checked like any other, and its answer or
// refusal settles the script's call under its number.
TEST_F(Actions, AScriptsEvaluationSettlesItsCallWithTheAnswerOrTheRefusal) {
    h.create(60, ops::Tag::WebView);
    h.create(70);
    h.core.events.clear();
    auto settled = [&]() {
        std::vector<std::string> out;
        for (const auto& e : h.core.events)
            if (const auto* s = std::get_if<std::shared_ptr<const CallSettle>>(&e.payload))
                out.push_back(fmt::format("{} {}", (*s)->call, (*s)->result ? std::get<element::Json>(*(*s)->result).dump()
                                                                        : (*s)->result.error().message()));
        h.core.events.clear();
        return out;
    };
    ASSERT_TRUE(h.apply(ops::op::Evaluate{70, 500, "1", std::make_shared<ops::EvaluateReply>(7)}));
    EXPECT_EQ(settled(), std::vector<std::string>{"7 the ref names no web view"});
    ASSERT_TRUE(h.apply(ops::op::Evaluate{60, 500, "document.title", std::make_shared<ops::EvaluateReply>(8)}));
    EXPECT_TRUE(settled().empty()) << "waits for the web view";
    ASSERT_TRUE(ev.evaluations.contains(1));
    auto pending = ev.evaluations.take(1);
    ASSERT_TRUE(pending && pending->deliver);
    pending->deliver(element::Json("Title"));
    EXPECT_EQ(settled(), std::vector<std::string>{"8 \"Title\""});
}

TEST_F(Actions, AnEvaluationThatDoesNotAnswerInTimeFailsAndIsCancelled) {
    h.create(60, ops::Tag::WebView);
    std::vector<std::string> errors;
    h.core.start_web_evaluation(
        60, "1", time::Duration::from_millis(100),
        [&](tl::expected<element::Json, element::system::JsError> r) { errors.push_back(r ? "value" : r.error().message()); },
        nullptr);
    h.core.commands.clear();
    h.clock.advance_by(time::Duration::from_millis(150));
    h.core.run_component_tasks();
    h.core.apply_actions();
    EXPECT_EQ(errors, std::vector<std::string>{"the web view's script did not answer in time"});
    EXPECT_EQ(command_names(), (std::vector<std::pair<uint32_t, std::string>>{{60, "CancelEvaluate"}}));
    // A second timeout for it does nothing.
    h.core.apply_action(Action::of(actions::WebEvaluationTimeout{1}));
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(Actions, FinishedAnimationsSettleTheCoresWaitersDropOddNumbersAndPassEvenOnesOn) {
    using Finished = animation::graph::Finished;
    Answer<bool> done;
    Answer<float> read;
    h.core.apply_action(Action::of(element::animated::op::AnimateThen{
        animation::ops::op::StartAnimation{animation::ops::driver::Decay{}, 12, 7}, done.cell()}));
    h.core.apply_action(Action::of(element::animated::op::ReadValue{12, read.cell()}));
    const uint32_t callback = std::get<animation::ops::op::ReadValue>(ev.animation_ops.back()).callback;
    std::vector<Finished> records{{std::nullopt, 99, true},
                                  {2.5f, callback, true},
                                  {std::nullopt, 7, false},
                                  {std::nullopt, 100, true},
                                  {std::nullopt, 101, true}};
    h.core.animations_finished(records);
    EXPECT_EQ(take(done), std::optional<bool>(false)) << "stopped, not finished";
    EXPECT_EQ(take(read), std::optional<float>(2.5f));
    // Odd numbers are the engine's own, which nobody waits for later; the script's are even.
    EXPECT_EQ(records, (std::vector<Finished>{{std::nullopt, 100, true}}));
    // Each waiter is settled once.
    std::vector<Finished> again{{std::nullopt, 7, true}};
    h.core.animations_finished(again);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(ev.animations.waiting(), 0u);

    // A newer run under the same number ends the earlier wait unanswered.
    Answer<bool> older, newer;
    for (Answer<bool>* answer : {&older, &newer})
        h.core.apply_action(Action::of(element::animated::op::AnimateThen{
            animation::ops::op::StartAnimation{animation::ops::driver::Decay{}, 12, 9}, answer->cell()}));
    EXPECT_EQ(take(older), std::optional<bool>(false));
    std::vector<Finished> ended{{std::nullopt, 9, true}};
    h.core.animations_finished(ended);
    EXPECT_EQ(take(newer), std::optional<bool>(true));
}

TEST_F(Actions, AKeptReportIsHandedToTheWaiterThatRegistersLater) {
    ev.animations.keep({{std::nullopt, 600, true}, {std::nullopt, 602, false}});
    Answer<bool> late;
    h.core.apply_action(Action::of(element::animated::op::AnimateThen{
        animation::ops::op::StartAnimation{animation::ops::driver::Decay{}, 12, 600}, late.cell()}));
    EXPECT_EQ(take(late), std::optional<bool>(true));
    ASSERT_EQ(ev.animations.kept().size(), 1u);
    EXPECT_EQ(ev.animations.kept()[0].id, 602u);
    EXPECT_EQ(ev.animations.waiting(), 0u);
}

}  // namespace
}  // namespace kiv_core::core::events_test
