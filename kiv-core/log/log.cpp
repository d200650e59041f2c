#include "kiv-core/log/log.h"
#include "kiv-core/log/backend.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/sinks/syslog_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace kiv_core::log {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
    }
    return spdlog::level::info;
}

Level level_from_env() {
    const char* value = std::getenv("KIV_LOG");
    if (!value) return Level::Info;
    std::string_view v(value);
    for (Level l : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace})
        if (v == level_name(l)) return l;
    return Level::Info;
}

// Development builds and explicit requests also echo to stderr; the system log always gets the line.
bool stderr_wanted() {
    if (const char* value = std::getenv("KIV_LOG_STDERR")) return std::string_view(value) != "0";
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

// Forwards lines to spdlog sinks, writing the target in front of the message.
class BackendSink final : public Sink {
public:
    explicit BackendSink(spdlog::sink_ptr sink) : m_sink(std::move(sink)) {
        m_sink->set_pattern("%Y-%m-%dT%H:%M:%S.%e %l %v");
    }
    void write(const Record& record) override {
        std::string line = fmt::format("{}: {}", record.target, record.message);
        spdlog::details::log_msg msg(spdlog::source_loc{}, "kiv", to_spdlog(record.level), line);
        m_sink->log(msg);
        if (record.level <= Level::Warn) m_sink->flush();
    }

private:
    spdlog::sink_ptr m_sink;
};

struct State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Sink>> sinks;
    std::atomic<Level> max{level_from_env()};
    // How many sinks at the front of the list are the default ones, and whether a backend took their place.
    size_t default_sinks = 0;
    bool backend_set = false;

    State() {
        sinks.push_back(std::make_shared<BackendSink>(
            std::make_shared<spdlog::sinks::syslog_sink_st>("kiv", 0, 1 << 3 /* LOG_USER */, true)));
        if (stderr_wanted())
            sinks.push_back(std::make_shared<BackendSink>(std::make_shared<spdlog::sinks::stderr_sink_st>()));
        default_sinks = sinks.size();
    }
};

State& state() {
    static State* s = new State();  // never destroyed: logging stays usable during static teardown
    return *s;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
    case Level::Error: return "error";
    case Level::Warn: return "warn";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
    case Level::Trace: return "trace";
    }
    return "info";
}

void set_max_level(Level level) { state().max.store(level, std::memory_order_relaxed); }
Level max_level() { return state().max.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string_view message) {
    State& s = state();
    Record record{level, target, message};
    std::lock_guard lock(s.mutex);
    for (auto& sink : s.sinks) sink->write(record);
}

bool set_backend(std::shared_ptr<Sink> backend) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.backend_set) return false;
    s.backend_set = true;
    // The default sinks come first in the list; sinks added since (captures) stay.
    s.sinks.erase(s.sinks.begin(), s.sinks.begin() + std::ptrdiff_t(s.default_sinks));
    s.sinks.insert(s.sinks.begin(), std::move(backend));
    return true;
}

SinkHandle::SinkHandle(std::shared_ptr<Sink> sink) : m_sink(std::move(sink)) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back(m_sink);
}

SinkHandle::~SinkHandle() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.erase(std::remove(s.sinks.begin(), s.sinks.end(), m_sink), s.sinks.end());
}

class Capture::Collector final : public Sink {
public:
    void write(const Record& record) override {
        std::lock_guard lock(mutex);
        lines.push_back({record.level, std::string(record.target), std::string(record.message)});
    }
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

Capture::Capture() : m_collector(std::make_shared<Collector>()), m_handle(std::make_unique<SinkHandle>(m_collector)) {}
Capture::~Capture() = default;

std::vector<Capture::Line> Capture::lines() const {
    std::lock_guard lock(m_collector->mutex);
    return m_collector->lines;
}

std::vector<std::string> Capture::messages(std::string_view target) const {
    std::lock_guard lock(m_collector->mutex);
    std::vector<std::string> out;
    for (const auto& line : m_collector->lines)
        if (line.target == target) out.push_back(line.message);
    return out;
}

void Capture::clear() {
    std::lock_guard lock(m_collector->mutex);
    m_collector->lines.clear();
}

}  // namespace kiv_core::log
