#include "kiv-platform-apple/unified_log/unified_log.h"

#include "kiv-core/log/backend.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace kiv_platform_apple::unified_log {

namespace {

using kiv_core::log::Level;

std::string_view upper_name(Level level) {
    switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    }
    return "INFO";
}

// The system log's priority for a level, and the text in front of the message that keeps warnings
// apart from the other lines written at the default priority.
std::pair<int, std::string_view> priority_of(Level level) {
    switch (level) {
    case Level::Error: return {LOG_ERR, ""};
    case Level::Warn: return {LOG_NOTICE, "WARN "};
    case Level::Info: return {LOG_NOTICE, ""};
    case Level::Debug:
    case Level::Trace: return {LOG_DEBUG, ""};
    }
    return {LOG_NOTICE, ""};
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

void escape_into(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n' || byte == '\t') {
            out += char(byte);
        } else if (byte == 0) {
            out += "\\0";
        } else if (byte < 0x20 || byte == 0x7f) {
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // The C1 controls, which some terminals obey as escape sequences.
            fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned char>(text[++i]));
        } else {
            out += char(byte);
        }
    }
}

// The standard error copies of all threads go out one whole line at a time.
std::mutex& stderr_lock() {
    static std::mutex lock;
    return lock;
}

void write_stderr(std::string_view line) {
    std::lock_guard lock(stderr_lock());
    while (!line.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a failed copy is not reported anywhere
        line.remove_prefix(size_t(n));
    }
}

// The application's name as the system log shows it: the running executable's file name, else "kiv".
std::string executable_name() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.filename().empty()) return "kiv";
    return path.filename().string();
}

}  // namespace

std::string c_string(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

std::vector<std::string_view> entries(std::string_view message) {
    std::vector<std::string_view> out;
    std::string_view rest = message;
    for (;;) {
        if (rest.size() <= ENTRY_BYTES) {
            out.push_back(rest);
            break;
        }
        size_t limit = ENTRY_BYTES;
        // A character is at most four bytes: text that is not UTF-8 is cut where three steps back end.
        for (int back = 0; back < 3 && is_continuation(rest[limit]); ++back) --limit;
        const size_t feed = rest.substr(0, limit).rfind('\n');
        if (feed != std::string_view::npos && feed != 0) {
            out.push_back(rest.substr(0, feed));
            rest.remove_prefix(feed + 1);
            if (rest.empty()) break;
        } else {
            out.push_back(rest.substr(0, limit));
            rest.remove_prefix(limit);
        }
    }
    return out;
}

std::string stderr_line(std::string_view prefix, Level level, std::string_view target, std::string_view message) {
    std::string out;
    out.reserve(prefix.size() + target.size() + message.size() + 10);
    out += prefix;
    out += upper_name(level);
    out += ' ';
    escape_into(out, target);
    out += ": ";
    escape_into(out, message);
    out += '\n';
    return out;
}

bool echoes(bool verbose) {
    if (verbose) return true;
    struct stat err {};
    if (::fstat(STDERR_FILENO, &err) != 0) return false;
    if (S_ISCHR(err.st_mode)) {
        struct stat null {};
        if (::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == err.st_rdev) return false;
    }
    const char* mode = std::getenv("OS_ACTIVITY_MODE");
    if (mode && std::string_view(mode) == "disable") return true;
    return !std::getenv("IDE_DISABLED_OS_ACTIVITY_DT_MODE") && !std::getenv("OS_ACTIVITY_DT_MODE");
}

Logger::Logger(LogOptions options)
    : m_options(std::move(options)), m_subsystem(c_string(executable_name())), m_echo(echoes(m_options.verbose)) {
    // The name is kept by the system log for every later line: it lives as long as the logger.
    ::openlog(m_subsystem.c_str(), LOG_PID, LOG_USER);
}

Logger::~Logger() = default;

bool Logger::enabled(Level level, std::string_view target) const {
    return level == Level::Error || level == Level::Warn || target == "js" || m_options.verbose;
}

void Logger::write(const kiv_core::log::Record& record) {
    if (!enabled(record.level, record.target)) return;
    if (m_echo) write_stderr(stderr_line(m_options.prefix, record.level, record.target, record.message));
    const auto [priority, front] = priority_of(record.level);
    // Entries the system log would drop are not cut or converted at all.
    if (!(::setlogmask(0) & LOG_MASK(priority))) return;
    const std::string category = c_string(record.target);
    std::string text;
    for (std::string_view entry : entries(record.message)) {
        text.assign(front);
        text += entry;
        ::syslog(priority, "%s: %s", category.c_str(), c_string(text).c_str());
    }
}

bool install(LogOptions options) {
    static std::once_flag made;
    static std::shared_ptr<Logger> logger;
    std::call_once(made, [&] { logger = std::make_shared<Logger>(std::move(options)); });
    if (!kiv_core::log::set_backend(logger)) return false;
    kiv_core::log::set_max_level(Level::Info);
    return true;
}

}  // namespace kiv_platform_apple::unified_log
