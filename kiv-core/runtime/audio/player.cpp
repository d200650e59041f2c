#include "kiv-core/runtime/audio/audio.h"
#include "kiv-core/runtime/option_fields.h"

#include "kiv-core/access/access.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/callback.h"
#include "kiv-core/element/system.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_core::runtime::audio {

namespace {

namespace task = element::task;
namespace module = element::module;
namespace class_ = element::class_;
using fields::only_keys;
using fields::optional_field;
using element::Thrown;
using element::js::JsHost;
using element::js::JsIn;
using element::js::JsKind;
using element::js::JsRaw;
using element::sound::AudioFailure;
using element::value::Decoded;
using element::value::PropError;
using kiv_core::audio::PlayerSettings;

constexpr std::string_view EVENT_NAMES[5] = {"load", "progress", "buffer", "end", "error"};
constexpr std::string_view STATE_NAMES[5] = {"idle", "loading", "playing", "paused", "ended"};

double seconds(Duration d) { return double(d.secs) + double(d.nanos) / 1e9; }

tl::expected<float, JsError> in_range(double value, float low, float high, std::string_view name) {
    const float converted = float(value);
    if (!(converted >= low && converted <= high))
        return tl::unexpected(JsError::range_error(
            fmt::format("`{}` must be from {} to {}, not {}", name, low, high, converted)));
    return converted;
}

Duration from_seconds(double s) {
    const double whole = std::floor(s);
    auto nanos = uint64_t(std::llround((s - whole) * 1e9));
    auto secs = uint64_t(whole);
    if (nanos >= 1'000'000'000) {
        ++secs;
        nanos -= 1'000'000'000;
    }
    return Duration{secs, uint32_t(nanos)};
}

double length_seconds(const std::optional<std::optional<Duration>>& duration) {
    if (!duration) return std::numeric_limits<double>::quiet_NaN();
    if (!*duration) return std::numeric_limits<double>::infinity();
    return seconds(**duration);
}

// A deferred answer that settles when `slot` holds a result.
Later<task::Unit> waiting(std::shared_ptr<player::Slot> slot) {
    return Later<task::Unit>(task::poll_fn<tl::expected<task::Unit, JsError>>(
        [slot = std::move(slot)](task::Context& cx) -> std::optional<tl::expected<task::Unit, JsError>> {
            if (!slot->result) {
                slot->waker = cx.waker;
                return std::nullopt;
            }
            if (!*slot->result) return tl::expected<task::Unit, JsError>(tl::unexpected(slot->result->error()));
            return tl::expected<task::Unit, JsError>(task::Unit{});
        }));
}

// The task of one player: opens the platform's player on its first turn, replays the requests
// made before, then turns every event into state, settled plays and listener calls.
class RunLoop final : public task::Future<task::Unit> {
public:
    RunLoop(std::shared_ptr<player::State> state, element::js::OnceClosure release)
        : m_state(std::move(state)), m_release(std::move(release)) {}
    ~RunLoop() override { finish(); }

    std::optional<task::Unit> poll(task::Context& cx) override {
        if (!m_state) return task::Unit{};
        player::State& s = *m_state;
        if (!m_opened) {
            m_opened = true;
            if (s.closed) return finish();
            s.sent = PlayerSettings{s.volume32, s.rate32, s.looped};
            s.player = std::make_unique<element::sound::AudioPlayer>(element::sound::audio_player(s.src, s.sent));
            for (auto& [request, position] : std::exchange(s.queue, {})) s.act(request, position);
        }
        for (;;) {
            if (!s.player) return finish();
            auto next = s.player->events().poll_next(cx);
            if (!next) return std::nullopt;
            if (!next->event) return finish();
            handle(s, std::move(*next->event));
        }
    }

private:
    std::optional<task::Unit> finish() {
        if (m_release) std::exchange(m_release, nullptr)();
        m_state.reset();
        return task::Unit{};
    }

    static void handle(player::State& s, kiv_core::audio::AudioEvent event) {
        namespace ev = kiv_core::audio::event;
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, ev::Load>) {
                    s.duration = e.duration;
                    s.post(0, payload::Load{length_seconds(s.duration)});
                } else if constexpr (std::is_same_v<E, ev::Playing>) {
                    s.playing = true;
                    s.state = player::State::PLAYING;
                    s.settle({});
                } else if constexpr (std::is_same_v<E, ev::Paused>) {
                    s.playing = false;
                    s.state = player::State::PAUSED;
                } else if constexpr (std::is_same_v<E, ev::Progress>) {
                    s.position = e.position;
                    if (e.duration) s.duration = e.duration;
                    s.post(1, payload::Progress{seconds(s.position), length_seconds(s.duration)});
                } else if constexpr (std::is_same_v<E, ev::Buffer>) {
                    if (e.buffering && s.state == player::State::PLAYING)
                        s.state = player::State::LOADING;
                    else if (!e.buffering && s.state == player::State::LOADING && s.playing)
                        s.state = player::State::PLAYING;
                    s.post(2, payload::Buffering{e.buffering});
                } else if constexpr (std::is_same_v<E, ev::Ended>) {
                    s.playing = false;
                    s.state = player::State::ENDED;
                    if (s.duration && *s.duration) s.position = **s.duration;
                    s.post(3, payload::End{});
                } else if constexpr (std::is_same_v<E, ev::Failed>) {
                    s.playing = false;
                    s.state = player::State::IDLE;
                    s.settle(tl::unexpected(thrown(AudioFailure::make(uint8_t(e.error), e.message), s.src)));
                    s.post(4, payload::Error{std::string(error_code(e.error)), e.message});
                }
                // `Loaded` answers sounds, never players.
            },
            event);
    }

    std::shared_ptr<player::State> m_state;
    element::js::OnceClosure m_release;
    bool m_opened = false;
};

Decoded<size_t> event_index(JsIn value) {
    if (auto name = value.kind() == JsKind::String ? value.as_string() : std::nullopt)
        for (size_t i = 0; i < 5; ++i)
            if (*name == EVENT_NAMES[i]) return i;
    return tl::unexpected(
        value.expected(R"(one of "load" | "progress" | "buffer" | "end" | "error")"));
}

// --- the class's members ---

tl::expected<JsRaw, Thrown> construct_member(const JsHost& host) {
    constexpr std::string_view label = "new AudioPlayer";
    auto src = class_::arg<std::string>(host, 0, label, "src");
    if (!src) return tl::unexpected(std::move(src.error()));
    std::optional<AudioPlayerOptions> options;
    element::js::JsOwned given = host.own(host.arg(1));
    if (!given.in().is_nullish()) {
        auto decoded = AudioPlayerOptions::from_js(given.in());
        if (!decoded) return tl::unexpected(element::class_::bad_arg(std::move(decoded.error()), label, "options"));
        options = std::move(*decoded);
    }
    auto made = AudioPlayer::make(std::move(*src), std::move(options), host.system(), host);
    auto bound = class_::construct_result<AudioPlayer>(std::move(made), host);
    if (!bound) return tl::unexpected(std::move(bound.error()));
    return std::move(*bound).into_raw();
}

tl::expected<module::Starter, Thrown> player_available_member(const JsHost&) {
    return element::system::start(AudioPlayer::available());
}

tl::expected<JsRaw, Thrown> on_member(const JsHost& host) {
    constexpr std::string_view label = "AudioPlayer.on";
    element::js::JsOwned given = host.own(host.arg(0));
    auto event = event_index(given.in());
    if (!event) return tl::unexpected(element::class_::bad_arg(std::move(event.error()), label, "event"));
    auto listener = class_::arg<element::callback::Callback<Payload>>(host, 1, label, "listener");
    if (!listener) return tl::unexpected(std::move(listener.error()));
    return class_::call_member<AudioPlayer>(host, label, {}, [&](AudioPlayer& p) {
        return p.on(*event, std::move(*listener));
    });
}

tl::expected<module::Starter, Thrown> player_play_member(const JsHost& host) {
    auto cell = class_::this_of<AudioPlayer>(host, "AudioPlayer.play");
    if (!cell) return tl::unexpected(std::move(cell.error()));
    auto later = (*cell)->write([](AudioPlayer& p) { return p.play(); });
    if (!later) return tl::unexpected(std::move(later.error()));
    return element::system::start(std::move(*later));
}

tl::expected<JsRaw, Thrown> preload_member(const JsHost& host) {
    return class_::call_member<AudioPlayer>(host, "AudioPlayer.preload", {}, [](AudioPlayer& p) { p.preload(); });
}

tl::expected<JsRaw, Thrown> pause_member(const JsHost& host) {
    return class_::call_member<AudioPlayer>(host, "AudioPlayer.pause", {}, [](AudioPlayer& p) { p.pause(); });
}

tl::expected<JsRaw, Thrown> seek_member(const JsHost& host) {
    return class_::call_member<AudioPlayer, double>(host, "AudioPlayer.seek", {"seconds"}, [](AudioPlayer& p, double s) {
        return p.seek(s).map([] { return element::callback::Nothing{}; });
    });
}

tl::expected<JsRaw, Thrown> volume_get(const JsHost& host) {
    return class_::call_member<AudioPlayer>(host, "AudioPlayer.volume", {},
                                            [](const AudioPlayer& p) { return p.state().volume; });
}
tl::expected<JsRaw, Thrown> volume_set(const JsHost& host) {
    return class_::call_member<AudioPlayer, double>(host, "AudioPlayer.volume", {"value"}, [](AudioPlayer& p, double v) {
        return p.set_volume(v).map([] { return element::callback::Nothing{}; });
    });
}
tl::expected<JsRaw, Thrown> rate_get(const JsHost& host) {
    return class_::call_member<AudioPlayer>(host, "AudioPlayer.rate", {},
                                            [](const AudioPlayer& p) { return p.state().rate; });
}
tl::expected<JsRaw, Thrown> rate_set(const JsHost& host) {
    return class_::call_member<AudioPlayer, double>(host, "AudioPlayer.rate", {"value"}, [](AudioPlayer& p, double v) {
        return p.set_rate(v).map([] { return element::callback::Nothing{}; });
    });
}
tl::expected<JsRaw, Thrown> loop_get(const JsHost& host) {
    return class_::call_member<AudioPlayer>(host, "AudioPlayer.loop", {},
                                            [](const AudioPlayer& p) { return p.state().looped; });
}
tl::expected<JsRaw, Thrown> loop_set(const JsHost& host) {
    return class_::call_member<AudioPlayer, bool>(host, "AudioPlayer.loop", {"value"},
                                                  [](AudioPlayer& p, bool v) { p.set_loop(v); });
}
tl::expected<JsRaw, Thrown> current_time_get(const JsHost& host) {
    return class_::call_member<AudioPlayer>(host, "AudioPlayer.currentTime", {},
                                            [](const AudioPlayer& p) { return seconds(p.state().position); });
}
tl::expected<JsRaw, Thrown> duration_get(const JsHost& host) {
    return class_::call_member<AudioPlayer>(host, "AudioPlayer.duration", {},
                                            [](const AudioPlayer& p) { return length_seconds(p.state().duration); });
}
tl::expected<JsRaw, Thrown> state_get(const JsHost& host) {
    return class_::call_member<AudioPlayer>(host, "AudioPlayer.state", {},
                                            [](const AudioPlayer& p) { return std::string(p.state().state_name()); });
}

constexpr module::ArgDecl NEW_ARGS[] = {{"src"}, {"options", module::no_type, true}};
constexpr module::ArgDecl ON_ARGS[] = {{"event"}, {"listener"}};
constexpr module::ArgDecl SEEK_ARGS[] = {{"seconds"}};
constexpr module::ArgDecl VALUE_ARGS[] = {{"value"}};
constexpr module::Overload ON_OVERLOADS[] = {{ON_ARGS}, {ON_ARGS}, {ON_ARGS}, {ON_ARGS}, {ON_ARGS}};

using Kind = class_::MemberKind;
const class_::Member PLAYER_MEMBERS[] = {
    {module::Sync{construct_member}, "new", "Makes a player of `src`, paused until `play`.", NEW_ARGS, nullptr, {},
     nullptr, Kind::Constructor},
    {module::Task{player_available_member}, "available", "Whether sound can be played here.", {}, nullptr, {}, nullptr,
     Kind::Static},
    {module::Sync{on_member}, "on", "Listens to an event; answers the function that stops listening.", ON_ARGS,
     nullptr, ON_OVERLOADS, nullptr, Kind::Method},
    {module::Task{player_play_member}, "play", "Starts or resumes playback; settles once it plays.", {}, nullptr, {},
     nullptr, Kind::Method},
    {module::Sync{preload_member}, "preload", "Starts fetching the media without playing.", {}, nullptr, {}, nullptr,
     Kind::Method},
    {module::Sync{pause_member}, "pause", "Pauses playback.", {}, nullptr, {}, nullptr, Kind::Method},
    {module::Sync{seek_member}, "seek", "Moves the playhead to a time in seconds.", SEEK_ARGS, nullptr, {}, nullptr,
     Kind::Method},
    {module::Sync{volume_get}, "volume", "The volume, from 0 to 1.", {}, nullptr, {}, nullptr, Kind::Getter},
    {module::Sync{volume_set}, "volume", "Sets the volume, from 0 to 1.", VALUE_ARGS, nullptr, {}, nullptr,
     Kind::Setter},
    {module::Sync{rate_get}, "rate", "The playback speed, from 0.5 to 2.", {}, nullptr, {}, nullptr, Kind::Getter},
    {module::Sync{rate_set}, "rate", "Sets the playback speed, from 0.5 to 2.", VALUE_ARGS, nullptr, {}, nullptr,
     Kind::Setter},
    {module::Sync{loop_get}, "loop", "Whether playback starts again at the end.", {}, nullptr, {}, nullptr,
     Kind::Getter},
    {module::Sync{loop_set}, "loop", "Sets whether playback starts again at the end.", VALUE_ARGS, nullptr, {},
     nullptr, Kind::Setter},
    {module::Sync{current_time_get}, "currentTime", "The playhead in seconds.", {}, nullptr, {}, nullptr,
     Kind::Getter},
    {module::Sync{duration_get}, "duration", "The length in seconds: NaN before it is known, Infinity for a stream.",
     {}, nullptr, {}, nullptr, Kind::Getter},
    {module::Sync{state_get}, "state", "\"idle\", \"loading\", \"playing\", \"paused\" or \"ended\".", {}, nullptr, {},
     nullptr, Kind::Getter},
};

}  // namespace

// --- shared by both classes ---

Decoded<AudioPlayerOptions> AudioPlayerOptions::from_js(JsIn value) {
    if (auto keys = only_keys(value, {"volume", "rate", "loop"}); !keys) return tl::unexpected(std::move(keys.error()));
    AudioPlayerOptions out;
    auto volume = optional_field<double>(value, "volume");
    if (!volume) return tl::unexpected(std::move(volume.error()));
    auto rate = optional_field<double>(value, "rate");
    if (!rate) return tl::unexpected(std::move(rate.error()));
    auto loop = optional_field<bool>(value, "loop");
    if (!loop) return tl::unexpected(std::move(loop.error()));
    out.volume = *volume;
    out.rate = *rate;
    out.loop = *loop;
    return out;
}

Decoded<PlayOptions> PlayOptions::from_js(JsIn value) {
    if (auto keys = only_keys(value, {"volume", "rate"}); !keys) return tl::unexpected(std::move(keys.error()));
    PlayOptions out;
    auto volume = optional_field<double>(value, "volume");
    if (!volume) return tl::unexpected(std::move(volume.error()));
    auto rate = optional_field<double>(value, "rate");
    if (!rate) return tl::unexpected(std::move(rate.error()));
    out.volume = *volume;
    out.rate = *rate;
    return out;
}

tl::expected<float, JsError> checked_volume(double value) { return in_range(value, 0, 1, "volume"); }
tl::expected<float, JsError> checked_rate(double value) { return in_range(value, 0.5f, 2, "rate"); }

tl::expected<void, JsError> granted(const access::Access& access, std::string_view src) {
    if (!access.allows_audio())
        return tl::unexpected(JsError::access_denied(
            "sound is not granted: add `\"audio\": true` to capabilities in kiv.json", "audio", src));
    if (src.starts_with("http://") || src.starts_with("https://")) {
        if (!access.media_url(src, std::nullopt, nullptr).granted())
            return tl::unexpected(JsError::access_denied(
                fmt::format("`{}` is not granted by capabilities.network in kiv.json", src), "network", src));
    }
    return {};
}

std::string_view error_code(AudioError error) {
    static constexpr std::string_view CODES[] = {"not-allowed",    "network",     "decode",
                                                 "not-supported", "quota-exceeded", "unavailable"};
    const auto at = size_t(error);
    return at < std::size(CODES) ? CODES[at] : "failed";
}

JsError thrown(const AudioFailure& failure, std::string_view src) {
    static constexpr std::string_view DENIED_PREFIX = "the source is not granted by capabilities.";
    switch (failure.kind) {
        case uint8_t(AudioError::NotAllowed): {
            std::string_view capability = "audio";
            if (failure.capability)
                capability = *failure.capability;
            else if (failure.message == fmt::format("{}fs", DENIED_PREFIX))
                capability = "fs";
            else if (failure.message.starts_with(DENIED_PREFIX) || failure.message.find("network") != std::string::npos)
                capability = "network";
            return JsError::access_denied(failure.message, capability, src);
        }
        case uint8_t(AudioError::QuotaExceeded):
            return JsError::error(failure.message).with_code("ERR_KIV_QUOTA_EXCEEDED");
        case uint8_t(AudioError::Unavailable):
            return JsError::error(failure.message).with_code("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM");
        case uint8_t(AudioError::Network):
        case uint8_t(AudioError::Decode):
        case uint8_t(AudioError::NotSupported):
            return JsError::error(failure.message).with_code(error_code(AudioError(failure.kind)));
        default:
            return JsError::error(failure.message).with_code("failed");
    }
}

// --- the player's record ---

namespace player {

void State::act(Request request, Duration at) {
    if (closed) return;
    if (!player) {
        queue.emplace_back(request, at);
        return;
    }
    namespace c = kiv_core::audio::command;
    const uint32_t id = player->id();
    switch (request) {
        case Request::Resume: player->act(c::Resume{id}); break;
        case Request::Preload: player->act(c::Preload{id}); break;
        case Request::Pause: player->act(c::Pause{id}); break;
        case Request::Seek: player->act(c::Seek{id, at}); break;
    }
}

void State::post(size_t event, const Payload& payload) const {
    for (const auto& [id, listener] : listeners[event]) listener.post(payload);
}

void State::settle(const tl::expected<void, JsError>& result) {
    for (const std::shared_ptr<Slot>& slot : std::exchange(pending, {})) {
        slot->result = result;
        if (auto waker = std::exchange(slot->waker, std::nullopt)) waker->wake();
    }
}

void State::close() {
    if (closed) return;
    closed = true;
    // Dropping the element-level player sends `Close`, so the platform stops and the events end.
    player.reset();
    for (auto& list : listeners) list.clear();
    state = IDLE;
    settle(tl::unexpected(JsError::error("the player was closed")));
}

void State::resend() {
    if (!player) return;
    const PlayerSettings now{std::clamp(volume32, 0.0f, 1.0f), std::clamp(rate32, 0.5f, 2.0f), looped};
    if (now == sent) return;
    sent = now;
    player->act(kiv_core::audio::command::Set{player->id(), now});
}

std::string_view State::state_name() const { return state < 5 ? STATE_NAMES[state] : STATE_NAMES[0]; }

}  // namespace player

// --- the player ---

AudioPlayer::~AudioPlayer() {
    if (m_state) m_state->close();
}

tl::expected<AudioPlayer, JsError> AudioPlayer::make(std::string src, std::optional<AudioPlayerOptions> options,
                                                     const System& system, const JsHost& host) {
    float volume32 = 1, rate32 = 1;
    double volume = 1, rate = 1;
    bool looped = false;
    if (options) {
        if (options->volume) {
            auto v = checked_volume(*options->volume);
            if (!v) return tl::unexpected(std::move(v.error()));
            volume = *options->volume;
            volume32 = *v;
        }
        if (options->rate) {
            auto r = checked_rate(*options->rate);
            if (!r) return tl::unexpected(std::move(r.error()));
            rate = *options->rate;
            rate32 = *r;
        }
        looped = options->loop.value_or(false);
    }
    if (auto allowed = granted(*system.access, src); !allowed) return tl::unexpected(std::move(allowed.error()));
    auto state = std::make_shared<player::State>();
    state->src = std::move(src);
    state->volume = volume;
    state->rate = rate;
    state->volume32 = volume32;
    state->rate32 = rate32;
    state->looped = looped;
    std::weak_ptr<player::State> weak = state;
    element::js::OnceClosure release = host.on_cleanup([weak] {
        if (auto live = weak.lock()) live->close();
    });
    host.start_task(std::make_unique<RunLoop>(state, std::move(release)));
    return AudioPlayer(std::move(state));
}

Later<bool> AudioPlayer::available() {
    return Later<bool>(task::poll_fn<tl::expected<bool, JsError>>(
        [answer = std::optional<task::Answer<bool>>()](task::Context& cx) mutable
        -> std::optional<tl::expected<bool, JsError>> {
            if (!answer) answer = element::sound::audio_available();
            auto ready = answer->poll(cx);
            if (!ready) return std::nullopt;
            return tl::expected<bool, JsError>(*ready);
        }));
}

tl::expected<element::system::Stop, JsError> AudioPlayer::on(size_t event,
                                                              element::callback::Callback<Payload> listener) {
    player::State& s = *m_state;
    if (s.closed) return element::system::Stop([] {});
    const uint32_t id = s.next_listener++;
    auto& list = s.listeners[event];
    if (list.size() >= player::State::MAX_LISTENERS)
        return tl::unexpected(
            JsError::error(fmt::format("a player takes at most {} listeners per event", player::State::MAX_LISTENERS))
                .with_code("ERR_KIV_QUOTA_EXCEEDED"));
    list.emplace_back(id, std::move(listener));
    std::weak_ptr<player::State> weak = m_state;
    return element::system::Stop([weak, event, id] {
        if (auto live = weak.lock())
            std::erase_if(live->listeners[event], [id](const auto& entry) { return entry.first == id; });
    });
}

Later<task::Unit> AudioPlayer::play() {
    auto slot = std::make_shared<player::Slot>();
    player::State& s = *m_state;
    if (s.closed) {
        slot->result = tl::unexpected(JsError::error("the player was closed"));
        return waiting(std::move(slot));
    }
    if (s.state != player::State::PLAYING) s.state = player::State::LOADING;
    s.pending.push_back(slot);
    s.act(player::Request::Resume);
    return waiting(std::move(slot));
}

void AudioPlayer::preload() { m_state->act(player::Request::Preload); }

void AudioPlayer::pause() { m_state->act(player::Request::Pause); }

tl::expected<void, JsError> AudioPlayer::seek(double s) {
    if (!(s >= 0) || !std::isfinite(s) || s >= 18446744073709551616.0)
        return tl::unexpected(
            JsError::range_error(fmt::format("`seek` takes a time of 0 seconds or more, not {}", s)));
    const Duration at = from_seconds(s);
    m_state->position = at;
    m_state->act(player::Request::Seek, at);
    return {};
}

tl::expected<void, JsError> AudioPlayer::set_volume(double value) {
    auto v = checked_volume(value);
    if (!v) return tl::unexpected(std::move(v.error()));
    m_state->volume = value;
    m_state->volume32 = *v;
    m_state->resend();
    return {};
}

tl::expected<void, JsError> AudioPlayer::set_rate(double value) {
    auto r = checked_rate(value);
    if (!r) return tl::unexpected(std::move(r.error()));
    m_state->rate = value;
    m_state->rate32 = *r;
    m_state->resend();
    return {};
}

void AudioPlayer::set_loop(bool value) {
    m_state->looped = value;
    m_state->resend();
}

const element::class_::ClassDef AudioPlayer::DEF{
    "AudioPlayer", "Streamed playback of one audio source of any length.",
    [] { return std::type_index(typeid(AudioPlayer)); },
    [] { return std::string_view("kiv_core::runtime::audio::AudioPlayer"); }, PLAYER_MEMBERS};

}  // namespace kiv_core::runtime::audio

namespace kiv_core::element::callback {

js::Result<std::vector<js::JsOwned>> CallbackArgs<runtime::audio::Payload>::into_js_args(
    const runtime::audio::Payload& payload, const js::JsHost& host) {
    namespace p = runtime::audio::payload;
    std::vector<js::JsOwned> out;
    if (std::holds_alternative<p::End>(payload)) return out;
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
    js::Result<void> done = std::visit(
        [&](const auto& v) -> js::Result<void> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, p::Load>) {
                return set("duration", host.new_number(v.duration));
            } else if constexpr (std::is_same_v<V, p::Progress>) {
                if (auto r = set("currentTime", host.new_number(v.current_time)); !r) return r;
                return set("duration", host.new_number(v.duration));
            } else if constexpr (std::is_same_v<V, p::Buffering>) {
                return set("buffering", host.new_bool(v.buffering));
            } else if constexpr (std::is_same_v<V, p::Error>) {
                if (auto r = text("code", v.code); !r) return r;
                return text("message", v.message);
            } else {
                return {};
            }
        },
        payload);
    if (!done) return tl::unexpected(std::move(done.error()));
    out.push_back(std::move(made));
    return out;
}

}  // namespace kiv_core::element::callback
