// The process's log writer: which lines it lets through, how a long message is cut into system-log
// entries, how NULs and control characters are written, when lines are copied to stderr, and the
// copy an installed writer makes of what the facade logs.

#include "kiv-platform-apple/unified_log/unified_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace kiv_platform_apple::unified_log {
namespace {

using kiv_core::log::Level;

std::string repeated(char c, size_t n) { return std::string(n, c); }

TEST(UnifiedLog, MessagesAreCutIntoEntriesTheSystemLogKeepsWhole) {
    const std::string e_acute = "\xc3\xa9";
    struct Cut {
        const char* what;
        std::string message;
        std::vector<std::string> entries;
    };
    const Cut cuts[] = {
        {"empty", "", {""}},
        {"exactly the limit", repeated('a', 960), {repeated('a', 960)}},
        {"one byte over, no line feed", repeated('a', 961), {repeated('a', 960), "a"}},
        {"short with line feeds stays whole", "a\nb\nc\n", {"a\nb\nc\n"}},
        {"cut at the last line feed before the limit, which is dropped",
         repeated('a', 300) + "\n" + repeated('b', 400) + "\n" + repeated('c', 500),
         {repeated('a', 300) + "\n" + repeated('b', 400), repeated('c', 500)}},
        {"a line feed at the first byte is no cut", "\n" + repeated('a', 1000),
         {"\n" + repeated('a', 959), repeated('a', 41)}},
        {"a character across the limit moves whole", repeated('a', 959) + e_acute + "b",
         {repeated('a', 959), e_acute + "b"}},
        {"exactly the limit ending in a line feed stays whole", repeated('a', 959) + "\n",
         {repeated('a', 959) + "\n"}},
        {"three pieces", repeated('x', 2000), {repeated('x', 960), repeated('x', 960), repeated('x', 80)}},
        {"bytes that are not UTF-8 are cut three steps back", repeated('\x80', 2000),
         {repeated('\x80', 957), repeated('\x80', 957), repeated('\x80', 86)}},
    };
    for (const auto& cut : cuts) {
        std::vector<std::string> got;
        for (auto entry : entries(cut.message)) got.emplace_back(entry);
        EXPECT_EQ(got, cut.entries) << cut.what;
        for (const auto& entry : got) EXPECT_LE(entry.size(), ENTRY_BYTES) << cut.what;
    }
    // A line feed right before the limit of a longer message: the entry ends before it and the rest
    // starts after it.
    const std::string message = repeated('a', 959) + "\n" + repeated('b', 10);
    auto got = entries(message);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], repeated('a', 959));
    EXPECT_EQ(got[1], repeated('b', 10));
}

TEST(UnifiedLog, NulsAreWrittenAsBackslashZero) {
    EXPECT_EQ(c_string(std::string("a\0b", 3)), "a\\0b");
    EXPECT_EQ(c_string(std::string("\0\0", 2)), "\\0\\0");
    EXPECT_EQ(c_string("plain"), "plain");
}

TEST(UnifiedLog, TheStderrCopyEscapesWhatCouldSteerATerminal) {
    struct Copy {
        Level level;
        std::string target, message, line;
    };
    const Copy copies[] = {
        {Level::Warn, "kiv_engine", "m", "WARN kiv_engine: m\n"},
        {Level::Error, "js", "", "ERROR js: \n"},
        {Level::Info, "js", "tab\tand\nfeed", "INFO js: tab\tand\nfeed\n"},
        {Level::Warn, "js", "\x1b[2Jgone", "WARN js: \\x1b[2Jgone\n"},
        {Level::Warn, "js", std::string("a\0b\r\x7f", 5), "WARN js: a\\0b\\x0d\\x7f\n"},
        {Level::Warn, "js", "c1 \xc2\x9b" "31m, not \xc2\xa9", "WARN js: c1 \\u009b31m, not \xc2\xa9\n"},
        {Level::Debug, "t\x1b", "x", "DEBUG t\\x1b: x\n"},
        {Level::Trace, "t", "x", "TRACE t: x\n"},
    };
    for (const auto& copy : copies)
        EXPECT_EQ(stderr_line("", copy.level, copy.target, copy.message), copy.line) << copy.message;
    EXPECT_EQ(stderr_line("app ", Level::Warn, "t", "m"), "app WARN t: m\n");
}

// Points stderr at a file (or the null device) for a scope, and sets or clears environment variables.
class Redirected {
public:
    explicit Redirected(const std::filesystem::path& to) : m_saved(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~Redirected() {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved;
};

class Environment {
public:
    void set(const char* name, const char* value) {
        remember(name);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    void remember(const char* name) {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

std::filesystem::path temp_file(const char* name) {
    return std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(UnifiedLog, StderrCopiesDependOnTheRunTheTerminalAndTheDeveloperTools) {
    const auto file = temp_file("kiv-log-echo");
    struct Run {
        const char* what;
        bool to_null;
        bool verbose;
        const char* dt_mode;
        const char* ide_dt_mode;
        const char* activity_mode;
        bool echo;
    };
    const Run runs[] = {
        {"a file, nothing set", false, false, nullptr, nullptr, nullptr, true},
        {"the null device", true, false, nullptr, nullptr, nullptr, false},
        {"the null device, verbose", true, true, nullptr, nullptr, nullptr, true},
        {"the null device, logging disabled", true, false, nullptr, nullptr, "disable", false},
        {"a developer tool shows the log", false, false, "", nullptr, nullptr, false},
        {"an IDE shows the log", false, false, nullptr, "YES", nullptr, false},
        {"a developer tool, logging disabled", false, false, "1", nullptr, "disable", true},
        {"a developer tool, another activity mode", false, false, "1", nullptr, "debug", false},
        {"a developer tool, verbose", false, true, "1", nullptr, nullptr, true},
    };
    for (const auto& run : runs) {
        Environment env;
        env.set("OS_ACTIVITY_DT_MODE", run.dt_mode);
        env.set("IDE_DISABLED_OS_ACTIVITY_DT_MODE", run.ide_dt_mode);
        env.set("OS_ACTIVITY_MODE", run.activity_mode);
        bool echo = false;
        {
            Redirected redirected(run.to_null ? std::filesystem::path("/dev/null") : file);
            echo = Logger(LogOptions{"", run.verbose}).echo();
        }
        EXPECT_EQ(echo, run.echo) << run.what;
    }
    std::filesystem::remove(file);
}

TEST(UnifiedLog, OnlyErrorsWarningsAndScriptLinesPassUnlessTheRunIsVerbose) {
    Logger quiet(LogOptions{"", false});
    Logger verbose(LogOptions{"", true});
    const std::pair<Level, const char*> lines[] = {{Level::Error, "kiv_core"}, {Level::Warn, "kiv_core"},
                                                   {Level::Info, "js"},        {Level::Debug, "js"},
                                                   {Level::Info, "kiv_core"},  {Level::Debug, "kiv_core"},
                                                   {Level::Trace, "kiv_core"}};
    const bool quiet_passes[] = {true, true, true, true, false, false, false};
    for (size_t i = 0; i < std::size(lines); ++i) {
        EXPECT_EQ(quiet.enabled(lines[i].first, lines[i].second), quiet_passes[i]) << i;
        EXPECT_TRUE(verbose.enabled(lines[i].first, lines[i].second)) << i;
    }
    EXPECT_FALSE(quiet.subsystem().empty());
}

TEST(UnifiedLog, TheInstalledWriterCopiesWhatTheFacadeLetsThrough) {
    const auto file = temp_file("kiv-log-installed");
    Environment env;
    env.set("OS_ACTIVITY_DT_MODE", nullptr);
    env.set("IDE_DISABLED_OS_ACTIVITY_DT_MODE", nullptr);
    env.set("OS_ACTIVITY_MODE", nullptr);
    {
        Redirected redirected(file);
        ASSERT_TRUE(install(LogOptions{"", false}));
        EXPECT_FALSE(install(LogOptions{"second ", true})) << "the first writer stays";
        EXPECT_EQ(kiv_core::log::max_level(), Level::Info);
        kiv_core::log::warn("kiv_engine", "m");
        kiv_core::log::info("kiv_engine", "not in a quiet run");
        kiv_core::log::info("js", "console {}", 1);
        kiv_core::log::debug("js", "below the facade's level");
        kiv_core::log::error("js", "bell\x07 and {}", std::string("nul\0", 4));
    }
    EXPECT_EQ(read_all(file), "WARN kiv_engine: m\nINFO js: console 1\nERROR js: bell\\x07 and nul\\0\n");
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace kiv_platform_apple::unified_log
