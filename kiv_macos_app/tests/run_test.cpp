// The runner as its user meets it: the built kiv-run program started on a directory (as its first
// argument or through KIV_APP_DIR) without a display, so that it runs headless and writes its first
// frame as a picture; its refusals of a missing directory or bundle; the arguments it hands the
// application as opened links. The README's examples are run the same way, and the README shows
// them as they are.

#include "kiv-host/canvas/image.h"
#include "kiv-host/testing/pixel_diff.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The longest a run may take: a headless start pictures its first frame within a second or two.
constexpr auto RUN_WAIT = std::chrono::seconds(60);

fs::path source_dir() {
    const char* dir = std::getenv("KIV_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::current_path();
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// A directory of the test's own, gone afterwards.
class TempDir {
public:
    explicit TempDir(const std::string& name)
        : m_path(fs::temp_directory_path() / ("kiv-run-test-" + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

struct Ran {
    // The exit code; none when the program did not exit by itself (a signal, or the wait ran out).
    std::optional<int> exit;
    // Its stdout and stderr together.
    std::string output;
    bool timed_out = false;
};

// Runs `program` with `arguments` in `cwd`, without a display (so that it runs headless), with the
// environment's own application settings replaced by `env`, and waits for it at most RUN_WAIT.
Ran run_program(const std::string& program, const std::vector<std::string>& arguments, const fs::path& cwd,
                const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        const auto name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "KIV_APP_DIR" ||
            name == "KIV_CHUNK_DIR" || name == "KIV_SCREENSHOT" || name == "XDG_DATA_HOME" ||
            name == "XDG_CACHE_HOME")
            continue;
        environment.emplace_back(entry);
    }
    // The application's stored state goes to the test's directory, not the user's.
    environment.push_back("XDG_DATA_HOME=" + (cwd / "data").string());
    environment.push_back("XDG_CACHE_HOME=" + (cwd / "cache").string());
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    Ran ran;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return ran;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + RUN_WAIT;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ran.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd ready{out[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ran.output.append(buffer, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ran.timed_out && WIFEXITED(status)) ran.exit = WEXITSTATUS(status);
    return ran;
}

Ran run_runner(const std::vector<std::string>& arguments, const fs::path& cwd,
               const std::vector<std::pair<std::string, std::string>>& env) {
    return run_program(KIV_RUN_PROGRAM, arguments, cwd, env);
}

// The picture a headless run wrote, compared with its reference.
void expect_picture(const fs::path& picture, const std::string& reference) {
    auto image = kiv_host::canvas::Image::read_png(picture.string());
    ASSERT_TRUE(image) << picture << ": " << image.error();
    EXPECT_TRUE(kiv_host::testing::compare_to_reference(**image, reference)) << reference;
}

const fs::path SCRIPT_HELLO = source_dir() / "examples" / "script-hello";

TEST(RunnerProgram, RunsTheScriptAppOfTheDirectoryItIsGiven) {
    struct Way {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> env;
    };
    const Way ways[] = {
        {"first-argument", {SCRIPT_HELLO.string()}, {}},
        {"app-dir-env", {}, {{"KIV_APP_DIR", SCRIPT_HELLO.string()}}},
        // An existing directory named as the first argument is the one run, whatever the environment says.
        {"argument-over-env", {SCRIPT_HELLO.string()}, {{"KIV_APP_DIR", source_dir().string()}}},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        TempDir dir(way.name);
        auto env = way.env;
        env.emplace_back("KIV_SCREENSHOT", (dir.path() / "first.png").string());
        const Ran ran = run_runner(way.arguments, dir.path(), env);
        ASSERT_EQ(ran.exit, 0) << ran.output;
        EXPECT_NE(ran.output.find("first frame:"), std::string::npos) << "a development run tells its start\n"
                                                                      << ran.output;
        expect_picture(dir.path() / "first.png", "kiv_macos_app/tests/reference/script_hello.png");
    }
}

TEST(RunnerProgram, AStartThatCannotGoOnSaysWhyAndFails) {
    TempDir dir("refusals");
    const fs::path no_bundle = dir.path() / "no-bundle";
    fs::create_directories(no_bundle);
    write_text(no_bundle / "app.json", R"({"name": "No bundle"})");
    const fs::path bundle_dir = dir.path() / "bundle-is-a-directory";
    fs::create_directories(bundle_dir / "bundle.js");
    const fs::path fifo_dir = dir.path() / "bundle-is-a-pipe";
    fs::create_directories(fifo_dir);
    ASSERT_EQ(::mkfifo((fifo_dir / "bundle.js").c_str(), 0600), 0);
    const fs::path bad_grants = dir.path() / "bad-grants";
    fs::create_directories(bad_grants);
    write_text(bad_grants / "bundle.js", "");
    write_text(bad_grants / "kiv.json", "{ not json");
    const std::string missing = (dir.path() / "missing").string();

    struct Refusal {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> env;
        std::string message;
    };
    const Refusal refusals[] = {
        {"missing-argument-directory",
         {missing, "hello://x"},
         {},
         "kiv-run: the application directory " + missing + " does not exist"},
        {"missing-env-directory",
         {},
         {{"KIV_APP_DIR", missing}},
         "kiv-run: the application directory " + missing + " (KIV_APP_DIR) is not a directory"},
        {"no-directory-at-all",
         {},
         {},
         "kiv-run: no application directory: name one as the first argument or in KIV_APP_DIR ("},
        {"missing-bundle",
         {no_bundle.string()},
         {},
         "kiv-run: " + (no_bundle / "bundle.js").string() +
             ": no such file (an application directory holds its script as bundle.js)"},
        {"unreadable-bundle",
         {},
         {{"KIV_APP_DIR", bundle_dir.string()}},
         "kiv-run: " + (bundle_dir / "bundle.js").string() + ": cannot be read: not a file"},
        {"bundle-is-a-pipe",
         {fifo_dir.string()},
         {},
         "kiv-run: " + (fifo_dir / "bundle.js").string() + ": cannot be read: not a file"},
        {"unreadable-grants",
         {bad_grants.string()},
         {},
         "the app cannot start: " + (bad_grants / "kiv.json").string() + ": not JSON"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        auto env = refusal.env;
        const fs::path picture = dir.path() / (std::string(refusal.name) + ".png");
        env.emplace_back("KIV_SCREENSHOT", picture.string());
        const Ran ran = run_runner(refusal.arguments, dir.path(), env);
        EXPECT_EQ(ran.exit, 1) << "an exit code, not a crash\n" << ran.output;
        EXPECT_NE(ran.output.find(refusal.message), std::string::npos) << ran.output;
        EXPECT_FALSE(fs::exists(picture)) << "nothing ran";
    }
}

// An application that claims the scheme "hello" and prints every link opened with it.
constexpr std::string_view LINKS_BUNDLE = R"js(
import { element } from "kiv:rt";
import { UrlScheme, mount } from "kiv";

UrlScheme.on("open", (link) => console.log("opened " + link.url));
mount(() => element("view"));
)js";

TEST(RunnerProgram, TheArgumentsAfterTheDirectoryAreOpenedWithTheApplication) {
    TempDir dir("links");
    const fs::path app = dir.path() / "app";
    fs::create_directories(app);
    write_text(app / "bundle.js", std::string(LINKS_BUNDLE));
    write_text(app / "kiv.json", R"({"schemes": ["hello"], "capabilities": {}})");
    const Ran ran = run_runner({app.string(), "hello://first", "other://dropped", "hello://second"},
                               dir.path(), {{"KIV_SCREENSHOT", (dir.path() / "links.png").string()}});
    ASSERT_EQ(ran.exit, 0) << ran.output;
    const auto first = ran.output.find("opened hello://first");
    const auto second = ran.output.find("opened hello://second");
    ASSERT_NE(first, std::string::npos) << ran.output;
    ASSERT_NE(second, std::string::npos) << ran.output;
    EXPECT_LT(first, second) << "in the order given";
    EXPECT_EQ(ran.output.find("opened other://"), std::string::npos) << "a scheme the app does not claim\n"
                                                                     << ran.output;
    // The directory was the runner's argument: it is not handed on as a file opened with the app.
    EXPECT_EQ(ran.output.find("file dropped"), std::string::npos) << ran.output;
}

// An application split into its bundle and a chunk it imports when it runs.
constexpr std::string_view CHUNKED_BUNDLE = R"js(
import { element } from "kiv:rt";
import { mount } from "kiv";

__kiv_import("greeting.js").then((chunk) => console.log("chunk says " + chunk.greeting),
                                 (e) => console.log("chunk failed " + e));
mount(() => element("view"));
)js";

TEST(RunnerProgram, ChunksComeFromBesideTheBundleOrFromKivChunkDir) {
    TempDir dir("chunks");
    const fs::path app = dir.path() / "app";
    const fs::path elsewhere = dir.path() / "chunks";
    fs::create_directories(app);
    fs::create_directories(elsewhere);
    write_text(app / "bundle.js", std::string(CHUNKED_BUNDLE));
    write_text(app / "greeting.js", "export const greeting = \"beside the bundle\";\n");
    write_text(elsewhere / "greeting.js", "export const greeting = \"from KIV_CHUNK_DIR\";\n");
    struct Place {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        const char* said;
    };
    const Place places[] = {
        {"beside", {}, "chunk says beside the bundle"},
        {"chunk-dir", {{"KIV_CHUNK_DIR", elsewhere.string()}}, "chunk says from KIV_CHUNK_DIR"},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        auto env = place.env;
        env.emplace_back("KIV_SCREENSHOT", (dir.path() / (std::string(place.name) + ".png")).string());
        const Ran ran = run_runner({app.string()}, dir.path(), env);
        ASSERT_EQ(ran.exit, 0) << ran.output;
        EXPECT_NE(ran.output.find(place.said), std::string::npos) << ran.output;
    }
}

TEST(NativeExample, ShowsItsRootComponentHeadless) {
    TempDir dir("native-hello");
    const Ran ran = run_program(KIV_NATIVE_HELLO_PROGRAM, {}, dir.path(),
                                {{"KIV_SCREENSHOT", (dir.path() / "native.png").string()}});
    ASSERT_EQ(ran.exit, 0) << ran.output;
    expect_picture(dir.path() / "native.png", "kiv_macos_app/tests/reference/native_hello.png");
}

// The README's code is the examples' code: each example file appears there whole, as one fenced block.
TEST(ReadmeExamples, ShowTheExampleFilesAsTheyAre) {
    const std::string readme = read_text(source_dir() / "README.md");
    const std::pair<const char*, const char*> files[] = {
        {"examples/native-hello/main.cpp", "cpp"},
        {"examples/script-hello/app.json", "json"},
        {"examples/script-hello/kiv.json", "json"},
        {"examples/script-hello/bundle.js", "js"},
    };
    for (const auto& [file, language] : files) {
        const std::string text = read_text(source_dir() / file);
        ASSERT_FALSE(text.empty()) << file;
        const std::string block = "```" + std::string(language) + "\n" + text + "```\n";
        EXPECT_NE(readme.find(block), std::string::npos) << file << " is not shown in README.md as it is";
    }
}

}  // namespace
