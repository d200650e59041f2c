#pragma once
// Speech recognition as the engine thread starts it: each recognition has a process-wide id, receives
// its events through a channel the engine feeds, and is aborted when dropped before its events ended.

#include "kiv-core/element/task/executor.h"
#include "kiv-core/speech/speech.h"

#include <memory>

namespace kiv_core::element::ambient {

namespace action {
// A speech command for the engine; a start carries the sink its session's events go to.
struct Speech {
    speech::SpeechCommand command;
    std::optional<speech::SpeechSink> sink;
};
}  // namespace action

class SpeechRecognition {
public:
    SpeechRecognition(speech::SpeechEvents events, std::weak_ptr<task::Executor> executor, uint32_t id)
        : m_events(std::move(events)), m_executor(std::move(executor)), m_id(id) {}
    SpeechRecognition(SpeechRecognition&& o) noexcept
        : m_events(o.m_events), m_executor(std::move(o.m_executor)), m_id(o.m_id),
          m_finished(std::exchange(o.m_finished, true)) {}
    SpeechRecognition(const SpeechRecognition&) = delete;
    SpeechRecognition& operator=(const SpeechRecognition&) = delete;
    // Aborts the recognition unless its events have ended.
    ~SpeechRecognition();

    uint32_t id() const { return m_id; }
    bool finished() const { return m_finished; }
    // The speech layer marks the recognition done once its event stream has ended.
    void set_finished() { m_finished = true; }
    // Queues a command for the engine; dropped when the executor is gone.
    void act(speech::SpeechCommand command) const;
    const speech::SpeechEvents& events() const { return m_events; }

private:
    speech::SpeechEvents m_events;
    std::weak_ptr<task::Executor> m_executor;
    uint32_t m_id;
    bool m_finished = false;
};

// Starts a recognition: queues its start with a fresh id and the channel's sink.
SpeechRecognition recognize_speech(speech::SpeechRequest request);

}  // namespace kiv_core::element::ambient
