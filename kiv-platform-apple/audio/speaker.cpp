#include "kiv-platform-apple/audio/speaker.h"

#include "kiv-core/log/log.h"
#include "kiv-host/audio/decoder.h"
#include "kiv-host/audio/output.h"
#include "kiv-host/loop/background.h"
#include "kiv-host/loop/media_clock.h"
#include "kiv-host/loop/run_loop.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

namespace kiv_platform_apple::audio {

namespace {

namespace ev = kiv_core::audio::event;
namespace cmd = kiv_core::audio::command;
using kiv_core::audio::AudioError;
using kiv_core::audio::PlayerSettings;
using kiv_host::audio::Pcm;

constexpr std::string_view TARGET = "kiv_platform_apple::audio";
// How often the mixer catches up with the clock, and how often a playing player reports.
constexpr Duration TICK = Duration::from_millis(10);
constexpr double PROGRESS_EVERY = 0.25;
constexpr uint64_t PLAYER_BLOCK = 4096;

double seconds_of(Duration d) { return double(d.secs) + double(d.nanos) / 1e9; }

Duration duration_of(double seconds) {
    if (!(seconds > 0)) return {};
    const double whole = std::floor(seconds);
    auto nanos = uint64_t(std::llround((seconds - whole) * 1e9));
    auto secs = uint64_t(whole);
    if (nanos >= 1'000'000'000) {
        ++secs;
        nanos -= 1'000'000'000;
    }
    return Duration{secs, uint32_t(nanos)};
}

// The frame at `at` (fractional) of channel `c` of interleaved samples, linearly interpolated.
float sample_at(const std::vector<float>& samples, uint16_t channels, uint64_t frames, double at, uint16_t c) {
    const auto i = uint64_t(at);
    const double t = at - double(i);
    const float a = samples[size_t(i * channels + c)];
    const float b = i + 1 < frames ? samples[size_t((i + 1) * channels + c)] : a;
    return float(a + (b - a) * t);
}

// Adds `frames` output frames read at `cursor` by `step` into stereo `out`; answers the frames mixed
// before the source ran out.
size_t mix_into(std::span<float> out, const std::vector<float>& samples, uint16_t channels, double& cursor, double step,
                float volume) {
    const uint64_t frames = channels ? samples.size() / channels : 0;
    const size_t wanted = out.size() / OUTPUT_CHANNELS;
    size_t n = 0;
    for (; n < wanted && cursor < double(frames); ++n, cursor += step) {
        const float left = sample_at(samples, channels, frames, cursor, 0);
        const float right = channels > 1 ? sample_at(samples, channels, frames, cursor, 1) : left;
        out[n * 2] += left * volume;
        out[n * 2 + 1] += right * volume;
    }
    return n;
}

// Reads at most `max_bytes` of the file at `path`: links are not followed, so an asset path cannot be
// pointed elsewhere after it was resolved.
tl::expected<std::vector<uint8_t>, std::string> read_bounded(const std::string& path, size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return tl::unexpected(fmt::format("cannot read the sound: {}", std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return tl::unexpected(std::string("cannot read the sound: not a file"));
    }
    if (uint64_t(st.st_size) > max_bytes) {
        ::close(fd);
        return tl::unexpected(fmt::format("the sound is {} bytes: a sound is at most {}", st.st_size, max_bytes));
    }
    std::vector<uint8_t> bytes(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

}  // namespace

tl::expected<Decoded, std::string> decode(std::span<const uint8_t> bytes, Duration max_duration) {
    auto decoded = kiv_host::audio::decode(bytes, {seconds_of(max_duration), MAX_SOUND_SAMPLES});
    if (!decoded) return tl::unexpected(std::move(decoded.error()));
    auto pcm = std::make_shared<Pcm>(std::move(decoded->pcm));
    const Duration length = duration_of(double(pcm->frames()) / pcm->rate);
    return Decoded{pcm, length, ev::Loaded{length, uint64_t(pcm->samples.size()) * 4, decoded->truncated}};
}

namespace mixing {

struct Voice {
    bool active = false;
    uint32_t sound = 0;
    double until = 0;
    double started = 0;
    std::shared_ptr<const Pcm> pcm;
    double cursor = 0;
    double step = 1;
    float volume = 1;
};

struct Player {
    uint32_t id = 0;
    std::string src;
    PlayerSettings settings;
    std::optional<std::string> path;
    bool network = false;
    std::unique_ptr<kiv_host::audio::Stream> stream;
    bool loaded = false;
    bool failed = false;
    bool pending_play = false;
    bool playing = false;
    // The block being played, the file frame it starts at, and the read position within it.
    std::vector<float> block;
    uint64_t block_start = 0;
    double cursor = 0;
    double last_progress = 0;

    std::optional<Duration> duration() const {
        if (!stream || !stream->length()) return std::nullopt;
        return duration_of(double(*stream->length()) / stream->rate());
    }
    Duration position() const {
        if (!stream) return {};
        return duration_of((double(block_start) + cursor) / stream->rate());
    }
    void close() {
        stream.reset();
        block.clear();
        block_start = 0;
        cursor = 0;
        playing = false;
    }
    void rewind() {
        if (stream) stream->seek(0);
        block.clear();
        block_start = 0;
        cursor = 0;
    }
};

}  // namespace mixing

struct Speaker::Inner : std::enable_shared_from_this<Speaker::Inner> {
    using Voice = mixing::Voice;
    using Player = mixing::Player;

    explicit Inner(Services s) : services(std::move(s)) {}

    Services services;
    std::vector<Voice> voices;
    std::map<uint32_t, Decoded> sounds;
    std::set<uint32_t> loading;
    std::map<uint32_t, std::shared_ptr<Player>> players;
    std::unique_ptr<kiv_host::audio::Output> output;
    std::optional<kiv_host::loop::TimerId> timer;
    double anchor = 0;
    uint64_t rendered = 0;
    std::vector<float> scratch;

    double now() const { return services.clock.now(); }
    void report(uint32_t id, AudioEvent event) const {
        if (services.report) services.report(id, std::move(event));
    }

    // The output, opened on first need; none where nothing plays sound.
    bool ensure_output() {
        if (output) return true;
        if (!services.device) return false;
        auto opened = services.device->open(OUTPUT_RATE, OUTPUT_CHANNELS);
        if (!opened) {
            kiv_core::log::write(kiv_core::log::Level::Warn, TARGET,
                                 fmt::format("the audio output did not open: {}", opened.error()));
            return false;
        }
        output = std::move(*opened);
        return true;
    }

    bool busy() const {
        for (const Voice& v : voices)
            if (v.active) return true;
        for (const auto& [id, p] : players)
            if (p->playing) return true;
        return false;
    }

    // Starts the mixer's ticks unless they run.
    void wake() {
        if (timer) return;
        anchor = now();
        rendered = 0;
        schedule();
    }

    void schedule() {
        std::weak_ptr<Inner> weak = weak_from_this();
        timer = services.run_loop.post_after(TICK, [weak] {
            if (auto inner = weak.lock()) inner->tick();
        });
    }

    void tick() {
        timer.reset();
        const auto due = uint64_t(std::max(0.0, std::floor((now() - anchor) * OUTPUT_RATE)));
        if (due > rendered) {
            scratch.assign(size_t(due - rendered) * OUTPUT_CHANNELS, 0.0f);
            mix(scratch);
            if (output) output->write(scratch);
            rendered = due;
        }
        const double t = now();
        for (const auto& [id, p] : players)
            if (p->playing && t - p->last_progress >= PROGRESS_EVERY) {
                p->last_progress = t;
                report(id, ev::Progress{p->position(), p->duration()});
            }
        if (busy()) schedule();
    }

    void mix(std::span<float> out) {
        for (Voice& v : voices) {
            if (!v.active) continue;
            double cursor = v.cursor;
            const size_t n = mix_into(out, v.pcm->samples, v.pcm->channels, cursor, v.step, v.volume);
            v.cursor = cursor;
            if (n < out.size() / OUTPUT_CHANNELS) v.active = false;
        }
        // Players may end (and report) while mixing, so the list is copied first.
        std::vector<std::shared_ptr<Player>> playing;
        for (const auto& [id, p] : players)
            if (p->playing) playing.push_back(p);
        for (const auto& p : playing) mix_player(*p, out);
    }

    void mix_player(Player& p, std::span<float> out) {
        size_t done = 0;
        const size_t wanted = out.size() / OUTPUT_CHANNELS;
        const double step = double(p.settings.rate) * p.stream->rate() / OUTPUT_RATE;
        while (done < wanted && p.playing) {
            const uint64_t frames = p.block.size() / p.stream->channels();
            if (p.cursor >= double(frames)) {
                p.block_start += frames;
                p.cursor -= double(frames);
                if (p.stream->read(p.block, PLAYER_BLOCK) == 0) {
                    ended(p);
                    return;
                }
                continue;
            }
            done += mix_into(out.subspan(done * OUTPUT_CHANNELS), p.block, p.stream->channels(), p.cursor, step,
                             p.settings.volume);
        }
    }

    void ended(Player& p) {
        if (p.settings.looped) {
            p.rewind();
            report(p.id, ev::Playing{});
            return;
        }
        p.playing = false;
        if (auto d = p.duration()) report(p.id, ev::Progress{*d, d});
        report(p.id, ev::Ended{});
    }

    // --- sounds ---

    // A sound or player opened where nothing plays sound is refused at once, so that nothing
    // reports a load that could never be heard.
    bool refused_without_output(uint32_t id) {
        if (ensure_output()) return false;
        report(id, ev::Failed{AudioError::Unavailable, std::string(kiv_host::audio::NO_SOUND)});
        return true;
    }

    void load(uint32_t id, kiv_core::image::ImageData bytes, Duration max_duration) {
        if (refused_without_output(id)) return;
        loading.insert(id);
        std::weak_ptr<Inner> weak = weak_from_this();
        kiv_host::loop::RunLoop& loop = services.run_loop;
        services.background.spawn([weak, id, bytes = std::move(bytes), max_duration, &loop] {
            auto result = std::make_shared<tl::expected<Decoded, std::string>>(decode(bytes.bytes(), max_duration));
            loop.post([weak, id, result] {
                if (auto inner = weak.lock()) inner->loaded(id, std::move(*result));
            });
        });
    }

    void load_file(uint32_t id, std::string url, size_t max_bytes, Duration max_duration) {
        if (refused_without_output(id)) return;
        std::optional<std::string> path;
        if (!url.starts_with("http://") && !url.starts_with("https://") && services.resolve) path = services.resolve(url);
        if (!path) {
            report(id, ev::Failed{AudioError::NotSupported, fmt::format("no sound at `{}`", url)});
            return;
        }
        loading.insert(id);
        std::weak_ptr<Inner> weak = weak_from_this();
        kiv_host::loop::RunLoop& loop = services.run_loop;
        services.background.spawn([weak, id, path = std::move(*path), max_bytes, max_duration, &loop] {
            auto bytes = read_bounded(path, max_bytes);
            auto result = std::make_shared<tl::expected<Decoded, std::string>>(
                bytes ? decode(*bytes, max_duration) : tl::expected<Decoded, std::string>(tl::unexpected(bytes.error())));
            loop.post([weak, id, result] {
                if (auto inner = weak.lock()) inner->loaded(id, std::move(*result));
            });
        });
    }

    void loaded(uint32_t id, tl::expected<Decoded, std::string> result) {
        // Unloaded meanwhile, or an earlier load of the id finished first.
        if (!loading.erase(id)) return;
        if (!result) {
            report(id, ev::Failed{AudioError::Decode, std::move(result.error())});
            return;
        }
        const ev::Loaded event = result->loaded;
        sounds.insert_or_assign(id, std::move(*result));
        report(id, event);
    }

    void play(uint32_t id, float volume, float rate) {
        auto found = sounds.find(id);
        if (found == sounds.end() || !ensure_output()) return;
        const double t = now();
        Voice* voice = nullptr;
        for (Voice& v : voices)
            if (v.until <= t) {
                voice = &v;
                break;
            }
        if (!voice && voices.size() < MAX_VOICES) {
            voices.push_back(Voice{false, 0, t, t});
            voice = &voices.back();
        }
        if (!voice)
            // Every voice is busy: the one that started first gives way (the first of a tie).
            voice = &*std::min_element(voices.begin(), voices.end(),
                                       [](const Voice& a, const Voice& b) { return a.started < b.started; });
        const Decoded& sound = found->second;
        const double speed = std::isnan(rate) ? 0.01 : std::max(double(rate), 0.01);
        *voice = Voice{true,         id, t + seconds_of(sound.duration) / speed, t, sound.pcm, 0,
                       speed * sound.pcm->rate / OUTPUT_RATE, volume};
        wake();
    }

    void stop(uint32_t id) {
        const double t = now();
        for (Voice& v : voices)
            if (v.active && v.sound == id) {
                v.active = false;
                v.until = t;
            }
    }

    // --- players ---

    // The player's media, opened on first need; none when it failed or has no file.
    kiv_host::audio::Stream* media(Player& p) {
        if (p.stream) return p.stream.get();
        if (p.failed) return nullptr;
        if (p.network) {
            fail(p, AudioError::Network, "the audio failed to load: streams from the network are not played here");
            return nullptr;
        }
        if (!p.path) return nullptr;
        auto opened = kiv_host::audio::Stream::open(*p.path);
        if (!opened) {
            fail(p, AudioError::Decode, fmt::format("the audio failed to load: {}", opened.error()));
            return nullptr;
        }
        p.stream = std::move(*opened);
        p.loaded = true;
        report(p.id, ev::Load{p.duration()});
        if (std::exchange(p.pending_play, false)) start(p);
        return p.stream.get();
    }

    void fail(Player& p, AudioError error, std::string message) {
        p.failed = true;
        p.pending_play = false;
        p.playing = false;
        report(p.id, ev::Failed{error, std::move(message)});
    }

    void start(Player& p) {
        if (!ensure_output()) {
            fail(p, AudioError::Unavailable, std::string(kiv_host::audio::NO_SOUND));
            return;
        }
        p.playing = true;
        p.last_progress = now();
        report(p.id, ev::Playing{});
        wake();
    }

    void open(const cmd::Open& c) {
        if (auto earlier = players.find(c.id); earlier != players.end()) earlier->second->close();
        if (refused_without_output(c.id)) {
            players.erase(c.id);
            return;
        }
        auto p = std::make_shared<Player>();
        p->id = c.id;
        p->src = c.src;
        p->settings = c.settings;
        const bool web = c.src.starts_with("http://") || c.src.starts_with("https://");
        if (web)
            p->network = true;
        else if (services.resolve)
            p->path = services.resolve(c.src);
        players.insert_or_assign(c.id, p);
        if (!web && !p->path) fail(*p, AudioError::NotSupported, fmt::format("{}: cannot resolve the source", c.src));
    }

    void resume(Player& p) {
        if (p.failed) {
            p.close();
            p.loaded = p.failed = false;
        }
        kiv_host::audio::Stream* stream = media(p);
        if (!stream) return;
        if (!p.loaded) {
            p.pending_play = true;
            return;
        }
        // A player that played to its end starts again from the beginning.
        if (!p.playing && p.stream->length() && p.block_start + uint64_t(p.cursor) >= *p.stream->length()) p.rewind();
        start(p);
    }

    void seek(Player& p, Duration position) {
        kiv_host::audio::Stream* stream = media(p);
        if (!stream) return;
        const auto frame = uint64_t(std::llround(seconds_of(position) * stream->rate()));
        stream->seek(frame);
        p.block.clear();
        p.cursor = 0;
        p.block_start = stream->length() ? std::min(frame, *stream->length()) : frame;
        const std::optional<Duration> length = p.duration();
        report(p.id, ev::Progress{length ? std::min(position, *length) : position, length});
    }
};

Speaker::Speaker(Services services) : m_inner(std::make_shared<Inner>(std::move(services))) {}

Speaker::~Speaker() {
    if (m_inner->timer) m_inner->services.run_loop.cancel(*m_inner->timer);
    for (auto& [id, p] : m_inner->players) p->close();
    m_inner->players.clear();
    m_inner->output.reset();
}

void Speaker::command(const AudioCommand& command) {
    Inner& in = *m_inner;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, cmd::Load>) {
                in.load(c.id, c.bytes, c.max_duration);
            } else if constexpr (std::is_same_v<C, cmd::LoadUrl>) {
                in.load_file(c.id, c.url, c.max_bytes, c.max_duration);
            } else if constexpr (std::is_same_v<C, cmd::Play>) {
                in.play(c.id, c.volume, c.rate);
            } else if constexpr (std::is_same_v<C, cmd::Stop>) {
                in.stop(c.id);
            } else if constexpr (std::is_same_v<C, cmd::Unload>) {
                in.stop(c.id);
                in.sounds.erase(c.id);
                in.loading.erase(c.id);
            } else if constexpr (std::is_same_v<C, cmd::Open>) {
                in.open(c);
            } else {
                auto found = in.players.find(c.id);
                if (found == in.players.end()) return;
                std::shared_ptr<mixing::Player> p = found->second;
                if constexpr (std::is_same_v<C, cmd::Preload>) {
                    in.media(*p);
                } else if constexpr (std::is_same_v<C, cmd::Resume>) {
                    in.resume(*p);
                } else if constexpr (std::is_same_v<C, cmd::Pause>) {
                    p->pending_play = false;
                    if (std::exchange(p->playing, false)) in.report(p->id, ev::Paused{});
                } else if constexpr (std::is_same_v<C, cmd::Seek>) {
                    in.seek(*p, c.position);
                } else if constexpr (std::is_same_v<C, cmd::Set>) {
                    p->settings = c.settings;
                } else if constexpr (std::is_same_v<C, cmd::Close>) {
                    p->close();
                    in.players.erase(found);
                }
            }
        },
        command.get());
}

void Speaker::mix(std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    m_inner->mix(out);
}

size_t Speaker::voice_count() const { return m_inner->voices.size(); }

size_t Speaker::busy_voices() const {
    const double t = m_inner->now();
    return size_t(std::count_if(m_inner->voices.begin(), m_inner->voices.end(),
                                [t](const mixing::Voice& v) { return v.active && v.until > t; }));
}

bool Speaker::has_sound(uint32_t id) const { return m_inner->sounds.contains(id); }

}  // namespace kiv_platform_apple::audio
