// Checking a launch request, the environment a child gets and the program a name stands for.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "kiv-core/runtime/process/native.h"
#include "kiv-core/tests/process/process_fixture.h"

namespace kiv_core::runtime::process::testing {
namespace {

using native::Launch;

struct LaunchRefusal {
    const char* what;
    std::string executable;
    size_t arg_count;
    std::optional<std::string> cwd;
    std::string expected;
};

TEST(ProcessLaunch, EveryRefusalWithItsExactError) {
    ScratchDir dir;
    const std::string program = child_program();
    const std::string work = dir / "work";
    fs::create_directory(work);
    std::ofstream(dir / "work/file") << "x";
    std::ofstream(dir / "plain") << "x";
    const std::vector<std::string> granted = {program, "./kiv_process_child", "ls"};
    const std::vector<LaunchRefusal> table = {
        {"empty executable", "", 0, work, "TypeError|invalid executable"},
        {"NUL in executable", std::string("ls\0x", 4), 0, work, "TypeError|invalid executable"},
        {"not listed", "/bin/true", 0, work,
         "Error|`/bin/true` is not granted by capabilities.process.execute|"
         R"({"code":"ERR_ACCESS_DENIED","permission":"process","resource":"/bin/true"})"},
        {"listed but not a valid command", "./kiv_process_child", 0, work,
         "Error|`./kiv_process_child` is not granted by capabilities.process.execute|"
         R"({"code":"ERR_ACCESS_DENIED","permission":"process","resource":"./kiv_process_child"})"},
        {"listed in another case", "LS", 0, work,
         "Error|`LS` is not granted by capabilities.process.execute|"
         R"({"code":"ERR_ACCESS_DENIED","permission":"process","resource":"LS"})"},
        {"too many arguments", program, 4097, work, "TypeError|too many arguments"},
        {"cwd outside the write roots", program, 0, "/etc",
         "Error|cwd `/etc`: filesystem write is not granted by capabilities.fs|"
         R"({"code":"ERR_ACCESS_DENIED","permission":"fs","resource":"/etc"})"},
        {"relative cwd", program, 0, "work",
         "TypeError|cwd `work`: filesystem paths must be absolute and contain no parent traversal"},
        {"cwd with parent traversal", program, 0, work + "/../work",
         "TypeError|cwd `" + work + "/../work`: filesystem paths must be absolute and contain no parent traversal"},
        {"cwd that is a file", program, 0, work + "/file",
         R"(Error|cwd must be an existing directory|{"code":"ENOTDIR","path":")" + work + "/file\"}"},
        {"cwd that does not exist", program, 0, work + "/missing",
         R"(Error|cwd must be an existing directory|{"code":"ENOENT","path":")" + work + "/missing\"}"},
        {"placeholder without an anchor", program, 0, "${pluginDir}/x",
         "TypeError|cwd `${pluginDir}/x`: host anchor ${pluginDir} unavailable"},
        // The system reads a path only up to a NUL: the cwd checked would not be the one entered.
        {"NUL in cwd", program, 0, work + std::string("\0/../../etc", 11),
         "TypeError|cwd `" + work + std::string("\0/../../etc", 11) + "`: invalid filesystem path"},
        {"NUL in a granted cwd", program, 0, work + std::string("\0", 1),
         "TypeError|cwd `" + work + std::string("\0", 1) + "`: invalid filesystem path"},
    };
    for (const LaunchRefusal& row : table) {
        SCOPED_TRACE(row.what);
        System system = linux_system(granted, dir / "data", {work});
        auto launch = Launch::make(system, row.executable, std::vector<std::string>(row.arg_count, "a"), row.cwd,
                                   std::nullopt);
        ASSERT_FALSE(launch);
        EXPECT_EQ(error_text(launch.error()), row.expected);
    }
}

TEST(ProcessLaunch, AnArgumentHoldingANulIsRefused) {
    ScratchDir dir;
    const std::string program = child_program();
    const std::string work = dir / "work";
    fs::create_directory(work);
    System system = linux_system({program}, dir / "data", {work});
    using namespace std::string_literals;
    for (const std::string& bad : {"a\0b"s, "\0"s, "ab\0"s}) {
        auto launch = Launch::make(system, program, {"first", bad}, work, std::nullopt);
        ASSERT_FALSE(launch);
        EXPECT_EQ(error_text(launch.error()), "TypeError|invalid argument");
    }
    // Empty arguments are arguments like any other.
    EXPECT_TRUE(Launch::make(system, program, {"", "b"}, work, std::nullopt));
}

TEST(ProcessLaunch, HostsAndDefaultDirectories) {
    ScratchDir dir;
    const std::string program = child_program();
    for (uint8_t os : {0, 1, 5}) {
        System system = linux_system({program}, dir / "data");
        system.os = os;
        auto launch = Launch::make(system, "", {}, std::nullopt, std::nullopt);
        EXPECT_EQ(error_text(launch.error()),
                  R"(Error|process is available on desktop hosts|{"code":"ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"})");
    }
    auto no_data = Launch::make(linux_system({program}, std::nullopt), program, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(error_text(no_data.error()),
              "TypeError|this host configured no app data directory for a default cwd; pass options.cwd");

    std::ofstream(dir / "blocker") << "x";
    auto blocked = Launch::make(linux_system({program}, dir / "blocker/data"), program, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(error_text(blocked.error()),
              R"(Error|could not create the app data directory: Not a directory (os error 20)|{"code":"ENOTDIR"})");

    // Without a cwd the data directory is made, parents and all, and used.
    const std::string data = dir / "a/b/data";
    auto made = Launch::make(linux_system({program}, data), program, std::vector<std::string>(4096, "x"), std::nullopt,
                             time::Duration::from_secs(3));
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(made->cwd, data);
    EXPECT_EQ(made->args.size(), 4096u);
    EXPECT_EQ(made->timeout, time::Duration::from_secs(3));
    EXPECT_EQ(made->executable, program);
}

TEST(ProcessLaunch, CwdIsResolvedInsideAWriteRoot) {
    ScratchDir dir;
    const std::string program = child_program();
    fs::create_directories(dir.path() / "data/inner");
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "data/inner", dir.path() / "data/link");
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "data/escape");
    System system = linux_system({program}, dir / "data", {"${dataDir}"});

    auto placeholder = Launch::make(system, program, {}, "${dataDir}/inner", std::nullopt);
    ASSERT_TRUE(placeholder) << placeholder.error().message();
    EXPECT_EQ(placeholder->cwd, dir / "data/inner");
    auto link = Launch::make(system, program, {}, dir / "data/link", std::nullopt);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->cwd, dir / "data/inner");
    // A link inside the root that leads out of it is judged where it leads.
    auto escape = Launch::make(system, program, {}, dir / "data/escape", std::nullopt);
    ASSERT_FALSE(escape);
    EXPECT_EQ(error_text(escape.error()), "Error|cwd `" + (dir / "data/escape") +
                                              "`: filesystem write is not granted by capabilities.fs|"
                                              R"({"code":"ERR_ACCESS_DENIED","permission":"fs","resource":")" +
                                              (dir / "data/escape") + "\"}");
    // A read root grants no working directory.
    access::Capabilities read_only;
    read_only.process.execute = {program};
    read_only.fs.read = {dir.path().string()};
    System reading(std::make_shared<const access::Access>(read_only, std::nullopt), dir / "data", {},
                   element::system::Quotas());
    reading.os = 4;
    EXPECT_FALSE(Launch::make(reading, program, {}, dir / "data", std::nullopt));
    // The ceiling must grant the directory too.
    access::Capabilities ceiling;
    ceiling.process.execute = {program};
    ceiling.fs.write = {dir / "elsewhere"};
    EXPECT_FALSE(Launch::make(linux_system({program}, dir / "data", {"${dataDir}"}, {}, ceiling), program, {},
                              dir / "data/inner", std::nullopt));
}

TEST(ProcessLaunch, ChildEnvironmentIsBuiltFromScratch) {
    EnvGuard lc("LC_ALL", "C.UTF-8");
    EnvGuard lc_other("LC_TIME", "x");
    EnvGuard path("PATH", "/usr/bin:/bin");
    EnvGuard home("HOME", "/home/someone");
    EnvGuard mixed_case("Path", "no");
    EnvGuard almost("LCX", "no");
    EnvGuard listed("KIV_TEST_LISTED", "yes");
    EnvGuard secret("KIV_TEST_SECRET", "no");
    EnvGuard ceiling_only("KIV_TEST_CEILING_ONLY", "no");

    access::Capabilities ceiling;
    ceiling.process.env = {"KIV_TEST_LISTED", "KIV_TEST_CEILING_ONLY"};
    System system = linux_system({}, std::nullopt, {}, {"KIV_TEST_LISTED"}, ceiling);
    const native::Environment env = native::child_env(*system.access);
    auto value_of = [&](std::string_view name) -> std::optional<std::string> {
        for (const auto& [n, v] : env)
            if (n == name) return v;
        return std::nullopt;
    };
    EXPECT_EQ(value_of("LC_ALL"), "C.UTF-8");
    EXPECT_EQ(value_of("LC_TIME"), "x");
    EXPECT_EQ(value_of("PATH"), "/usr/bin:/bin");
    EXPECT_EQ(value_of("HOME"), "/home/someone");
    EXPECT_EQ(value_of("KIV_TEST_LISTED"), "yes");
    EXPECT_EQ(value_of("Path"), std::nullopt);
    EXPECT_EQ(value_of("LCX"), std::nullopt);
    EXPECT_EQ(value_of("KIV_TEST_SECRET"), std::nullopt);
    EXPECT_EQ(value_of("KIV_TEST_CEILING_ONLY"), std::nullopt);
    // Every name kept is one of the admitted kinds.
    for (const auto& [name, value] : env) {
        const bool fixed = name == "PATH" || name == "HOME" || name == "TMPDIR" || name == "TMP" || name == "TEMP" ||
                           name == "LANG" || name == "SYSTEMROOT" || name == "USERPROFILE";
        EXPECT_TRUE(fixed || name.starts_with("LC_") || name == "KIV_TEST_LISTED") << name;
    }
}

TEST(ProcessLaunch, ExecutableMustBeAnExecutableRegularFile) {
    ScratchDir dir;
    std::ofstream(dir / "plain") << "x";
    ::chmod((dir / "plain").c_str(), 0644);
    std::ofstream(dir / "group-only") << "x";
    ::chmod((dir / "group-only").c_str(), 0610);
    fs::create_symlink(child_program(), dir.path() / "link");
    struct Row {
        std::string path;
        std::string expected;
    };
    const std::vector<Row> table = {
        {dir.path().string(), R"(Error|executable is not a file|{"code":"EACCES"})"},
        {dir / "plain", R"(Error|file is not executable|{"code":"EACCES"})"},
        {dir / "missing", R"(Error|No such file or directory (os error 2)|{"code":"ENOENT"})"},
        {dir / "plain/below", R"(Error|Not a directory (os error 20)|{"code":"ENOTDIR"})"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.path);
        auto found = native::executable(row.path);
        ASSERT_FALSE(found);
        EXPECT_EQ(error_text(found.error()), row.expected);
    }
    // Any execute bit will do; whether this user may run it is the launch's business.
    EXPECT_EQ(native::executable(dir / "group-only"), dir / "group-only");
    EXPECT_EQ(native::executable(dir / "link"), fs::canonical(child_program()).string());
}

}  // namespace
}  // namespace kiv_core::runtime::process::testing
