#include "kiv-core/element/ambient.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/speech.h"

#include <gtest/gtest.h>

namespace kiv_core::element::ambient {
namespace {

TEST(SpeechRecognitionTest, IdsFollowEachOtherAndDroppingAnUnfinishedOneAborts) {
    reactive::Runtime rt;
    reactive::Entered e = rt.enter();
    auto ex = task::Executor::create();
    state().executor = ex;
    std::optional<SpeechRecognition> first(recognize_speech({std::string("en-US"), false}));
    SpeechRecognition second = recognize_speech({std::string("fr-FR"), true});
    EXPECT_EQ(second.id(), first->id() + 1);
    auto started = ex->take_actions();
    ASSERT_EQ(started.size(), 2u);
    auto* start = started[0].as<action::Speech>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(std::get<speech::SpeechCommand::Start>(start->command.kind).id, first->id());
    ASSERT_TRUE(start->sink);
    start->sink->send(speech::event::Result{"hello", true});
    task::Context cx;
    auto next = first->events().poll_next(cx);
    ASSERT_TRUE(next && next->event);
    EXPECT_EQ(*next->event, speech::SpeechEvent(speech::event::Result{"hello", true}));
    const uint32_t id = first->id();
    first.reset();
    auto aborted = ex->take_actions();
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(aborted[0].as<action::Speech>()->command,
              (speech::SpeechCommand{speech::SpeechCommand::Abort{id}}));
    second.set_finished();
}

TEST(SpeechRecognitionTest, CommandsAfterTheExecutorIsGoneAreDropped) {
    reactive::Runtime rt;
    reactive::Entered e = rt.enter();
    auto ex = task::Executor::create();
    state().executor = ex;
    std::optional<SpeechRecognition> r = recognize_speech({});
    ex->take_actions();  // the start
    std::weak_ptr<task::Executor> gone = ex;
    state().executor.reset();
    ex.reset();
    ASSERT_TRUE(gone.expired());  // the recognition does not keep the engine alive
    // A later engine does not receive the commands of a recognition started under the old one.
    auto later = task::Executor::create();
    state().executor = later;
    EXPECT_NO_THROW(r->act(speech::SpeechCommand{speech::SpeechCommand::Stop{r->id()}}));
    r.reset();  // unfinished: its abort is dropped as well
    EXPECT_TRUE(later->take_actions().empty());
}

}  // namespace
}  // namespace kiv_core::element::ambient
