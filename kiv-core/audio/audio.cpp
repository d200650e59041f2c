#include "kiv-core/audio/audio.h"
#include "kiv-core/audio/payload.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace kiv_core::audio {

uint32_t AudioCommand::id() const {
    return std::visit([](const auto& c) { return c.id; }, m_command);
}

bool AudioSink::send(AudioEvent event) const {
    std::optional<element::task::Waker> waker;
    {
        std::lock_guard guard(m_channel->lock);
        if (m_channel->closed) return false;
        m_channel->events.push_back(std::move(event));
        waker = std::exchange(m_channel->waker, std::nullopt);
    }
    // Woken after the lock is released, so the reader can take the event at once.
    if (waker) waker->wake();
    return true;
}

void AudioSink::close() const {
    std::optional<element::task::Waker> waker;
    {
        std::lock_guard guard(m_channel->lock);
        m_channel->closed = true;
        waker = std::exchange(m_channel->waker, std::nullopt);
    }
    if (waker) waker->wake();
}

std::optional<AudioEvents::Next> AudioEvents::poll_next(element::task::Context& cx) const {
    std::lock_guard guard(m_channel->lock);
    if (!m_channel->events.empty()) {
        AudioEvent front = std::move(m_channel->events.front());
        m_channel->events.pop_front();
        return Next{std::move(front)};
    }
    if (m_channel->closed) return Next{std::nullopt};
    m_channel->waker = cx.waker;
    return std::nullopt;
}

std::pair<AudioSink, AudioEvents> channel() {
    auto shared = std::make_shared<Channel>();
    return {AudioSink(shared), AudioEvents(shared)};
}

namespace ids {

uint32_t next() {
    static std::atomic<uint32_t> NEXT{1};
    return NEXT.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace ids

std::string_view sniff(std::span<const uint8_t> b) {
    const size_t n = b.size();
    auto at = [&](size_t offset, const char* tag) { return std::memcmp(b.data() + offset, tag, 4) == 0; };
    if (n >= 4) {
        if (n >= 12 && at(0, "RIFF") && at(8, "WAVE")) return "audio/wav";
        if (n >= 12 && at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return "audio/aiff";
        if (at(0, "caff")) return "audio/x-caf";
        if (at(0, "fLaC")) return "audio/flac";
        if (at(0, "OggS")) return "audio/ogg";
        if (n >= 8 && at(4, "ftyp")) return "audio/mp4";
    }
    if (n <= 1) return "application/octet-stream";
    if (n >= 3 && b[0] == 0x49 && b[1] == 0x44 && b[2] == 0x33) return "audio/mpeg";
    if (b[0] != 0xFF) return "application/octet-stream";
    if ((b[1] & 0xF6) == 0xF0) return "audio/aac";
    if (b[1] >= 0xE0) return "audio/mpeg";
    return "application/octet-stream";
}

// --- events as the platform reports them ---


namespace {

using element::SharedString;
using ops::PayloadValue;

struct Fields {
    ops::PayloadFields list;
    void add(const char* name, PayloadValue value) { list.push_back({SharedString::from_static(name), std::move(value)}); }
    void duration(const char* secs, const char* nanos, Duration d) {
        add(secs, PayloadValue::number(double(d.secs)));
        add(nanos, PayloadValue::number(double(d.nanos)));
    }
};

std::optional<double> number_of(const ops::EventPayload& payload, std::string_view name) {
    const PayloadValue* value = payload.field(name);
    if (!value) return std::nullopt;
    return value->as_number();
}

std::optional<Duration> duration_of(const ops::EventPayload& payload, std::string_view secs, std::string_view nanos) {
    auto s = number_of(payload, secs);
    auto n = number_of(payload, nanos);
    if (!s || !n || !(*s >= 0) || !(*s < 1.8e19) || !(*n >= 0 && *n < 1e9)) return std::nullopt;
    return Duration{uint64_t(*s), uint32_t(*n)};
}

}  // namespace

ops::EventPayload event_payload(uint32_t id, const AudioEvent& event) {
    Fields f;
    f.add("id", PayloadValue::number(id));
    f.add("event", PayloadValue::number(double(event.index())));
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::Loaded>) {
                f.duration("secs", "nanos", e.duration);
                f.add("bytes", PayloadValue::number(double(e.bytes)));
                f.add("truncated", PayloadValue::boolean(e.truncated));
            } else if constexpr (std::is_same_v<E, event::Load>) {
                if (e.duration) f.duration("secs", "nanos", *e.duration);
            } else if constexpr (std::is_same_v<E, event::Progress>) {
                f.duration("position_secs", "position_nanos", e.position);
                if (e.duration) f.duration("secs", "nanos", *e.duration);
            } else if constexpr (std::is_same_v<E, event::Buffer>) {
                f.add("buffering", PayloadValue::boolean(e.buffering));
            } else if constexpr (std::is_same_v<E, event::Failed>) {
                f.add("error", PayloadValue::number(double(e.error)));
                f.add("message", PayloadValue::text(e.message));
            }
        },
        event);
    return ops::EventPayload::fields(std::move(f.list));
}

std::optional<std::pair<uint32_t, AudioEvent>> from_payload(const ops::EventPayload& payload) {
    auto id = number_of(payload, "id");
    auto tag = number_of(payload, "event");
    if (!id || !tag || !(*id >= 0 && *id <= 4294967295.0)) return std::nullopt;
    const auto number = uint32_t(*id);
    auto flag = [&](std::string_view name) {
        const PayloadValue* value = payload.field(name);
        return value && value->as_bool() && *value->as_bool();
    };
    std::optional<AudioEvent> event;
    switch (int(*tag)) {
        case 0:
            if (auto d = duration_of(payload, "secs", "nanos"); d)
                if (auto bytes = number_of(payload, "bytes"); bytes && *bytes >= 0)
                    event = event::Loaded{*d, uint64_t(*bytes), flag("truncated")};
            break;
        case 1: event = event::Load{duration_of(payload, "secs", "nanos")}; break;
        case 2: event = event::Playing{}; break;
        case 3: event = event::Paused{}; break;
        case 4:
            if (auto p = duration_of(payload, "position_secs", "position_nanos"))
                event = event::Progress{*p, duration_of(payload, "secs", "nanos")};
            break;
        case 5: event = event::Buffer{flag("buffering")}; break;
        case 6: event = event::Ended{}; break;
        case 7: {
            auto error = number_of(payload, "error");
            const PayloadValue* message = payload.field("message");
            if (error && *error >= 0 && *error <= double(AudioError::Unavailable) && message && message->as_text())
                event = event::Failed{AudioError(uint8_t(*error)), std::string(*message->as_text())};
            break;
        }
        default: break;
    }
    if (!event) return std::nullopt;
    return std::pair{number, std::move(*event)};
}

}  // namespace kiv_core::audio
