// The "os" module: this machine's system and processor, the home directory from HOME or
// USERPROFILE with its refusal, and the line-ending constant.

#include "kiv-core/element/json_host.h"
#include "kiv-core/runtime/os/os.h"
#include "kiv-core/runtime/process/process.h"
#include "kiv-core/tests/runtime/fs_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kiv_core::runtime::os {
namespace {

using element::json_host::JsonHost;

// Sets or clears one environment variable for a scope.
class EnvSet {
public:
    EnvSet(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvSet() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

std::string call(std::string_view name) {
    JsonHost host;
    for (const auto& f : Os::FUNCTIONS) {
        if (f.name != name) continue;
        auto result = std::get<element::module::Sync>(f.call).call(host);
        if (!result) return fs::testing::described(result.error().error());
        return host.describe(*result);
    }
    return "no such function";
}

TEST(OsModule, TheMachineItRunsOn) {
    EXPECT_EQ(call("platform"), "\"linux\"");
    EXPECT_EQ(call("arch"), "\"" + std::string(process::arch_name()) + "\"");
    ASSERT_EQ(std::size(Os::CONSTANTS), 1u);
    EXPECT_EQ(Os::CONSTANTS[0].name, "EOL");
    EXPECT_EQ(std::get<std::string_view>(Os::CONSTANTS[0].value), "\n");
}

TEST(OsModule, TheHomeDirectoryIsTheFirstAbsoluteOfHomeAndUserProfile) {
    struct Case {
        const char* home;
        const char* profile;
        std::string answer;
    };
    const std::string refused =
        "Error: os.homedir(): no absolute native home directory is configured "
        "[code=ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]";
    const Case cases[] = {
        {"/home/ada", "/users/ada", "\"/home/ada\""},
        {nullptr, "/users/ada", "\"/users/ada\""},
        {"", "/users/ada", "\"/users/ada\""},
        {"relative/home", "/users/ada", "\"/users/ada\""},
        {"~", nullptr, refused},
        {nullptr, "C:\\Users\\ada", refused},
        {nullptr, nullptr, refused},
        // Bytes that are not UTF-8 are replaced.
        {"/home/\xFF" "ada", nullptr, "\"/home/\xEF\xBF\xBD" "ada\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EnvSet home("HOME", c.home);
        EnvSet profile("USERPROFILE", c.profile);
        EXPECT_EQ(call("homedir"), c.answer);
    }
}

}  // namespace
}  // namespace kiv_core::runtime::os
