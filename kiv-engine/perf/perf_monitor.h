#pragma once
// Timings of both threads for the performance overlay: the main thread records display refreshes,
// its work per refresh and the latency of mount batches; the engine records its busy time, each
// commit's timing and the memory figures; the overlay stores process samples and asks for one
// consistent snapshot of statistics at a time.

#include "kiv-core/time/time.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_engine::perf {

using kiv_core::time::Duration;
using kiv_core::time::Instant;

// One commit pass of the engine loop.
struct CommitTiming {
    Duration script;
    Duration core;
    uint32_t commits = 0;
    uint32_t items = 0;
};

// The engine's turns since they were last taken: how many, their time in all and the longest,
// measured in real time whatever the engine's own clock reads (a manual or frame-stepped clock does
// not move while a turn works).
// Beside it the engine thread's processor time in the same turns, which a busy machine's other
// work does not lengthen.
struct TurnRecord {
    uint64_t turns = 0;
    Duration total;
    Duration longest;
    Duration total_cpu;
    Duration longest_cpu;
    // The mean turn (real or processor time); none before the first.
    Duration mean() const;
    Duration mean_cpu() const;
};

struct MemoryUse {
    uint64_t heap_bytes = 0;
    uint64_t heap_objects = 0;
    uint64_t nodes = 0;
    uint64_t ids = 0;
    bool operator==(const MemoryUse&) const = default;
};

struct ProcessSample {
    std::optional<uint64_t> memory;  // resident bytes
    std::optional<float> cpu;        // percent of one core
    std::optional<float> gpu;        // filled by the platform's probe, if any
    bool operator==(const ProcessSample&) const = default;
};

struct Stat {
    Duration average;
    Duration median;
    Duration p95;
    Duration max;
    static Stat of(std::vector<Duration> values);
    bool operator==(const Stat&) const = default;
};

struct PerfSnapshot {
    ProcessSample process;
    std::optional<MemoryUse> memory;
    std::vector<Duration> frame_work;
    std::optional<float> rate;
    Stat tick, gap, work, script, core, latency;
    float fps = 0;
    float max_fps = 0;
    float over = 0;
    float commits_per_second = 0;
    float items_per_commit = 0;
    float engine_busy = 0;
};

// A queue that keeps the newest `CAPACITY` entries.
template <typename T>
class Ring {
public:
    static constexpr size_t CAPACITY = 120;
    void push(T value) {
        if (m_items.size() == CAPACITY) m_items.pop_front();
        m_items.push_back(std::move(value));
    }
    const std::deque<T>& items() const { return m_items; }

private:
    std::deque<T> m_items;
};

class PerfMonitor {
public:
    explicit PerfMonitor(kiv_core::time::Clock clock = kiv_core::time::Clock::system());

    void vsync(Instant now, Duration interval);
    void record_work(Duration work, bool frame);
    void record_latency(Duration latency);
    void record_busy(Duration busy);
    // One engine turn's real time (its timers, tasks, commit and what follows it), for the record.
    void record_turn(Duration took, Duration cpu = {});
    // The turns since the last take (or since the monitor was made), and a new record from now.
    TurnRecord take_turns();
    void record_commit(CommitTiming timing);
    void set_memory(MemoryUse memory);
    void set_process(ProcessSample sample);
    PerfSnapshot snapshot() const;

private:
    struct Inner {
        ProcessSample process;
        std::optional<MemoryUse> memory;
        Ring<std::pair<Instant, Duration>> frames;
        Ring<Duration> ticks;
        Ring<std::pair<Instant, CommitTiming>> commits;
        Ring<Duration> latencies;
        std::deque<std::pair<Instant, Duration>> busy;
        TurnRecord turns;
        std::optional<float> rate;
        Duration pending_work;
        std::optional<Instant> last_vsync;
        uint32_t warmup_frames = 4;
        uint32_t warmup_commits = 4;
        bool pending_frame = false;
    };
    kiv_core::time::Clock m_clock;
    mutable std::mutex m_lock;
    Inner m_inner;
};

// Samples the process's CPU use and resident memory.
class ProcessSampler {
public:
    explicit ProcessSampler(kiv_core::time::Clock clock = kiv_core::time::Clock::system());
    ProcessSample sample();

private:
    kiv_core::time::Clock m_clock;
    std::deque<std::pair<Duration, Instant>> m_cpu;
};

// The resident bytes in a /proc/<pid>/statm text (its second field, in pages).
std::optional<uint64_t> resident_from_statm(std::string_view statm, uint64_t page_size);

// Whether a KIV_FPS value switches the monitor on: any value but "", "0" and "false".
bool enabled_by_value(const std::optional<std::string>& value);
bool enabled_by_env();

}  // namespace kiv_engine::perf
