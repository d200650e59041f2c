#include "kiv-host/headless/speech.h"

#include <utility>

namespace kiv_host::system {
SpeechListening::~SpeechListening() = default;
SpeechRecognizer::~SpeechRecognizer() = default;
}  // namespace kiv_host::system

namespace kiv_host::headless {

// The recognition the test plays to, shared with the handle the listener holds.
struct HeadlessSpeech::Running {
    Heard heard;
    std::shared_ptr<std::vector<std::string>> calls;
    bool live = true;
};

namespace {

class ScriptedListening final : public system::SpeechListening {
public:
    explicit ScriptedListening(std::shared_ptr<HeadlessSpeech::Running> running) : m_running(std::move(running)) {}
    ~ScriptedListening() override { m_running->live = false; }
    void silence() override { record("silence"); }
    void cancel() override {
        record("cancel");
        m_running->live = false;
    }

private:
    void record(std::string call);
    std::shared_ptr<HeadlessSpeech::Running> m_running;
};

}  // namespace

void HeadlessSpeech::authorize(std::function<void(bool)> allowed) {
    m_calls->emplace_back("authorize");
    if (m_authorization) return allowed(*m_authorization);
    m_waiting_authorization = std::move(allowed);
}

void HeadlessSpeech::ask_microphone(std::function<void(bool)> granted) {
    m_calls->emplace_back("microphone");
    if (m_microphone) return granted(*m_microphone);
    m_waiting_microphone = std::move(granted);
}

bool HeadlessSpeech::answer_authorization(bool allowed) {
    auto waiting = std::exchange(m_waiting_authorization, nullptr);
    if (!waiting) return false;
    waiting(allowed);
    return true;
}

bool HeadlessSpeech::answer_microphone(bool granted) {
    auto waiting = std::exchange(m_waiting_microphone, nullptr);
    if (!waiting) return false;
    waiting(granted);
    return true;
}

system::SpeechRecognizer::Listened HeadlessSpeech::listen(const std::optional<std::string>& lang, bool interim,
                                                          Heard heard) {
    m_calls->push_back("listen " + lang.value_or("-") + (interim ? " interim" : " final"));
    if (m_refusal) return *m_refusal;
    if (m_running) m_running->live = false;
    m_running = std::make_shared<Running>(Running{std::move(heard), m_calls, true});
    return std::make_unique<ScriptedListening>(m_running);
}

bool HeadlessSpeech::listening() const { return m_running && m_running->live; }

bool HeadlessSpeech::hear(std::string text, bool is_final) {
    if (!listening()) return false;
    // A copy: the report may drop the recognition.
    Heard heard = m_running->heard;
    heard(system::SpeechHeard{std::move(text), is_final}, std::nullopt);
    return true;
}

bool HeadlessSpeech::fail(system::SpeechFailure failure, std::optional<system::SpeechHeard> with) {
    if (!listening()) return false;
    Heard heard = m_running->heard;
    heard(std::move(with), std::move(failure));
    return true;
}

void ScriptedListening::record(std::string call) { m_running->calls->push_back(std::move(call)); }

}  // namespace kiv_host::headless
