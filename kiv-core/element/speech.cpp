#include "kiv-core/element/speech.h"

#include "kiv-core/element/ambient.h"

#include <atomic>

namespace kiv_core::element::ambient {

namespace {
// Recognition ids are unique in the process, across runtimes and threads.
std::atomic<uint32_t> NEXT_RECOGNITION{1};
}  // namespace

SpeechRecognition::~SpeechRecognition() {
    if (!m_finished) act(speech::SpeechCommand{speech::SpeechCommand::Abort{m_id}});
}

void SpeechRecognition::act(speech::SpeechCommand command) const {
    if (std::shared_ptr<task::Executor> executor = m_executor.lock())
        executor->act(task::Action::of(action::Speech{std::move(command), std::nullopt}));
}

SpeechRecognition recognize_speech(speech::SpeechRequest request) {
    const uint32_t id = NEXT_RECOGNITION.fetch_add(1);
    auto [sink, events] = speech::channel();
    std::shared_ptr<task::Executor> ex = executor();
    ex->act(task::Action::of(
        action::Speech{speech::SpeechCommand{speech::SpeechCommand::Start{std::move(request), id}}, std::move(sink)}));
    return SpeechRecognition(std::move(events), ex, id);
}

}  // namespace kiv_core::element::ambient
