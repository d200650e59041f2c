#pragma once
// The desktop's speech recogniser: whether one exists, the user's permissions for it and for the
// microphone, and one listening recognition at a time fed from the microphone. Every answer and
// every result arrives on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace kiv_host::system {

// What the recogniser heard so far: the whole transcript, and whether it is final.
struct SpeechHeard {
    std::string text;
    bool is_final = false;
    bool operator==(const SpeechHeard&) const = default;
};

// A failure as the recognition service names it: an error domain and a code.
struct SpeechFailure {
    std::string domain;
    int64_t code = 0;
    bool operator==(const SpeechFailure&) const = default;
};

// Why listening could not begin.
enum class SpeechRefusal : uint8_t {
    // No recogniser for the language.
    LanguageNotSupported,
    // The recogniser exists but cannot run now.
    Unavailable,
    // No microphone, no usable microphone format, or the audio could not start.
    AudioCapture,
    Failed,
};

// One running recognition; dropping it releases everything without another report.
class SpeechListening {
public:
    virtual ~SpeechListening();
    // Stops taking audio; the recogniser finishes what it heard and reports once more.
    virtual void silence() = 0;
    // Ends the recognition at once; nothing more is reported.
    virtual void cancel() = 0;
};

class SpeechRecognizer {
public:
    // Reports of a recognition: a result, a failure, or both (a last partial result with the failure).
    using Heard = std::function<void(std::optional<SpeechHeard> heard, std::optional<SpeechFailure> failure)>;
    using Listened = std::variant<std::unique_ptr<SpeechListening>, SpeechRefusal>;

    virtual ~SpeechRecognizer();
    // Whether this desktop has a speech recogniser at all.
    virtual bool installed() const = 0;
    // Asks the user to allow speech recognition; `allowed` gets the answer exactly once.
    virtual void authorize(std::function<void(bool allowed)> allowed) = 0;
    // Asks the user for the microphone; `granted` gets the answer exactly once.
    virtual void ask_microphone(std::function<void(bool granted)> granted) = 0;
    // Starts listening in `lang` (none: the user's language), reporting partial results only when
    // `interim` is set.
    virtual Listened listen(const std::optional<std::string>& lang, bool interim, Heard heard) = 0;
};

// The recogniser of a desktop that has none: nothing is installed and nothing listens.
class NoSpeechRecognizer final : public SpeechRecognizer {
public:
    bool installed() const override { return false; }
    void authorize(std::function<void(bool)> allowed) override { allowed(false); }
    void ask_microphone(std::function<void(bool)> granted) override { granted(false); }
    Listened listen(const std::optional<std::string>&, bool, Heard) override { return SpeechRefusal::Unavailable; }
};

}  // namespace kiv_host::system
