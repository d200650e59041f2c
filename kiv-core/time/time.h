#pragma once
// The one place engine-thread code reads the time. A thread may have a clock installed; a manual
// clock only moves when its owner advances it, which makes timers deterministic in tests and in
// hosts that step time themselves.

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kiv_core::time {

// A span of time: whole seconds and nanoseconds below one second.
struct Duration {
    uint64_t secs = 0;
    uint32_t nanos = 0;

    static constexpr Duration from_nanos(uint64_t ns) { return {ns / 1'000'000'000, uint32_t(ns % 1'000'000'000)}; }
    static constexpr Duration from_millis(uint64_t ms) { return {ms / 1000, uint32_t(ms % 1000) * 1'000'000}; }
    static constexpr Duration from_secs(uint64_t s) { return {s, 0}; }
    constexpr auto operator<=>(const Duration&) const = default;
};

// A monotonic point in time, in the same two parts.
struct Instant {
    uint64_t secs = 0;
    uint32_t nanos = 0;

    // The latest representable instant; a deadline here never comes.
    static constexpr Instant max() { return {UINT64_MAX, 999'999'999}; }
    constexpr auto operator<=>(const Instant&) const = default;

    // This instant plus `d`, saturating at `max()` instead of wrapping.
    Instant saturating_add(Duration d) const;
    // How far this instant lies after `earlier`, zero when it does not.
    Duration saturating_since(Instant earlier) const;
};

// The current monotonic instant: the installed clock's, else the operating system's.
Instant now();
// Wall-clock milliseconds since the Unix epoch, by the same rule.
double unix_ms();
// Whether the thread runs on a manual clock.
bool manual();

class ClockGuard;

// The system clock (holds nothing) or a shared manual clock.
class Clock {
public:
    static Clock system() { return Clock(); }
    // A manual clock starting at `base`, whose wall-clock time at `base` is `unix_origin_ms`.
    // With `moves_with_frames` the engine driver steps it by one frame period on each display frame.
    static Clock manual(Instant base = Instant{1000, 0}, double unix_origin_ms = 0, bool moves_with_frames = false);
    // A manual clock that also moves forward by `step` each time it is read: time passes with
    // the work done, as on a real clock, yet every run sees the same instants.
    static Clock stepping(Duration step, Instant base = Instant{1000, 0}, double unix_origin_ms = 0);

    Instant now() const;
    double unix_ms() const;
    bool is_manual() const { return m_manual != nullptr; }
    // Moves a manual clock forward to `target`; never backwards. The system clock ignores it.
    // Alarms due by the new time leave the list and run on the calling thread, earliest first, after
    // the clock's lock is released (so they may read the clock or register alarms; one registered
    // already due runs on the next advance).
    void advance_to(Instant target) const;
    void advance_by(Duration d) const;
    // Registers a callback run once when a manual clock reaches `due`, after alarms due at the same
    // instant. The system clock never fires alarms and drops it.
    void add_alarm(Instant due, std::function<void()> callback) const;
    // The earliest pending alarm of a manual clock.
    std::optional<Instant> next_alarm() const;
    // Whether the engine driver advances this clock with display frames.
    bool moves_with_frames() const;

    // Makes this the current clock of the calling thread until the guard is dropped.
    [[nodiscard]] ClockGuard enter() const;

private:
    struct Manual;
    std::shared_ptr<Manual> m_manual;
};

class [[nodiscard]] ClockGuard {
public:
    ClockGuard(const ClockGuard&) = delete;
    ClockGuard& operator=(const ClockGuard&) = delete;
    ~ClockGuard();

private:
    friend class Clock;
    ClockGuard(bool had, Clock previous) : m_had(had), m_previous(std::move(previous)) {}
    bool m_had;
    Clock m_previous;
};

}  // namespace kiv_core::time
