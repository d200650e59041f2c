#pragma once
// The one logging facade of kiv. Every line has a level, a target (the module path of the code that
// logs, or "kiv::perf" for timings and "js" for script console output) and a lower-case message
// formatted with fmt. The backend writes to the system log and, in development, to stderr; tests
// capture lines with `Capture`.

#include <fmt/core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::log {

enum class Level : uint8_t { Error, Warn, Info, Debug, Trace };

std::string_view level_name(Level level);

struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
};

// A destination for log lines. Sinks are called under the facade's lock, one line at a time.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const Record& record) = 0;
};

// Lines more verbose than the threshold are dropped before formatting. The initial threshold
// comes from KIV_LOG ("error", "warn", "info", "debug", "trace"; default "info").
void set_max_level(Level level);
Level max_level();
inline bool enabled(Level level) { return level <= max_level(); }

// Writes one already formatted line to every sink.
void write(Level level, std::string_view target, std::string_view message);

// Adds a sink next to the default ones; the handle removes it when destroyed.
class SinkHandle {
public:
    explicit SinkHandle(std::shared_ptr<Sink> sink);
    SinkHandle(const SinkHandle&) = delete;
    SinkHandle& operator=(const SinkHandle&) = delete;
    ~SinkHandle();

private:
    std::shared_ptr<Sink> m_sink;
};

// Collects every line written while it lives; for tests.
class Capture {
public:
    struct Line {
        Level level;
        std::string target;
        std::string message;
        bool operator==(const Line&) const = default;
    };

    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Line> lines() const;
    // Lines of one target, in order.
    std::vector<std::string> messages(std::string_view target) const;
    void clear();

private:
    class Collector;
    std::shared_ptr<Collector> m_collector;
    std::unique_ptr<SinkHandle> m_handle;
};

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!enabled(level)) return;
    write(level, target, fmt::vformat(format, fmt::make_format_args(args...)));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace kiv_core::log
