#include "kiv-engine/perf/perf_monitor.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kiv_engine::perf {

namespace {

constexpr Duration ONE_SECOND = Duration::from_secs(1);
constexpr Duration TICK_LIMIT = Duration::from_millis(100);

double seconds(Duration d) { return double(d.secs) + double(d.nanos) / 1e9; }

Duration from_seconds(double s) {
    if (!(s > 0)) return {};
    return Duration::from_nanos(uint64_t(std::llround(s * 1e9)));
}

Duration plus(Duration a, Duration b) {
    return Instant{a.secs, a.nanos}.saturating_add(b).saturating_since(Instant{});
}

uint64_t nanos(Duration d) { return d.secs * 1'000'000'000 + d.nanos; }

bool within_a_second(Instant now, Instant then) { return now.saturating_since(then) <= ONE_SECOND; }

size_t rank_index(size_t n, float fraction) {
    float position = std::ceil(float(n) * fraction);
    long index = long(position) - 1;
    return size_t(std::clamp<long>(index, 0, long(n) - 1));
}

}  // namespace

Stat Stat::of(std::vector<Duration> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    uint64_t sum = 0;
    for (Duration d : values) sum += nanos(d);
    size_t n = values.size();
    return Stat{Duration::from_nanos(sum / n), values[rank_index(n, 0.5f)], values[rank_index(n, 0.95f)],
                values.back()};
}

PerfMonitor::PerfMonitor(kiv_core::time::Clock clock) : m_clock(std::move(clock)) {}

void PerfMonitor::vsync(Instant now, Duration interval) {
    std::lock_guard guard(m_lock);
    Inner& s = m_inner;
    if (interval != Duration{}) {
        float measured = float(1.0 / seconds(interval));
        if (s.rate && std::fabs(measured - *s.rate) < *s.rate * 0.1f)
            s.rate = *s.rate + (measured - *s.rate) * 0.1f;
        else
            s.rate = measured;
    }
    std::optional<Instant> previous = std::exchange(s.last_vsync, now);
    if (previous) {
        Duration since = now.saturating_since(*previous);
        if (since < TICK_LIMIT) s.ticks.push(since);
    }
    Duration work = std::exchange(s.pending_work, Duration{});
    if (std::exchange(s.pending_frame, false)) {
        if (s.warmup_frames > 0)
            --s.warmup_frames;
        else
            s.frames.push({now, work});
    }
}

void PerfMonitor::record_work(Duration work, bool frame) {
    std::lock_guard guard(m_lock);
    m_inner.pending_work = plus(m_inner.pending_work, work);
    if (frame) m_inner.pending_frame = true;
}

void PerfMonitor::record_latency(Duration latency) {
    std::lock_guard guard(m_lock);
    if (m_inner.warmup_frames == 0) m_inner.latencies.push(latency);
}

void PerfMonitor::record_busy(Duration busy) {
    Instant now = m_clock.now();
    std::lock_guard guard(m_lock);
    m_inner.busy.emplace_back(now, busy);
    while (!m_inner.busy.empty() && now.saturating_since(m_inner.busy.front().first) > ONE_SECOND)
        m_inner.busy.pop_front();
}

namespace {
uint64_t nanos_of(Duration d) { return d.secs * 1'000'000'000ull + d.nanos; }
Duration mean_of(Duration total, uint64_t n) { return n == 0 ? Duration{} : Duration::from_nanos(nanos_of(total) / n); }
}  // namespace

Duration TurnRecord::mean() const { return mean_of(total, turns); }
Duration TurnRecord::mean_cpu() const { return mean_of(total_cpu, turns); }

void PerfMonitor::record_turn(Duration took, Duration cpu) {
    std::lock_guard guard(m_lock);
    TurnRecord& r = m_inner.turns;
    ++r.turns;
    r.total = Duration::from_nanos(nanos_of(r.total) + nanos_of(took));
    r.longest = std::max(r.longest, took);
    r.total_cpu = Duration::from_nanos(nanos_of(r.total_cpu) + nanos_of(cpu));
    r.longest_cpu = std::max(r.longest_cpu, cpu);
}

TurnRecord PerfMonitor::take_turns() {
    std::lock_guard guard(m_lock);
    return std::exchange(m_inner.turns, TurnRecord{});
}

void PerfMonitor::record_commit(CommitTiming timing) {
    Instant now = m_clock.now();
    std::lock_guard guard(m_lock);
    if (m_inner.warmup_commits > 0) {
        --m_inner.warmup_commits;
        return;
    }
    m_inner.commits.push({now, timing});
}

void PerfMonitor::set_memory(MemoryUse memory) {
    std::lock_guard guard(m_lock);
    m_inner.memory = memory;
}

void PerfMonitor::set_process(ProcessSample sample) {
    std::lock_guard guard(m_lock);
    m_inner.process = sample;
}

PerfSnapshot PerfMonitor::snapshot() const {
    Instant now = m_clock.now();
    std::lock_guard guard(m_lock);
    const Inner& s = m_inner;
    PerfSnapshot out;
    const auto& frames = s.frames.items();

    std::vector<Instant> recent;
    for (const auto& [time, work] : frames)
        if (within_a_second(now, time)) recent.push_back(time);
    if (recent.size() >= 2 && recent.back() > recent.front()) {
        Duration span =
            std::max(now.saturating_since(recent.front()), recent.back().saturating_since(recent.front()));
        out.fps = float(double(recent.size() - 1) / seconds(span));
    }

    std::vector<Duration> work;
    for (const auto& frame : frames) work.push_back(frame.second);
    out.work = Stat::of(work);
    Duration period = from_seconds(1.0 / double(s.rate.value_or(60.0f)));
    if (!frames.empty()) {
        size_t over = size_t(std::count_if(work.begin(), work.end(), [&](Duration d) { return d > period; }));
        out.over = float(over) / float(frames.size());
    }
    if (out.work.average != Duration{}) {
        out.max_fps = float(1.0 / seconds(out.work.average));
        if (s.rate) out.max_fps = std::min(out.max_fps, *s.rate);
    }

    const auto& commits = s.commits.items();
    uint64_t items = 0;
    std::vector<Duration> script, core;
    for (const auto& [time, timing] : commits) {
        if (within_a_second(now, time)) out.commits_per_second += 1;
        items += timing.items;
        script.push_back(timing.script);
        core.push_back(timing.core);
    }
    if (!commits.empty()) out.items_per_commit = float(double(items) / double(commits.size()));

    double busy = 0;
    for (const auto& [time, d] : s.busy)
        if (within_a_second(now, time)) busy += seconds(d);
    out.engine_busy = float(busy * 100.0);

    out.tick = Stat::of({s.ticks.items().begin(), s.ticks.items().end()});
    std::vector<Duration> gaps;
    for (size_t i = 1; i < frames.size(); ++i)
        gaps.push_back(frames[i].first.saturating_since(frames[i - 1].first));
    out.gap = Stat::of(gaps);
    out.script = Stat::of(script);
    out.core = Stat::of(core);
    out.latency = Stat::of({s.latencies.items().begin(), s.latencies.items().end()});
    out.frame_work = work;
    out.process = s.process;
    out.memory = s.memory;
    out.rate = s.rate;
    return out;
}

ProcessSampler::ProcessSampler(kiv_core::time::Clock clock) : m_clock(std::move(clock)) {}

std::optional<uint64_t> resident_from_statm(std::string_view statm, uint64_t page_size) {
    std::istringstream fields{std::string(statm)};
    uint64_t size = 0, resident = 0;
    if (!(fields >> size >> resident)) return std::nullopt;
    return resident * page_size;
}

ProcessSample ProcessSampler::sample() {
    ProcessSample out;
    Instant now = m_clock.now();
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) {
        auto micros = [](const timeval& t) { return uint64_t(t.tv_sec) * 1'000'000 + uint64_t(t.tv_usec); };
        Duration cpu = Duration::from_nanos((micros(usage.ru_utime) + micros(usage.ru_stime)) * 1000);
        m_cpu.emplace_back(cpu, now);
        while (m_cpu.size() > 1 && now.saturating_since(m_cpu[1].second) >= ONE_SECOND) m_cpu.pop_front();
        const auto& [then_cpu, then] = m_cpu.front();
        Duration window = now.saturating_since(then);
        if (window >= Duration::from_millis(250)) {
            double used = cpu > then_cpu ? seconds(Instant{cpu.secs, cpu.nanos}.saturating_since(
                                               Instant{then_cpu.secs, then_cpu.nanos}))
                                         : 0.0;
            out.cpu = float(used / seconds(window) * 100.0);
        }
    }
    // The resident set is Linux's nearest figure to the physical footprint of the process.
    std::ifstream statm("/proc/self/statm");
    std::string text((std::istreambuf_iterator<char>(statm)), std::istreambuf_iterator<char>());
    long page = ::sysconf(_SC_PAGESIZE);
    if (!text.empty() && page > 0) out.memory = resident_from_statm(text, uint64_t(page));
    return out;
}

bool enabled_by_value(const std::optional<std::string>& value) {
    if (!value) return false;
    return !(value->empty() || *value == "0" || *value == "false");
}

bool enabled_by_env() {
    const char* value = std::getenv("KIV_FPS");
    return enabled_by_value(value ? std::optional<std::string>(value) : std::nullopt);
}

}  // namespace kiv_engine::perf
