#include "kiv-platform-apple/speech/speech.h"

#include "kiv-core/log/log.h"
#include "kiv-host/loop/run_loop.h"
#include "kiv-host/system/speech.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

namespace kiv_platform_apple::speech {

namespace {

namespace protocol = kiv_core::speech;
using kiv_core::speech::SpeechError;
using kiv_host::system::SpeechFailure;
using kiv_host::system::SpeechHeard;
using kiv_host::system::SpeechRefusal;

constexpr std::string_view SPEECH_LOG_TARGET = "kiv_platform_apple::speech";

SpeechError refusal_error(SpeechRefusal refusal) {
    switch (refusal) {
        case SpeechRefusal::LanguageNotSupported: return SpeechError::LanguageNotSupported;
        case SpeechRefusal::Unavailable: return SpeechError::Unavailable;
        case SpeechRefusal::AudioCapture: return SpeechError::AudioCapture;
        case SpeechRefusal::Failed: break;
    }
    return SpeechError::Failed;
}

}  // namespace

std::optional<SpeechError> failure_outcome(std::string_view domain, int64_t code, bool stopping) {
    if (domain == "kLSRErrorDomain") {
        if (code == 102) return SpeechError::LanguageNotSupported;
        if (code == 201) return SpeechError::NotAllowed;
        if (code == 301) return std::nullopt;
    } else if (domain == "kAFAssistantErrorDomain") {
        if (code == 203 || code == 1110) return SpeechError::NoSpeech;
        if (code == 209 || code == 216 || code == 301) return std::nullopt;
        if (code == 1107) return SpeechError::Network;
        if (code == 1700) return SpeechError::NotAllowed;
    } else if (domain == "NSURLErrorDomain") {
        return SpeechError::Network;
    }
    if (stopping) return std::nullopt;
    return SpeechError::Failed;
}

// The one running session.
struct Session {
    EngineControl control;
    std::optional<std::string> lang;
    bool interim = false;
    uint32_t id = 0;
    std::string last;
    bool stopping = false;
    std::unique_ptr<kiv_host::system::SpeechListening> audio;
};

struct Recognition::State : std::enable_shared_from_this<Recognition::State> {
    kiv_host::system::SpeechRecognizer* recognizer = nullptr;
    kiv_host::loop::RunLoop* loop = nullptr;
    std::optional<Session> session;

    bool running(uint32_t id) const { return session && session->id == id; }

    static void report(const EngineControl& control, uint32_t id, protocol::SpeechEvent event) {
        if (control) control(kiv_core::ops::EventPayload::speech(id, event));
    }

    // Runs `step` on the main thread later, while this state lasts.
    void later(std::function<void(State&)> step) {
        loop->post([weak = weak_from_this(), step = std::move(step)] {
            if (auto live = weak.lock()) step(*live);
        });
    }

    static void close(Session& session) {
        if (!session.audio) return;
        session.audio->silence();
        session.audio->cancel();
        session.audio.reset();
    }

    void finish(uint32_t id, std::optional<SpeechError> error) {
        if (!running(id)) return;
        Session taken = std::move(*session);
        session.reset();
        close(taken);
        report(taken.control, id, protocol::event::End{error ? protocol::code(*error) : protocol::ENDED_CLEANLY});
    }

    // A normal end: the last text, if any, as a final result first.
    void end_normally(uint32_t id) {
        if (!running(id)) return;
        if (!session->last.empty()) report(session->control, id, protocol::event::Result{session->last, true});
        finish(id, std::nullopt);
    }

    void start(const EngineControl& control, const protocol::SpeechCommand::Start& start) {
        if (session) {
            // Replaced: the old session hears nothing more.
            Session old = std::move(*session);
            session.reset();
            close(old);
        }
        if (!recognizer->installed()) {
            report(control, start.id, protocol::event::End{protocol::code(SpeechError::Unavailable)});
            return;
        }
        session = Session{control, start.request.lang, start.request.interim, start.id, {}, false, nullptr};
        const uint32_t id = start.id;
        recognizer->authorize([weak = weak_from_this(), id](bool allowed) {
            if (auto live = weak.lock())
                live->later([id, allowed](State& s) {
                    if (allowed)
                        s.ask_microphone(id);
                    else
                        s.finish(id, SpeechError::NotAllowed);
                });
        });
    }

    void ask_microphone(uint32_t id) {
        if (!running(id)) return;
        recognizer->ask_microphone([weak = weak_from_this(), id](bool granted) {
            if (auto live = weak.lock())
                live->later([id, granted](State& s) {
                    if (granted)
                        s.listen(id);
                    else
                        s.finish(id, SpeechError::NotAllowed);
                });
        });
    }

    void listen(uint32_t id) {
        if (!running(id)) return;
        if (session->stopping) return finish(id, std::nullopt);
        auto heard = [weak = weak_from_this(), id](std::optional<SpeechHeard> result, std::optional<SpeechFailure> failure) {
            if (auto live = weak.lock())
                live->later([id, result = std::move(result), failure = std::move(failure)](State& s) {
                    s.recognized(id, result, failure);
                });
        };
        auto listened = recognizer->listen(session->lang, session->interim, std::move(heard));
        if (auto* refusal = std::get_if<SpeechRefusal>(&listened)) return finish(id, refusal_error(*refusal));
        auto audio = std::move(std::get<std::unique_ptr<kiv_host::system::SpeechListening>>(listened));
        if (!running(id)) return;  // the objects go with `audio`
        session->audio = std::move(audio);
        report(session->control, id, protocol::event::Start{});
    }

    void recognized(uint32_t id, const std::optional<SpeechHeard>& result, const std::optional<SpeechFailure>& failure) {
        if (!running(id)) return;
        if (result) {
            session->last = result->text;
            report(session->control, id, protocol::event::Result{result->text, result->is_final});
            if (result->is_final) return finish(id, std::nullopt);
        }
        if (!failure) return;
        if (kiv_core::log::enabled(kiv_core::log::Level::Debug))
            kiv_core::log::write(kiv_core::log::Level::Debug, SPEECH_LOG_TARGET,
                                 fmt::format("speech recognition ended: {} {}", failure->domain, failure->code));
        if (auto error = failure_outcome(failure->domain, failure->code, session->stopping))
            return finish(id, *error);
        end_normally(id);
    }

    void stop(uint32_t id) {
        if (!running(id)) return;
        session->stopping = true;
        if (!session->audio) return;
        session->audio->silence();
        loop->post_after(STOP_FALLBACK, [weak = weak_from_this(), id] {
            if (auto live = weak.lock()) live->end_normally(id);
        });
    }

    void abort(uint32_t id) {
        if (!running(id)) return;
        Session taken = std::move(*session);
        session.reset();
        close(taken);
    }
};

Recognition::Recognition(kiv_host::system::SpeechRecognizer* recognizer, kiv_host::loop::RunLoop& loop)
    : m_state(std::make_shared<State>()) {
    // A desktop without a recogniser of its own has the one that never listens.
    static kiv_host::system::NoSpeechRecognizer none;
    m_state->recognizer = recognizer ? recognizer : &none;
    m_state->loop = &loop;
}

Recognition::~Recognition() {
    if (m_state->session) State::close(*m_state->session);
}

void Recognition::command(const EngineControl& engine, const protocol::SpeechCommand& command) {
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, protocol::SpeechCommand::Start>)
                m_state->start(engine, c);
            else if constexpr (std::is_same_v<C, protocol::SpeechCommand::Stop>)
                m_state->stop(c.id);
            else
                m_state->abort(c.id);
        },
        command.kind);
}

}  // namespace kiv_platform_apple::speech
