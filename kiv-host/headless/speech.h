#pragma once
// A scripted speech recogniser for tests of what sits above the recogniser. This desktop has no
// recogniser, so by default none is installed, as on the real one; a test installs it, chooses the
// permission answers (or holds them to answer later) and how listening begins, then plays what the
// recogniser hears. It reports nothing by itself.

#include "kiv-host/system/speech.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv_host::headless {

class HeadlessSpeech final : public system::SpeechRecognizer {
public:
    bool installed() const override { return m_installed; }
    void authorize(std::function<void(bool)> allowed) override;
    void ask_microphone(std::function<void(bool)> granted) override;
    Listened listen(const std::optional<std::string>& lang, bool interim, Heard heard) override;

    void set_installed(bool installed) { m_installed = installed; }
    // The answers to the permission questions; none: the question waits for `answer_*`.
    void set_authorization(std::optional<bool> answer) { m_authorization = answer; }
    void set_microphone(std::optional<bool> answer) { m_microphone = answer; }
    // Listening begins with this refusal from now on; none: it begins.
    void set_refusal(std::optional<system::SpeechRefusal> refusal) { m_refusal = refusal; }
    // Answers the questions that waited; false when none did.
    bool answer_authorization(bool allowed);
    bool answer_microphone(bool granted);

    // What the running recognition hears; false when none runs (never began, cancelled or gone).
    bool hear(std::string text, bool is_final);
    bool fail(system::SpeechFailure failure, std::optional<system::SpeechHeard> heard = std::nullopt);

    // What was asked, in order: "authorize", "microphone", "listen <lang or -> <interim>", "silence",
    // "cancel".
    const std::vector<std::string>& calls() const { return *m_calls; }
    // Whether a recognition is listening now (begun, neither cancelled nor dropped).
    bool listening() const;

    struct Running;

private:
    bool m_installed = false;
    std::optional<bool> m_authorization = true;
    std::optional<bool> m_microphone = true;
    std::optional<system::SpeechRefusal> m_refusal;
    std::function<void(bool)> m_waiting_authorization;
    std::function<void(bool)> m_waiting_microphone;
    std::shared_ptr<Running> m_running;
    std::shared_ptr<std::vector<std::string>> m_calls = std::make_shared<std::vector<std::string>>();
};

}  // namespace kiv_host::headless
