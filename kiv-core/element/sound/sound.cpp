#include "kiv-core/element/sound/sound.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/fatal.h"

#include <fmt/format.h>

#include <utility>

namespace kiv_core::element::sound {

value::Decoded<SoundSource> SoundSource::from_js(js::JsIn v) {
    if (std::optional<std::string> path = v.host.string(v.raw)) return SoundSource{std::move(*path)};
    if (std::optional<std::vector<uint8_t>> bytes = v.host.bytes(v.raw))
        return SoundSource{ImageData::from(std::move(*bytes))};
    return tl::make_unexpected(v.expected("a string or a Uint8Array"));
}

std::string asset_uri(std::string_view path) {
    const size_t colon = path.find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        path.substr(0, colon).find('/') == std::string_view::npos)
        return std::string(path);
    if (!path.empty() && path[0] == '/') return std::string(path);
    while (path.substr(0, 2) == "./") path.remove_prefix(2);
    return fmt::format("asset:/{}", path);
}

tl::expected<std::string, AudioFailure> granted_uri(const MediaRules& rules, std::string_view name,
                                                    std::string_view uri) {
    if (!rules.allows_audio())
        return tl::make_unexpected(
            AudioFailure{"sound is not granted: add `\"audio\": true` to capabilities in kiv.json", "audio",
                         AudioFailure::NOT_GRANTED});
    auto allowed = rules.media_url(uri);
    if (allowed) return std::move(*allowed);
    MediaRefusal& refusal = allowed.error();
    return tl::make_unexpected(AudioFailure{
        fmt::format("`{}` is not granted by capabilities.{}: {}", name, refusal.capability, refusal.advice),
        refusal.capability, AudioFailure::NOT_GRANTED});
}

std::optional<AudioFailure> too_big(uint64_t size, std::string_view name) {
    if (size <= MAX_SOUND_BYTES) return std::nullopt;
    return AudioFailure::make(AudioFailure::TOO_BIG, fmt::format("{} is {} bytes: a sound is at most {}",
                                                                 name, size, MAX_SOUND_BYTES));
}

void act(const std::weak_ptr<task::Executor>& executor, AudioCommand command) {
    if (auto live = executor.lock()) live->act(task::Action::of(audio::actions::Send{std::move(command)}));
}

Buffer::~Buffer() {
    auto executor = m_executor.lock();
    if (!executor) return;
    std::shared_ptr<Sounds> sounds = executor->registry<Sounds>();
    sounds->decoded_bytes = sounds->decoded_bytes > m_size ? sounds->decoded_bytes - m_size : 0;
    auto found = sounds->sources.find(m_key);
    // Only a loaded entry whose buffer is gone is this one's; a new load of the source stays.
    if (found != sounds->sources.end()) {
        if (auto loaded = std::get_if<std::weak_ptr<Buffer>>(&found->second); loaded && loaded->expired())
            sounds->sources.erase(found);
    }
    executor->act(task::Action::of(audio::actions::Send{audio::command::Unload{m_id}}));
}

void Buffer::act(AudioCommand command) const { sound::act(m_executor, std::move(command)); }

void Pending::finish(LoadResult result) {
    if (m_borrowed) fatal("already borrowed");
    m_borrowed = true;
    State old = std::exchange(m_state, State(Loading{}));
    if (result)
        m_state = std::move(*result);
    else
        m_state = std::move(result.error());
    std::vector<Waker> waiters = std::exchange(m_waiters, {});
    m_borrowed = false;
    // What the state held is dropped before anyone is woken.
    old = Loading{};
    for (const Waker& w : waiters) w.wake();
}

std::optional<LoadResult> Pending::poll(const Waker& waker) {
    if (m_borrowed) fatal("already borrowed");
    if (auto buffer = std::get_if<std::shared_ptr<Buffer>>(&m_state)) return LoadResult(*buffer);
    if (auto failure = std::get_if<AudioFailure>(&m_state)) return LoadResult(tl::make_unexpected(*failure));
    m_waiters.push_back(waker);
    return std::nullopt;
}

size_t Sounds::len() const {
    size_t n = 0;
    for (const auto& [key, source] : sources) {
        if (std::holds_alternative<std::shared_ptr<Pending>>(source))
            ++n;
        else if (!std::get<std::weak_ptr<Buffer>>(source).expired())
            ++n;
    }
    return n;
}

LoadGuard::~LoadGuard() {
    if (m_completed) return;
    if (auto executor = m_executor.lock()) executor->registry<Sounds>()->sources.erase(m_key);
    m_pending->finish(
        tl::make_unexpected(AudioFailure::make(AudioFailure::CANCELLED, "the load was cancelled")));
}

task::BoxFuture<LoadResult> wait(std::shared_ptr<Pending> pending) {
    return task::poll_fn<LoadResult>(
        [pending = std::move(pending)](task::Context& cx) { return pending->poll(cx.waker); });
}

namespace {

struct ReadSlot {
    std::mutex lock;
    std::optional<ReadResult> result;
    std::optional<Waker> waker;
};

}  // namespace

task::BoxFuture<ReadResult> read(const std::function<void(ReadCompletion)>& start) {
    auto slot = std::make_shared<ReadSlot>();
    start([slot](ReadResult result) {
        std::optional<Waker> waker;
        {
            std::lock_guard guard(slot->lock);
            slot->result = std::move(result);
            waker = std::exchange(slot->waker, std::nullopt);
        }
        if (waker) waker->wake();
    });
    return task::poll_fn<ReadResult>([slot](task::Context& cx) -> std::optional<ReadResult> {
        std::lock_guard guard(slot->lock);
        if (slot->result) return std::exchange(slot->result, std::nullopt);
        slot->waker = cx.waker;
        return std::nullopt;
    });
}

AudioPlayer::AudioPlayer(AudioPlayer&& o) noexcept
    : m_events(o.m_events), m_executor(std::move(o.m_executor)), m_settings(o.m_settings), m_id(o.m_id) {
    o.m_moved = true;
}

AudioPlayer::~AudioPlayer() {
    if (!m_moved) act(audio::command::Close{m_id});
}

void AudioPlayer::act(AudioCommand command) const { sound::act(m_executor, std::move(command)); }

AudioPlayer audio_player(std::string_view source, PlayerSettings settings) {
    std::shared_ptr<task::Executor> executor = ambient::executor();
    const uint32_t id = audio::ids::next();
    auto [sink, events] = audio::channel();
    executor->act(
        task::Action::of(audio::actions::OpenPlayer{asset_uri(source), settings, id, std::move(sink)}));
    return AudioPlayer(std::move(events), executor, id, settings);
}

task::Answer<bool> audio_available() {
    std::shared_ptr<task::Executor> executor = ambient::executor();
    task::Answer<bool> answer;
    executor->act(task::Action::of(audio::actions::Available{answer.cell()}));
    return answer;
}

}  // namespace kiv_core::element::sound
