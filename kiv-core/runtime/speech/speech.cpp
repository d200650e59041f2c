#include "kiv-core/runtime/speech/speech.h"
#include "kiv-core/runtime/option_fields.h"

#include "kiv-core/access/access.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/callback.h"
#include "kiv-core/element/system.h"
#include "kiv-core/log/quote.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_core::runtime::speech {

namespace {

namespace task = element::task;
namespace module = element::module;
namespace class_ = element::class_;
namespace protocol = kiv_core::speech;
using element::Thrown;
using element::js::JsHost;
using element::js::JsIn;
using element::js::JsKind;
using element::js::JsRaw;
using element::value::Decoded;
using element::value::PropError;

constexpr std::string_view SPEECH_EVENT_NAMES[3] = {"start", "result", "end"};
constexpr size_t MAX_LANG_BYTES = 35;

// The task of one session: asks for the recognition on its first turn, then hands every event of
// it to the session until the end.
class Delivery final : public task::Future<task::Unit> {
public:
    Delivery(protocol::SpeechRequest request, std::shared_ptr<State> state, element::js::OnceClosure release)
        : m_request(std::move(request)), m_state(std::move(state)), m_release(std::move(release)) {}
    ~Delivery() override { leave(); }

    std::optional<task::Unit> poll(task::Context& cx) override {
        if (!m_state) return task::Unit{};
        State& s = *m_state;
        if (!m_started) {
            m_started = true;
            // Aborted before the task ever ran: no recognition is asked for.
            if (s.end) return leave();
            s.recognition.emplace(element::ambient::recognize_speech(std::move(m_request)));
            if (s.stop_requested)
                s.recognition->act(protocol::SpeechCommand{protocol::SpeechCommand::Stop{s.recognition->id()}});
        }
        for (;;) {
            if (!s.recognition) return leave();
            auto next = s.recognition->events().poll_next(cx);
            if (!next) return std::nullopt;
            if (!next->event) {
                s.recognition->set_finished();
                return leave();
            }
            if (next->event->is_end()) s.recognition->set_finished();
            if (handle(s, std::move(*next->event))) return leave();
        }
    }

private:
    // Whether the event ended the session.
    static bool handle(State& s, protocol::SpeechEvent event) {
        if (std::holds_alternative<protocol::event::Start>(event.kind)) {
            s.post(SpeechSessionEvent::Start, payload::Start{});
            return false;
        }
        if (auto* result = std::get_if<protocol::event::Result>(&event.kind)) {
            s.text = result->text;
            s.post(SpeechSessionEvent::Result, SpeechResult{std::move(result->text), result->is_final});
            return false;
        }
        s.finish(std::get<protocol::event::End>(event.kind).code);
        return true;
    }

    std::optional<task::Unit> leave() {
        if (m_release) std::exchange(m_release, nullptr)();
        m_state.reset();
        return task::Unit{};
    }

    protocol::SpeechRequest m_request;
    std::shared_ptr<State> m_state;
    element::js::OnceClosure m_release;
    bool m_started = false;
};

Decoded<SpeechSessionEvent> session_event(JsIn value) {
    if (auto name = value.kind() == JsKind::String ? value.as_string() : std::nullopt)
        for (size_t i = 0; i < std::size(SPEECH_EVENT_NAMES); ++i)
            if (*name == SPEECH_EVENT_NAMES[i]) return SpeechSessionEvent(i);
    return tl::unexpected(value.expected(R"(one of "start" | "result" | "end")"));
}

// --- the module's functions ---

tl::expected<module::Starter, Thrown> available_call(const JsHost&) {
    return element::system::start(element::system::Later<bool>(task::poll_fn<tl::expected<bool, JsError>>(
        [answer = std::optional<task::Answer<bool>>()](task::Context& cx) mutable
        -> std::optional<tl::expected<bool, JsError>> {
            if (!answer) answer = element::ambient::speech_available();
            auto ready = answer->poll(cx);
            if (!ready) return std::nullopt;
            return tl::expected<bool, JsError>(*ready);
        })));
}

tl::expected<JsRaw, Thrown> start_call(const JsHost& host) {
    constexpr std::string_view label = "Speech.start";
    std::optional<SpeechOptions> options;
    element::js::JsOwned given = host.own(host.arg(0));
    if (!given.in().is_nullish()) {
        auto decoded = SpeechOptions::from_js(given.in());
        if (!decoded) return tl::unexpected(class_::bad_arg(std::move(decoded.error()), label, "options"));
        options = std::move(*decoded);
    }
    auto session = Speech::start(std::move(options), host.system(), host);
    if (!session) return tl::unexpected(Thrown(std::move(session.error())));
    auto made = class_::class_into_js(std::move(*session), host);
    if (!made) return tl::unexpected(Thrown(made.error()));
    return std::move(*made).into_raw();
}

void session_class(std::vector<const class_::ClassDef*>& classes) { classes.push_back(&SpeechSession::DEF); }

// --- the class's members ---

tl::expected<JsRaw, Thrown> on_member(const JsHost& host) {
    constexpr std::string_view label = "SpeechSession.on";
    element::js::JsOwned given = host.own(host.arg(0));
    auto event = session_event(given.in());
    if (!event) return tl::unexpected(class_::bad_arg(std::move(event.error()), label, "event"));
    auto listener = class_::arg<element::callback::Callback<Payload>>(host, 1, label, "listener");
    if (!listener) return tl::unexpected(std::move(listener.error()));
    return class_::call_member<SpeechSession>(host, label, {}, [&](SpeechSession& s) {
        return s.on(*event, std::move(*listener));
    });
}

tl::expected<JsRaw, Thrown> text_member(const JsHost& host) {
    return class_::call_member<SpeechSession>(host, "SpeechSession.text", {},
                                              [](const SpeechSession& s) { return s.text(); });
}

tl::expected<JsRaw, Thrown> ended_member(const JsHost& host) {
    return class_::call_member<SpeechSession>(host, "SpeechSession.ended", {},
                                              [](const SpeechSession& s) { return s.ended(); });
}

tl::expected<JsRaw, Thrown> stop_member(const JsHost& host) {
    return class_::call_member<SpeechSession>(host, "SpeechSession.stop", {}, [](SpeechSession& s) { s.stop(); });
}

tl::expected<JsRaw, Thrown> abort_member(const JsHost& host) {
    return class_::call_member<SpeechSession>(host, "SpeechSession.abort", {}, [](SpeechSession& s) { s.abort(); });
}

constexpr module::ArgDecl START_ARGS[] = {{"options", module::no_type, true}};
constexpr module::ArgDecl ON_ARGS[] = {{"event"}, {"listener"}};
constexpr module::Overload ON_OVERLOADS[] = {{ON_ARGS}, {ON_ARGS}, {ON_ARGS}};

using Kind = class_::MemberKind;
const class_::Member SESSION_MEMBERS[] = {
    {module::Sync{on_member}, "on", "Listens to an event; answers the function that stops listening.", ON_ARGS,
     nullptr, ON_OVERLOADS, nullptr, Kind::Method},
    {module::Sync{text_member}, "text", "The latest transcript; empty before any result.", {}, nullptr, {}, nullptr,
     Kind::Getter},
    {module::Sync{ended_member}, "ended", "Whether the session has ended.", {}, nullptr, {}, nullptr, Kind::Getter},
    {module::Sync{stop_member}, "stop", "Stops listening; the session ends after its last result.", {}, nullptr, {},
     nullptr, Kind::Method},
    {module::Sync{abort_member}, "abort", "Ends the session at once.", {}, nullptr, {}, nullptr, Kind::Method},
};

}  // namespace

Decoded<SpeechOptions> SpeechOptions::from_js(JsIn value) {
    if (auto keys = fields::only_keys(value, {"lang", "interim"}); !keys) return tl::unexpected(std::move(keys.error()));
    SpeechOptions out;
    auto lang = fields::optional_field<std::string>(value, "lang");
    if (!lang) return tl::unexpected(std::move(lang.error()));
    auto interim = fields::optional_field<bool>(value, "interim");
    if (!interim) return tl::unexpected(std::move(interim.error()));
    out.lang = std::move(*lang);
    out.interim = *interim;
    return out;
}

std::optional<JsError> bad_lang(std::string_view lang) {
    auto alphanumeric = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    bool good = !lang.empty() && lang.size() <= MAX_LANG_BYTES;
    size_t piece = 0;
    for (size_t i = 0; good && i <= lang.size(); ++i) {
        if (i == lang.size() || lang[i] == '-' || lang[i] == '_') {
            good = piece > 0;
            piece = 0;
        } else if (alphanumeric(lang[i])) {
            ++piece;
        } else {
            good = false;
        }
    }
    if (good) return std::nullopt;
    return JsError::range_error(
        fmt::format("`lang` must be a language tag such as \"en-US\", not {}", kiv_core::debug_quote(lang)));
}

// --- the session's record ---

void State::post(SpeechSessionEvent event, const Payload& payload) const {
    for (const auto& [id, listener] : listeners[size_t(event)]) listener.post(payload);
}

void State::finish(uint8_t code) {
    if (end) return;
    end = SpeechEnd{text, code};
    // Released here: a recognition whose events had not ended is aborted as it goes.
    recognition.reset();
    auto taken = std::exchange(listeners, {});
    for (const auto& [id, listener] : taken[size_t(SpeechSessionEvent::End)]) listener.post(*end);
}

void State::abort() {
    if (end) return;
    if (recognition && !recognition->finished()) {
        recognition->act(protocol::SpeechCommand{protocol::SpeechCommand::Abort{recognition->id()}});
        // The abort is sent; releasing the handle must not send a second one.
        recognition->set_finished();
    }
    finish(protocol::ENDED_CLEANLY);
}

// --- the session ---

tl::expected<element::system::Stop, JsError> SpeechSession::on(SpeechSessionEvent event,
                                                               element::callback::Callback<Payload> listener) {
    State& s = *m_state;
    if (s.end) {
        if (event == SpeechSessionEvent::End) listener.post(*s.end);
        return element::system::Stop([] {});
    }
    const uint32_t id = s.next_listener++;
    auto& list = s.listeners[size_t(event)];
    if (list.size() >= State::MAX_LISTENERS)
        return tl::unexpected(
            JsError::error(fmt::format("a speech session takes at most {} listeners per event", State::MAX_LISTENERS))
                .with_code("ERR_KIV_QUOTA_EXCEEDED"));
    list.emplace_back(id, std::move(listener));
    std::weak_ptr<State> weak = m_state;
    return element::system::Stop([weak, event, id] {
        if (auto live = weak.lock())
            std::erase_if(live->listeners[size_t(event)], [id](const auto& entry) { return entry.first == id; });
    });
}

void SpeechSession::stop() {
    State& s = *m_state;
    if (s.end) return;
    if (!s.recognition) {
        s.stop_requested = true;
        return;
    }
    s.recognition->act(protocol::SpeechCommand{protocol::SpeechCommand::Stop{s.recognition->id()}});
}

const element::class_::ClassDef SpeechSession::DEF{
    "SpeechSession", "One speech recognition session started by Speech.start.",
    [] { return std::type_index(typeid(SpeechSession)); },
    [] { return std::string_view("kiv_core::runtime::speech::SpeechSession"); }, SESSION_MEMBERS};

// --- the module ---

tl::expected<SpeechSession, JsError> Speech::start(std::optional<SpeechOptions> options,
                                                   const element::system::System& system, const JsHost& host) {
    protocol::SpeechRequest request;
    request.interim = true;
    if (options) {
        request.interim = options->interim.value_or(true);
        request.lang = std::move(options->lang);
    }
    if (request.lang)
        if (auto bad = bad_lang(*request.lang)) return tl::unexpected(std::move(*bad));
    if (!system.access->allows_speech())
        return tl::unexpected(JsError::access_denied(
            "speech recognition is not granted: add `\"speech\": true` to capabilities in kiv.json", "speech", ""));
    auto state = std::make_shared<State>();
    std::weak_ptr<State> weak = state;
    element::js::OnceClosure release = host.on_cleanup([weak] {
        if (auto live = weak.lock()) live->abort();
    });
    host.start_task(std::make_unique<Delivery>(std::move(request), state, std::move(release)));
    return SpeechSession(std::move(state));
}

const module::Function Speech::FUNCTIONS[2] = {
    {module::Start{available_call}, "available", "Whether speech recognition can run here.", {}, nullptr, {},
     module::no_type, false},
    {module::Sync{start_call}, "start", "Starts listening; answers the session at once.", START_ARGS, session_class, {},
     module::no_type, false},
};

}  // namespace kiv_core::runtime::speech

namespace kiv_core::element::callback {

js::Result<std::vector<js::JsOwned>> CallbackArgs<runtime::speech::Payload>::into_js_args(
    const runtime::speech::Payload& payload, const js::JsHost& host) {
    std::vector<js::JsOwned> out;
    if (std::holds_alternative<runtime::speech::payload::Start>(payload)) {
        out.push_back(host.own(host.undefined()));
        return out;
    }
    auto object = host.new_object();
    if (!object) return tl::unexpected(std::move(object.error()));
    js::JsOwned made = host.own(*object);
    // The field takes the value over, on success and on failure alike.
    auto set = [&](std::string_view name, js::JsRaw value) -> js::Result<void> { return host.set_field(made.raw(), name, value); };
    auto text = [&](std::string_view name, std::string_view value) -> js::Result<void> {
        auto s = host.new_string(value);
        if (!s) return tl::unexpected(std::move(s.error()));
        return set(name, *s);
    };
    js::Result<void> done;
    if (const auto* result = std::get_if<runtime::speech::SpeechResult>(&payload)) {
        done = text("text", result->text);
        if (done) done = set("isFinal", host.new_bool(result->is_final));
    } else {
        const auto& end = std::get<runtime::speech::SpeechEnd>(payload);
        done = text("text", end.text);
        if (auto name = kiv_core::speech::error_name(end.code); done && name) done = text("error", *name);
    }
    if (!done) return tl::unexpected(std::move(done.error()));
    out.push_back(std::move(made));
    return out;
}

}  // namespace kiv_core::element::callback
