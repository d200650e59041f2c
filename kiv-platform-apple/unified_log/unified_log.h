#pragma once
// The process's log writer: every line the logging facade lets through goes to the system log
// (syslog, under the application's name, with the line's target in front), cut into entries the
// system log keeps whole, and, in a development run or on a usable terminal, is copied to stderr.
// Installed once, early in start-up; it lives until the process ends. Any thread may log.

#include "kiv-core/log/log.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_platform_apple::unified_log {

struct LogOptions {
    // Written in front of every stderr copy, with no separator.
    std::string prefix;
    // A development run: every level down to info is written and always copied to stderr.
    bool verbose = false;
};

// The longest entry the system log is given, in bytes of message text.
inline constexpr size_t ENTRY_BYTES = 960;

// Makes the one logger of the process (a later call reuses it and ignores its own options) the
// facade's backend and lets lines down to info through. False, changing nothing, when a backend was
// installed before.
bool install(LogOptions options);

// The text with every NUL byte written as the two characters backslash and "0", so that a line is
// never cut short where the system wants NUL-terminated strings.
std::string c_string(std::string_view text);

// The entries a message is written as, in order: each at most ENTRY_BYTES, cut after the last line
// feed before the limit (the line feed dropped) or else at the last character boundary before it.
std::vector<std::string_view> entries(std::string_view message);

// What the stderr copy of a line reads: prefix, level name, target and message, and a line feed.
// Control characters other than line feed and tab are written escaped, so a line cannot steer the
// terminal it is shown on.
std::string stderr_line(std::string_view prefix, kiv_core::log::Level level, std::string_view target,
                        std::string_view message);

// Whether accepted lines are copied to stderr: always in a verbose run; never when stderr is closed
// or the null device; when the system log is switched off for the process (OS_ACTIVITY_MODE
// "disable"); otherwise unless a developer tool already shows the system log (OS_ACTIVITY_DT_MODE or
// IDE_DISABLED_OS_ACTIVITY_DT_MODE set). Reads the environment and stderr.
bool echoes(bool verbose);

class Logger final : public kiv_core::log::Sink {
public:
    // Reads the executable's name, the environment and stderr once.
    explicit Logger(LogOptions options);
    ~Logger() override;

    // Error and warning lines, script console lines (target "js") and, in a verbose run, every line.
    bool enabled(kiv_core::log::Level level, std::string_view target) const;
    void write(const kiv_core::log::Record& record) override;

    const std::string& subsystem() const { return m_subsystem; }
    bool echo() const { return m_echo; }

private:
    LogOptions m_options;
    std::string m_subsystem;
    bool m_echo = false;
};

}  // namespace kiv_platform_apple::unified_log
