#pragma once
// The platform's side of speech recognition: carries out the engine's speech commands with the
// desktop's recogniser, one session at a time (a new start always wins), and reports each session's
// start, results and end back as speech events on the root node. Every session that was started
// gets exactly one end unless it was replaced or aborted. Main thread only.

#include "kiv-core/ops/payload.h"
#include "kiv-core/speech/speech.h"
#include "kiv-core/time/time.h"

#include <functional>
#include <memory>

namespace kiv_host::system {
class SpeechRecognizer;
}
namespace kiv_host::loop {
class RunLoop;
}

namespace kiv_platform_apple::speech {

// Sends one report (the payload of a speech event on node 1) to an engine.
using EngineControl = std::function<void(kiv_core::ops::EventPayload report)>;

// How long a stopped session waits for the recogniser's last word before it ends by itself.
inline constexpr kiv_core::time::Duration STOP_FALLBACK = kiv_core::time::Duration::from_secs(3);

// The end code of a recogniser failure named by its error domain and code; none for a normal end.
// `stopping`: the session was asked to stop.
std::optional<kiv_core::speech::SpeechError> failure_outcome(std::string_view domain, int64_t code, bool stopping);

class Recognition {
public:
    // Over the desktop's recogniser (none: there is none); permission answers and results are moved
    // onto `loop`'s main thread before they touch the session.
    Recognition(kiv_host::system::SpeechRecognizer* recognizer, kiv_host::loop::RunLoop& loop);
    ~Recognition();
    Recognition(const Recognition&) = delete;
    Recognition& operator=(const Recognition&) = delete;

    void command(const EngineControl& engine, const kiv_core::speech::SpeechCommand& command);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace kiv_platform_apple::speech
