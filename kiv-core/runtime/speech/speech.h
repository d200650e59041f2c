#pragma once
// The script module `Speech` of "kiv" and its `SpeechSession` class: live transcription of what the
// user says. `start` answers a session at once; a task started with it asks the engine for a
// recognition on its first turn and turns the recognition's events into the session's transcript,
// its end and queued listener calls. A session ends exactly once: by the recogniser's end, by
// `abort()`, or when the scope that started it is cleaned up.

#include "kiv-core/element/class.h"
#include "kiv-core/element/later.h"
#include "kiv-core/element/module.h"
#include "kiv-core/element/speech.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::runtime::speech {

using element::system::JsError;

struct SpeechOptions {
    std::optional<std::string> lang;
    std::optional<bool> interim;
    static element::value::Decoded<SpeechOptions> from_js(element::js::JsIn value);
};

enum class SpeechSessionEvent : uint8_t { Start = 0, Result = 1, End = 2 };

struct SpeechResult {
    std::string text;
    bool is_final = false;
};

struct SpeechEnd {
    std::string text;
    uint8_t code = kiv_core::speech::ENDED_CLEANLY;
};

// What one listener call carries; `Start` gives the listener one undefined argument.
namespace payload {
struct Start {};
}  // namespace payload
using Payload = std::variant<payload::Start, SpeechResult, SpeechEnd>;

}  // namespace kiv_core::runtime::speech

namespace kiv_core::element::callback {
template <>
struct CallbackArgs<runtime::speech::Payload> {
    static js::Result<std::vector<js::JsOwned>> into_js_args(const runtime::speech::Payload& payload,
                                                             const js::JsHost& host);
};
}  // namespace kiv_core::element::callback

namespace kiv_core::runtime::speech {

// The RangeError of a language tag that is not 1 to 35 bytes of letters and digits in non-empty
// pieces between "-" or "_"; nothing for a good one.
std::optional<JsError> bad_lang(std::string_view lang);

// The record of one session, shared by the script object, its delivery task and its clean-up.
struct State {
    static constexpr size_t MAX_LISTENERS = 64;

    std::optional<element::ambient::SpeechRecognition> recognition;
    std::string text;
    std::array<std::vector<std::pair<uint32_t, element::callback::Callback<Payload>>>, 3> listeners;
    std::optional<SpeechEnd> end;
    uint32_t next_listener = 0;
    bool stop_requested = false;

    // Queues a call of every listener of `event` with its own copy of `payload`.
    void post(SpeechSessionEvent event, const Payload& payload) const;
    // Ends the session once: records the end, releases the recognition (an unfinished one is
    // aborted) and queues the "end" listeners; no listener is called after.
    void finish(uint8_t code);
    // Ends a running or created session at once, without error.
    void abort();
};

class SpeechSession {
public:
    static const element::class_::ClassDef DEF;

    explicit SpeechSession(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    tl::expected<element::system::Stop, JsError> on(SpeechSessionEvent event,
                                                    element::callback::Callback<Payload> listener);
    const std::string& text() const { return m_state->text; }
    bool ended() const { return m_state->end.has_value(); }
    void stop();
    void abort() { m_state->abort(); }

    const std::shared_ptr<State>& state() const { return m_state; }

private:
    std::shared_ptr<State> m_state;
};

struct Speech {
    static constexpr std::string_view NAME = "Speech";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::speech::Speech";
    static constexpr std::string_view DOC = "Speech recognition: live transcripts of what the user says.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[2];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};

    // A new session for `options` (none: the default language, interim results), started through
    // the script host; the bad-option, language and capability errors are thrown.
    static tl::expected<SpeechSession, JsError> start(std::optional<SpeechOptions> options,
                                                      const element::system::System& system,
                                                      const element::js::JsHost& host);
};

}  // namespace kiv_core::runtime::speech
