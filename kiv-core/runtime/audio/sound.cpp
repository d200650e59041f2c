#include "kiv-core/access/access.h"
#include "kiv-core/access/media.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/system.h"
#include "kiv-core/fatal.h"
#include "kiv-core/image/data_uri.h"
#include "kiv-core/runtime/audio/audio.h"

#include <fmt/format.h>

namespace kiv_core::runtime::audio {

namespace {

namespace task = element::task;
namespace module = element::module;
namespace class_ = element::class_;
namespace es = element::sound;
using element::Thrown;
using element::js::JsHost;
using element::js::JsRaw;
using es::AudioFailure;
using image::ImageData;

constexpr uint8_t GENERIC_FAILURE = AudioFailure::CANCELLED;
constexpr uint8_t QUOTA = uint8_t(AudioError::QuotaExceeded);

// The media rules of the application as the element-level check reads them: local files are
// read under the roots of its `fs.read` grants.
class AccessRules final : public es::MediaRules {
public:
    AccessRules(const access::Access& access, const access::MediaFiles& files) : m_access(access), m_files(files) {}
    bool allows_audio() const override { return m_access.allows_audio(); }
    tl::expected<std::string, es::MediaRefusal> media_url(std::string_view uri) const override {
        access::MediaUrl verdict = m_access.media_url(uri, std::nullopt, &m_files);
        if (!verdict.granted())
            return tl::unexpected(es::MediaRefusal{std::string(access::media_capability(uri, std::nullopt)),
                                                   access::media_grant_advice(uri, std::nullopt)});
        if (verdict.kind == access::MediaUrl::Kind::Rewritten) return std::move(verdict.text);
        return std::string(uri);
    }

private:
    const access::Access& m_access;
    const access::MediaFiles& m_files;
};

// The local media roots of a runtime's sounds, resolved on its first load and kept for its life.
struct SoundMediaRoots {
    std::shared_ptr<const access::MediaFiles> files;
};

std::shared_ptr<const access::MediaFiles> sound_media_roots(const System& system) {
    std::shared_ptr<SoundMediaRoots> kept = system.locals.get<SoundMediaRoots>();
    if (!kept->files) {
        // Local media files are read on the desktop systems only.
        const bool desktop = system.os == 2 || system.os == 3 || system.os == 4;
        kept->files = std::make_shared<const access::MediaFiles>(
            access::MediaFiles::make(*system.access, system.data_dir, system.paths, desktop));
    }
    return kept->files;
}

using LoadOutcome = tl::expected<std::shared_ptr<es::Buffer>, AudioFailure>;

// The first event of a load's channel, or none when the channel ended first.
task::BoxFuture<std::optional<kiv_core::audio::AudioEvent>> first_event(kiv_core::audio::AudioEvents events) {
    return task::poll_fn<std::optional<kiv_core::audio::AudioEvent>>(
        [events = std::move(events)](task::Context& cx) -> std::optional<std::optional<kiv_core::audio::AudioEvent>> {
            auto next = events.poll_next(cx);
            if (!next) return std::nullopt;
            return std::move(next->event);
        });
}

std::string event_text(const kiv_core::audio::AudioEvent& event) {
    namespace ev = kiv_core::audio::event;
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::Loaded>)
                return fmt::format("Loaded {{ duration: {}.{:09}s, bytes: {}, truncated: {} }}", e.duration.secs,
                                   e.duration.nanos, e.bytes, e.truncated);
            else if constexpr (std::is_same_v<E, ev::Load>)
                return e.duration ? fmt::format("Load {{ duration: {}.{:09}s }}", e.duration->secs, e.duration->nanos)
                                  : std::string("Load { duration: none }");
            else if constexpr (std::is_same_v<E, ev::Playing>)
                return "Playing";
            else if constexpr (std::is_same_v<E, ev::Paused>)
                return "Paused";
            else if constexpr (std::is_same_v<E, ev::Progress>)
                return fmt::format("Progress {{ position: {}.{:09}s }}", e.position.secs, e.position.nanos);
            else if constexpr (std::is_same_v<E, ev::Buffer>)
                return fmt::format("Buffer {{ buffering: {} }}", e.buffering);
            else if constexpr (std::is_same_v<E, ev::Ended>)
                return "Ended";
            else
                return fmt::format("Failed {{ error: {}, message: \"{}\" }}", error_code(e.error), e.message);
        },
        event);
}

// The failure of a load whose engine ended while it waited.
LoadOutcome engine_ended() { return tl::unexpected(AudioFailure::make(GENERIC_FAILURE, "the load was cancelled")); }

// Sends the platform the encoded sound and waits for its one answer; a sound that is too long or
// would overrun the decoded budget is unloaded again before the failure is reported.
//
// The loads hold the executor weakly: the executor keeps their tasks, so a strong hold across an
// await would keep both alive for good when the platform never answers.
task::Async<LoadOutcome> decode_on_platform(std::weak_ptr<task::Executor> weak, kiv_core::audio::AudioCommand command,
                                            std::string key, std::string name) {
    namespace ev = kiv_core::audio::event;
    const uint32_t id = command.id();
    auto [sink, events] = kiv_core::audio::channel();
    if (auto executor = weak.lock())
        executor->act(task::Action::of(es::LoadSound{std::move(command), std::move(sink)}));
    else
        co_return engine_ended();
    // Every awaited future is a named local: a temporary in an awaited expression is not safe
    // across a suspension with this compiler.
    auto answer = first_event(events);
    std::optional<kiv_core::audio::AudioEvent> first = co_await std::move(answer);
    auto unload = [&] { es::act(weak, kiv_core::audio::command::Unload{id}); };
    if (!first) co_return tl::unexpected(AudioFailure::make(GENERIC_FAILURE, "the sound did not load"));
    if (auto* failed = std::get_if<ev::Failed>(&*first)) {
        unload();
        co_return tl::unexpected(AudioFailure::make(uint8_t(failed->error), failed->message));
    }
    auto* loaded = std::get_if<ev::Loaded>(&*first);
    if (!loaded) {
        unload();
        co_return tl::unexpected(AudioFailure::make(
            GENERIC_FAILURE, fmt::format("the platform answered a load with {}", event_text(*first))));
    }
    if (loaded->truncated || loaded->duration > sound::MAX_LENGTH) {
        unload();
        co_return tl::unexpected(AudioFailure::make(
            QUOTA, fmt::format("`{}` is longer than {} s: play it with an AudioPlayer", name,
                               sound::MAX_LENGTH.secs)));
    }
    std::shared_ptr<task::Executor> executor = weak.lock();
    if (!executor) co_return engine_ended();
    std::shared_ptr<es::Sounds> sounds = executor->registry<es::Sounds>();
    if (loaded->bytes > sound::MAX_DECODED_BYTES || sounds->decoded_bytes > sound::MAX_DECODED_BYTES - loaded->bytes) {
        unload();
        co_return tl::unexpected(AudioFailure::make(
            QUOTA, fmt::format("the sounds loaded would take more than {} bytes decoded", sound::MAX_DECODED_BYTES)));
    }
    sounds->decoded_bytes += loaded->bytes;
    auto buffer = std::make_shared<es::Buffer>(std::move(key), id, loaded->bytes, executor, loaded->duration);
    co_return buffer;
}

struct Named {
    std::string key;
    std::string name;
    // The encoded bytes when the engine holds them; none when the platform reads `url` itself.
    std::optional<ImageData> bytes;
    std::string url;
};

// Gets the encoded bytes and has the platform decode them: inline sources are decoded here,
// everything else the platform reads itself, bounded by the same limit.
task::Async<LoadOutcome> fetch(std::weak_ptr<task::Executor> executor, Named named) {
    if (!named.bytes && named.url.starts_with("data:")) {
        auto decoded = image::decode_data_uri(named.url);
        if (!decoded) co_return tl::unexpected(AudioFailure::make(uint8_t(AudioError::NotSupported), decoded.error()));
        named.bytes = ImageData::from(std::move(decoded->bytes));
    }
    const uint32_t id = kiv_core::audio::ids::next();
    if (named.bytes) {
        if (auto big = es::too_big(named.bytes->size(), fmt::format("`{}`", named.name)))
            co_return tl::unexpected(std::move(*big));
        kiv_core::audio::AudioCommand load = kiv_core::audio::command::Load{id, *named.bytes, named.name, sound::MAX_LENGTH};
        auto decoding = decode_on_platform(executor, std::move(load), named.key, named.name);
        LoadOutcome outcome = co_await std::move(decoding);
        co_return outcome;
    }
    kiv_core::audio::AudioCommand load =
        kiv_core::audio::command::LoadUrl{id, named.url, size_t(es::MAX_SOUND_BYTES), sound::MAX_LENGTH};
    auto decoding = decode_on_platform(executor, std::move(load), named.key, named.name);
    LoadOutcome outcome = co_await std::move(decoding);
    co_return outcome;
}

task::Async<LoadOutcome> load_sound(es::SoundSource source, std::shared_ptr<const access::Access> access,
                                    std::shared_ptr<const access::MediaFiles> files) {
    std::weak_ptr<task::Executor> weak = element::ambient::executor();
    AccessRules rules(*access, *files);
    // The element-level capability check, and where the sound comes from.
    Named named;
    if (std::holds_alternative<ImageData>(source.form)) {
        if (!rules.allows_audio())
            co_return tl::unexpected(AudioFailure{"sound is not granted: add `\"audio\": true` to capabilities in kiv.json",
                                                  "audio", AudioFailure::NOT_GRANTED});
    }
    std::optional<std::string> uri;
    if (auto* text = std::get_if<std::string>(&source.form)) {
        auto allowed = es::granted_uri(rules, *text, es::asset_uri(*text));
        if (!allowed) co_return tl::unexpected(std::move(allowed.error()));
        uri = std::move(*allowed);
    }
    task::Answer<bool> asked = es::audio_available();
    const bool available = co_await std::move(asked);
    if (!available) co_return tl::unexpected(AudioFailure::make(uint8_t(AudioError::Unavailable), "nothing plays sound here"));
    if (auto* bytes = std::get_if<ImageData>(&source.form)) {
        if (auto big = es::too_big(bytes->size(), "the sound's bytes")) co_return tl::unexpected(std::move(*big));
        const std::string_view media_type = kiv_core::audio::sniff(bytes->bytes());
        named.key = image::data_key(media_type, bytes->bytes());
        named.name = named.key;
        named.bytes = *bytes;
    } else {
        const std::string& text = std::get<std::string>(source.form);
        named.key = *uri;
        named.name = text;
        named.url = *uri;
    }

    std::shared_ptr<es::Sounds> sounds;
    if (auto executor = weak.lock())
        sounds = executor->registry<es::Sounds>();
    else
        co_return engine_ended();
    if (auto found = sounds->sources.find(named.key); found != sounds->sources.end()) {
        if (auto* loaded = std::get_if<std::weak_ptr<es::Buffer>>(&found->second)) {
            if (auto alive = loaded->lock()) co_return alive;
        } else {
            std::shared_ptr<es::Pending> pending = std::get<std::shared_ptr<es::Pending>>(found->second);
            auto waiting = es::wait(std::move(pending));
            LoadOutcome shared = co_await std::move(waiting);
            co_return shared;
        }
    }
    if (sounds->len() >= sound::MAX_SOUNDS)
        co_return tl::unexpected(
            AudioFailure::make(QUOTA, fmt::format("an app loads at most {} sounds at once", sound::MAX_SOUNDS)));
    auto pending = std::make_shared<es::Pending>();
    sounds->sources.insert_or_assign(named.key, pending);
    es::LoadGuard guard(named.key, pending, weak);

    auto fetching = fetch(weak, named);
    LoadOutcome result = co_await std::move(fetching);
    guard.complete();
    if (result) {
        sounds->sources.insert_or_assign(named.key, std::weak_ptr<es::Buffer>(*result));
        pending->finish(*result);
    } else {
        sounds->sources.erase(named.key);
        pending->finish(tl::unexpected(result.error()));
    }
    co_return result;
}

// --- the class's members ---

tl::expected<module::Starter, Thrown> sound_available_member(const JsHost&) {
    return element::system::start(Sound::available());
}

tl::expected<module::Starter, Thrown> sound_load_member(const JsHost& host) {
    element::js::JsOwned given = host.own(host.arg(0));
    auto src = es::SoundSource::from_js(given.in());
    if (!src) return tl::unexpected(class_::bad_arg(std::move(src.error()), "Sound.load", "src"));
    return element::system::start(Sound::load(std::move(*src), host.system(), host));
}

tl::expected<JsRaw, Thrown> sound_play_member(const JsHost& host) {
    constexpr std::string_view label = "Sound.play";
    std::optional<PlayOptions> options;
    element::js::JsOwned given = host.own(host.arg(0));
    if (!given.in().is_nullish()) {
        auto decoded = PlayOptions::from_js(given.in());
        if (!decoded) return tl::unexpected(class_::bad_arg(std::move(decoded.error()), label, "options"));
        options = std::move(*decoded);
    }
    return class_::call_member<Sound>(host, label, {}, [&](const Sound& s) {
        return s.play(options).map([] { return element::callback::Nothing{}; });
    });
}

tl::expected<JsRaw, Thrown> sound_stop_member(const JsHost& host) {
    return class_::call_member<Sound>(host, "Sound.stop", {}, [](const Sound& s) { s.stop(); });
}

tl::expected<JsRaw, Thrown> sound_duration_member(const JsHost& host) {
    return class_::call_member<Sound>(host, "Sound.duration", {}, [](const Sound& s) { return s.duration(); });
}

void sound_class(std::vector<const class_::ClassDef*>& classes) { classes.push_back(&Sound::DEF); }

constexpr module::ArgDecl LOAD_ARGS[] = {{"src"}};
constexpr module::ArgDecl PLAY_ARGS[] = {{"options", module::no_type, true}};

using Kind = class_::MemberKind;
const class_::Member SOUND_MEMBERS[] = {
    {module::Task{sound_available_member}, "available", "Whether sound can be played here.", {}, nullptr, {}, nullptr,
     Kind::Static},
    {module::Task{sound_load_member}, "load", "Decodes a short sound (at most 5 s) once; shared by source.", LOAD_ARGS,
     sound_class, {}, nullptr, Kind::Static},
    {module::Sync{sound_play_member}, "play", "Starts one more playback; playbacks overlap.", PLAY_ARGS, nullptr, {},
     nullptr, Kind::Method},
    {module::Sync{sound_stop_member}, "stop", "Stops every playback of the sound.", {}, nullptr, {}, nullptr, Kind::Method},
    {module::Sync{sound_duration_member}, "duration", "The length in seconds.", {}, nullptr, {}, nullptr, Kind::Getter},
};

// The load future of `Sound.load`: the capability refusal, or the sound in the slot.
task::Async<tl::expected<Sound, JsError>> loaded(es::SoundSource source, tl::expected<void, JsError> allowed,
                                                 std::shared_ptr<sound::Slot> slot, element::js::OnceClosure cancel,
                                                 std::shared_ptr<const access::Access> access,
                                                 std::shared_ptr<const access::MediaFiles> files, std::string text) {
    if (!allowed) co_return tl::unexpected(std::move(allowed.error()));
    auto loading = load_sound(std::move(source), std::move(access), std::move(files));
    LoadOutcome outcome = co_await std::move(loading);
    if (!outcome) {
        // The clean-up is withdrawn: there is nothing to let go.
        if (cancel) cancel();
        co_return tl::unexpected(thrown(outcome.error(), text));
    }
    slot->buffer = std::move(*outcome);
    co_return Sound(std::move(slot));
}

}  // namespace

Later<Sound> Sound::load(es::SoundSource source, const System& system, const JsHost& host) {
    const std::string text = std::holds_alternative<std::string>(source.form) ? std::get<std::string>(source.form) : "";
    auto allowed = granted(*system.access, text);
    auto slot = std::make_shared<sound::Slot>();
    std::weak_ptr<sound::Slot> weak = slot;
    element::js::OnceClosure cancel = host.on_cleanup([weak] {
        if (auto live = weak.lock()) *live = sound::Slot{};
    });
    return Later<Sound>(
        loaded(std::move(source), std::move(allowed), std::move(slot), std::move(cancel), system.access,
               sound_media_roots(system), text)
            .boxed());
}

Later<bool> Sound::available() { return AudioPlayer::available(); }

tl::expected<void, JsError> Sound::play(std::optional<PlayOptions> options) const {
    float volume = 1, rate = 1;
    if (options && options->volume) {
        auto v = checked_volume(*options->volume);
        if (!v) return tl::unexpected(std::move(v.error()));
        volume = *v;
    }
    if (options && options->rate) {
        auto r = checked_rate(*options->rate);
        if (!r) return tl::unexpected(std::move(r.error()));
        rate = *r;
    }
    if (m_slot->buffer)
        m_slot->buffer->act(kiv_core::audio::command::Play{m_slot->buffer->id(), std::clamp(volume, 0.0f, 1.0f),
                                                           std::clamp(rate, 0.5f, 2.0f)});
    return {};
}

void Sound::stop() const {
    if (m_slot->buffer) m_slot->buffer->act(kiv_core::audio::command::Stop{m_slot->buffer->id()});
}

double Sound::duration() const {
    if (!m_slot->buffer) return 0;
    const Duration length = m_slot->buffer->length();
    return double(length.secs) + double(length.nanos) / 1e9;
}

const element::class_::ClassDef Sound::DEF{"Sound", "A short sound decoded once and played any number of times.",
                                           [] { return std::type_index(typeid(Sound)); },
                                           [] { return std::string_view("kiv_core::runtime::audio::Sound"); }, SOUND_MEMBERS};

}  // namespace kiv_core::runtime::audio

namespace kiv_core::element::value {

Result<JsOwned> JsValue<runtime::audio::Sound>::to_js(const runtime::audio::Sound& sound, const JsHost& host) {
    return class_::class_into_js(sound, host);
}

}  // namespace kiv_core::element::value
