// Applying the component world's actions: what each kind does, one case per kind.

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

// --- every kind with its effect ---

struct KindCase {
    std::string name;
    std::function<Action()> make;
    // Checks the effect; the action was applied once.
    std::function<void(Actions&)> check;
};

TEST_F(Actions, EachKindHasItsEffect) {
    // Answers the rows read after applying.
    auto bool_answer = std::make_shared<Answer<bool>>();
    auto string_answer = std::make_shared<Answer<std::string>>();
    auto color_answer = std::make_shared<Answer<std::optional<color::Hsla>>>();
    auto frame_answer = std::make_shared<Answer<time::Instant>>();
    auto url_answer = std::make_shared<Answer<std::optional<std::string>>>();
    auto measure_answer = std::make_shared<Answer<std::optional<measure::Measurement>>>();
    auto float_answer = std::make_shared<Answer<float>>();
    auto done_answer = std::make_shared<Answer<bool>>();
    h.create(70);

    auto last_command = [](Actions& t) { return std::string(ops::command_name(t.h.core.commands.back().second.number())); };
    const std::vector<KindCase> cases = {
        {"node command", [] { return Action::of(amb::NodeCommand{70, ops::command::Focus{}}); },
         [&](Actions& t) { EXPECT_EQ(t.command_names().back(), (std::pair<uint32_t, std::string>{70, "Focus"})); }},
        {"settle", [] { return Action::of(actions::Settle{9, element::Json(3)}); },
         [](Actions& t) {
             EXPECT_EQ(t.h.settled_calls(), std::vector<std::string>{"9 = 3"});
         }},
        {"clipboard text", [&] { return Action::of(amb::ClipboardString{*string_answer}); },
         [&](Actions& t) { EXPECT_EQ(last_command(t), "ReadClipboard"); }},
        {"clipboard files", [] { return Action::of(amb::ClipboardFiles{{}}); },
         [&](Actions& t) { EXPECT_EQ(last_command(t), "ReadClipboardFiles"); }},
        {"main thread", [] { return Action::of(actions::MainThread{[] {}}); },
         [](Actions& t) { EXPECT_EQ(t.ev.main_thread_tasks.size(), 1u); }},
        {"font that is no font", [&] { return Action::of(svc::RegisterFont{{1, 2, 3}, {}}); },
         [](Actions& t) { EXPECT_TRUE(t.h.core.commands.empty()); }},
        {"host post", [] { return Action::of(actions::HostPost{"log", element::Json::object()}); },
         [&](Actions& t) { EXPECT_EQ(last_command(t), "HostPost"); }},
        {"screen colour", [&] { return Action::of(amb::PickScreenColor{*color_answer}); },
         [&](Actions& t) { EXPECT_EQ(last_command(t), "PickScreenColor"); }},
        {"speech availability", [&] { return Action::of(amb::SpeechAvailable{*bool_answer}); },
         [&](Actions&) { EXPECT_EQ(take(*bool_answer), false); }},
        {"app url", [&] { return Action::of(actions::AppUrl{*url_answer}); },
         [&](Actions&) { EXPECT_EQ(take(*url_answer), std::optional<std::optional<std::string>>(std::in_place, std::nullopt)); }},
        {"web input availability", [&] { return Action::of(amb::WebInputAvailable{*bool_answer}); },
         [&](Actions&) { EXPECT_EQ(take(*bool_answer), true); }},
        {"animation value", [&] { return Action::of(element::animated::op::ReadValue{12, float_answer->cell()}); },
         [](Actions& t) {
             ASSERT_EQ(t.ev.animation_ops.size(), 1u);
             const uint32_t callback = std::get<animation::ops::op::ReadValue>(t.ev.animation_ops[0]).callback;
             EXPECT_EQ(callback % 2, 1u);
             EXPECT_TRUE(t.ev.animations.waits(callback));
         }},
        {"animation start",
         [&] {
             return Action::of(element::animated::op::AnimateThen{
                 animation::ops::op::StartAnimation{animation::ops::driver::Decay{}, 12, 7}, done_answer->cell()});
         },
         [](Actions& t) {
             EXPECT_TRUE(t.ev.animations.waits(7));
             EXPECT_EQ(t.ev.animation_ops.size(), 1u);
         }},
        {"next frame", [&] { return Action::of(amb::NextFrame{*frame_answer}); },
         [](Actions& t) { EXPECT_EQ(t.ev.frame_waiters.size(), 1u); }},
        {"measure", [&] { return Action::of(element::element_ref::action::Measure{70, *measure_answer}); },
         [](Actions& t) { EXPECT_EQ(t.ev.measures.size(), 1u); }},
        {"press at", [] { return Action::of(element::element_ref::action::PressAt{70, {}, {}}); },
         [](Actions& t) { EXPECT_EQ(t.ev.presses.size(), 1u); }},
        {"locale", [] { return Action::of(element::module::action::SetLocale{std::nullopt}); },
         [](Actions& t) { EXPECT_TRUE(t.ev.locale.has_value()); }},
        {"app url set", [] { return Action::of(actions::SetAppUrl{"kiv://x", true}); },
         [](Actions& t) {
             EXPECT_EQ(t.ev.app_url->url, "kiv://x");
             EXPECT_TRUE(t.h.core.commands.empty());  // only the web platform hears of it
         }},
    };
    for (const KindCase& k : cases) {
        SCOPED_TRACE(k.name);
        h.core.commands.clear();
        h.core.events.clear();
        ev.animation_ops.clear();
        h.core.apply_action(k.make());
        k.check(*this);
    }
}

}  // namespace
}  // namespace kiv_core::core::events_test
