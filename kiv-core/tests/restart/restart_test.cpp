#include "kiv-core/restart/restart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kiv_core::restart {
namespace {

TEST(Restart, CommandCarriesThePidAndTheProgramAsPositionalArguments) {
    std::vector<std::string> arguments = {"a b", "$(touch /tmp/kiv-pwned)", "\"; exit 1",
                                          std::string("\xff\xfe", 2), ""};
    std::vector<std::string> command =
        relaunch_command("/opt/Example.app/Contents/MacOS/Example", 4242, arguments);
    ASSERT_EQ(command.size(), 5 + arguments.size());
    EXPECT_EQ(command[0], "/bin/sh");
    EXPECT_EQ(command[1], "-c");
    EXPECT_EQ(command[2],
              "i=0; while kill -0 \"$0\" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; exec "
              "\"$@\"");
    EXPECT_EQ(command[3], "4242");
    // A bundle's executable is started itself, like any other program.
    EXPECT_EQ(command[4], "/opt/Example.app/Contents/MacOS/Example");
    EXPECT_EQ(std::vector<std::string>(command.begin() + 5, command.end()), arguments);
    EXPECT_EQ(relaunch_command("/bin/prog", 1, {}).size(), 5u);
}

// A scratch directory with a FIFO the relaunched program writes what it saw to.
class RestartRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-restart-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fifo = dir / "seen";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    std::filesystem::path fifo;
};

TEST_F(RestartRun, ProgramStartsAgainWithItsArgumentsOnlyAfterTheOldProcessHasGone) {
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // The relaunched program records whether the old process still exists and every argument it got,
    // each ended by a NUL, into the FIFO.
    const std::string recorder =
        "if kill -0 \"$1\" 2>/dev/null; then s=alive; else s=gone; fi; shift; printf '%s\\0' \"$s\" \"$@\" > "
        "\"$0\"";
    std::vector<std::string> odd = {"a b", "$(touch " + (dir / "pwned").string() + ")", "'\"; exit 3",
                                    std::string("\xff\n", 2), ""};
    pid_t old = ::fork();
    ASSERT_GE(old, 0);
    if (old == 0) {
        ::close(go[1]);
        std::vector<std::string> arguments = {"-c", recorder, fifo.string(), std::to_string(::getpid())};
        arguments.insert(arguments.end(), odd.begin(), odd.end());
        auto started = spawn_after_exit("/bin/sh", arguments);
        char byte;
        (void)::read(go[0], &byte, 1);
        ::_exit(started ? 0 : 3);
    }
    ::close(go[0]);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(old, &status, 0), old);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Opening blocks until the relaunched program opens its end; reading ends when it closes it.
    std::ifstream in(fifo, std::ios::binary);
    std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string expected = std::string("gone") + '\0';
    for (const std::string& a : odd) expected += a + '\0';
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

// What the application calls once its main loop has ended: the program started again with this
// process's own arguments, and after an installation moved it aside, the program now at the path
// it started from rather than the moved copy.
TEST_F(RestartRun, TheRunningProgramStartsAgainAsTheAppAsksAfterItsLoop) {
    const std::filesystem::path probe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kiv_relaunch_probe";
    struct Row {
        const char* name;
        bool installed;
    } rows[] = {{"as it started", false}, {"after an installation moved it aside", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path state = dir / (row.installed ? "installed" : "plain");
        std::filesystem::create_directories(state);
        ASSERT_EQ(::mkfifo((state / "seen").c_str(), 0600), 0);
        if (row.installed) std::ofstream(state / "install") << "";
        const std::filesystem::path program = state / "Example";
        std::filesystem::copy_file(probe, program);
        std::vector<std::string> arguments = {program.string(), state.string(), "a b", "$(touch " + (dir / "pwned").string() + ")", ""};
        pid_t first = ::fork();
        ASSERT_GE(first, 0);
        if (first == 0) {
            std::vector<char*> argv;
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(first, &status, 0), first);
        ASSERT_EQ(WEXITSTATUS(status), 0);
        std::ifstream in(state / "seen", std::ios::binary);
        std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string expected = std::string("gone") + '\0' + program.string() + '\0';
        for (size_t i = 2; i < arguments.size(); ++i) expected += arguments[i] + '\0';
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(std::filesystem::exists(program.string() + ".old"), row.installed);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

}  // namespace
}  // namespace kiv_core::restart
