#include "kiv-host/system/desktop_system_info.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kiv_host::system {
namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::string value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(DesktopSystemInfo, DarkOnlyForADarkThemeVariant) {
    DesktopSystemInfo info({});
    struct Case {
        const char* theme;
        bool dark;
    };
    for (auto c : {Case{"Adwaita:dark", true}, Case{"Adwaita", false}, Case{"dark", false},
                   Case{"Adwaita:darker", false}}) {
        ScopedEnv theme("GTK_THEME", c.theme);
        EXPECT_EQ(info.dark(), c.dark) << c.theme;
    }
}

TEST(DesktopSystemInfo, LocaleIsReadAgainAfterALocaleChange) {
    DesktopSystemInfo info({});
    std::vector<SystemChange> changes;
    info.set_change_listener([&](SystemChange c) { changes.push_back(c); });
    {
        ScopedEnv languages("LANGUAGE", "de_DE:fr");
        EXPECT_EQ(info.locale().languages, (std::vector<std::string>{"de-DE", "fr"}));
    }
    ScopedEnv languages("LANGUAGE", "pt_BR");
    EXPECT_EQ(info.locale().languages, (std::vector<std::string>{"de-DE", "fr"}));  // kept until told
    info.notify(SystemChange::Locale);
    EXPECT_EQ(info.locale().languages, (std::vector<std::string>{"pt-BR"}));
    EXPECT_EQ(changes, std::vector<SystemChange>{SystemChange::Locale});
}

TEST(DesktopSystemInfo, BackendAnswersAppStateAndBeeps) {
    int beeps = 0;
    DesktopSystemInfo info({.app_state = [] { return AppState::Inactive; }, .beep = [&] { ++beeps; }});
    EXPECT_EQ(info.app_state(), AppState::Inactive);
    info.beep();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(DesktopSystemInfo({}).app_state(), AppState::Active);
}

// A stand-in xdg-open on PATH writes its arguments into a FIFO the test reads, so the test sees
// exactly the argument vector the opener got, without waiting on a clock.
TEST(OpenWithDesktopHandler, PassesTheUrlAsOneLiteralArgument) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kiv-open-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path fifo = dir / "arguments";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << fifo.string() << "'\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    ScopedEnv path("PATH", dir.string() + ":/usr/bin:/bin");

    // Shell syntax in a URL stays text: no shell ever reads it.
    std::string url = "https://example.org/?q=$(touch${IFS}/tmp/kiv-pwned);a=`id`&b='c'";
    int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(open_with_desktop_handler(url));
    std::string got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        char buffer[512];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, size_t(n));
        if (n == 0 && !got.empty()) break;
        if (n < 0 && errno != EAGAIN) break;
    }
    ::close(fd);
    fs::remove_all(dir);
    EXPECT_EQ(got, "1|" + url + "|");
    EXPECT_FALSE(fs::exists("/tmp/kiv-pwned"));
}

}  // namespace
}  // namespace kiv_host::system
