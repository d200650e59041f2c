// A script application reading a folder of real files through "fs/promises", played on the
// application stage: its page shows what `stat`, `lstat` and `readdir` answered, the metadata and
// directory entries arriving as instances of their script classes with every member they have,
// and the refusals a missing file, an ungranted path and a folder past the listing limit meet.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/access/access.h"
#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
namespace fs = std::filesystem;

// A folder of the test's own, removed with it.
struct FsStageFolder {
    FsStageFolder() {
        static std::atomic<int> serial{0};
        root = fs::temp_directory_path() / ("kiv-fs-stage-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        fs::create_directories(root);
        root = fs::canonical(root);
    }
    ~FsStageFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void file(const std::string& name, std::string_view text) const {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    }
    fs::path root;
};

// A page of one text line per check; `{checks}` is a script array of [label, async function]
// entries, each answering the line it shows.
constexpr std::string_view FS_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";
import * as files from "fs/promises";
import {{ stat, lstat, readdir, readFile }} from "fs/promises";

const ROOT = {root};
const failure = (e) => `${{e.constructor.name}} ${{e.code}} ${{e.syscall || "-"}} ${{e.path || "-"}}`;
const checks = {checks};
const lines = checks.map(([label]) => signal(`${{label}} waiting`));

checks.forEach(([label, check], i) => {{
  check()
    .then((line) => lines[i].set(`${{label}} ${{line}}`))
    .catch((e) => lines[i].set(`${{label}} rejected ${{e && e.message}}`));
}});

function Page() {{
  const page = element("view");
  prop(page, "style", {{ flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8 }});
  for (const line of lines) {{
    const t = element("text");
    prop(t, "style", {{ fontSize: 12, height: 18, color: "#202020" }});
    insert(t, () => line());
    append(page, t);
  }}
  return page;
}}

mount(Page);
)";

StageOptions fs_stage_window(const fs::path& root, std::string_view checks, bool writable = false) {
    StageOptions options;
    options.width = 900;
    options.height = 300;
    options.name = "Files";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(FS_BUNDLE), fmt::arg("root", "\"" + root.string() + "\""),
                                 fmt::arg("checks", checks));
    kiv_core::access::Capabilities granted;
    granted.fs.read = {root.string()};
    if (writable) granted.fs.write = {root.string()};
    script->access = std::make_shared<const kiv_core::access::Access>(std::move(granted), std::nullopt);
    options.script = std::move(script);
    return options;
}

// Settles the stage until a text shows (the file jobs run on workers, beside the engine; a listing
// of a hundred thousand files takes seconds alone and much longer on a loaded machine).
bool fs_stage_shows(AppStage& stage, std::string_view text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < give_up) {
        if (stage.find_text(text)) return true;
        if (!stage.settle()) return false;
    }
    return false;
}

// Sets a file's access and modification times, to the nanosecond, without following a link.
void set_times(const fs::path& path, timespec accessed, timespec modified) {
    const timespec times[2] = {accessed, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// How a `Stats` shows its members: its class, size, type tests, type and permission bits, times.
constexpr std::string_view STATS_LINE = R"(
  (s) => [s.constructor.name, Object.prototype.toString.call(s), s.size,
          `file:${s.isFile()} dir:${s.isDirectory()} link:${s.isSymbolicLink()}`,
          `type:${(s.mode & 0o170000).toString(8)} perm:${(s.mode & 0o777).toString(8)}`,
          `mtime:${s.mtimeMs} ${s.mtime.toISOString()} atime:${s.atimeMs} ${s.atime.toISOString()}`,
          `dates:${s.mtime instanceof Date && s.atime instanceof Date && s.birthtime instanceof Date}`,
          `birth:${typeof s.birthtimeMs === "number" && Math.abs(s.birthtime.getTime() - s.birthtimeMs) < 1}`].join(" ")
)";

TEST(ScriptFiles, StatAndLstatAnswerStatsInstancesWithTheirMembers) {
    FsStageFolder folder;
    folder.file("a.txt", "alpha");
    // Read through a file of its own: reading a.txt would move the access time the stat checks
    // read, whichever check runs first.
    folder.file("b.txt", "alpha");
    fs::create_directory(folder.root / "sub");
    fs::create_symlink("a.txt", folder.root / "link");
    fs::permissions(folder.root / "a.txt", fs::perms(0644));
    fs::permissions(folder.root / "sub", fs::perms(0755));
    // 2023-11-14T22:13:20.250Z and 2020-09-13T12:26:40Z.
    set_times(folder.root / "a.txt", {1'600'000'000, 0}, {1'700'000'000, 250'000'000});
    set_times(folder.root / "link", {1'600'000'000, 0}, {1'650'000'000, 0});

    const std::string checks = fmt::format(R"([
  ["stat", async () => ({0})(await stat(`${{ROOT}}/a.txt`))],
  ["through", async () => ({0})(await stat(`${{ROOT}}/link`))],
  ["lstat", async () => ({0})(await lstat(`${{ROOT}}/link`)).replace(/ atime:[^ ]+ [^ ]+/, "")],
  ["folder", async () => {{ const s = await stat(`${{ROOT}}/sub`);
                           return `${{s.constructor.name}} file:${{s.isFile()}} dir:${{s.isDirectory()}} link:${{s.isSymbolicLink()}} ` +
                                  `type:${{(s.mode & 0o170000).toString(8)}} perm:${{(s.mode & 0o777).toString(8)}}`; }}],
  ["relative", async () => {{ const s = await stat("a.txt"); return `${{s.size}} ${{s.isFile()}}`; }}],
  ["same", async () => {{ const [a, b] = await Promise.all([stat(`${{ROOT}}/a.txt`), stat(`${{ROOT}}/a.txt`)]);
                        return `${{a === b}} ${{Object.getPrototypeOf(a) === Object.getPrototypeOf(b)}}`; }}],
  ["members", async () => {{ const s = await stat(`${{ROOT}}/a.txt`);
                           const proto = Object.getPrototypeOf(s);
                           return Object.getOwnPropertyNames(proto).filter((n) => n !== "constructor").sort().join(","); }}],
  ["receiver", async () => {{ const s = await stat(`${{ROOT}}/a.txt`);
                            try {{ s.isFile.call({{}}); return "accepted"; }} catch (e) {{ return e.constructor.name; }} }}],
  ["bytes", async () => {{ const b = await readFile(`${{ROOT}}/b.txt`);
                         return `${{b.constructor.name}} ${{b.length}} ${{String.fromCharCode(...b)}}`; }}],
  ["missing", async () => {{ try {{ await stat(`${{ROOT}}/none.txt`); return "found"; }} catch (e) {{ return failure(e); }} }}],
  ["lmissing", async () => {{ try {{ await lstat(`${{ROOT}}/none.txt`); return "found"; }} catch (e) {{ return failure(e); }} }}],
  ["ungranted", async () => {{ try {{ await lstat("/etc/passwd"); return "found"; }} catch (e) {{ return failure(e); }} }}],
])",
                                           STATS_LINE);
    AppStage stage(component::Root{}, fs_stage_window(folder.root, checks));
    ASSERT_TRUE(stage.started()) << stage.listing();

    const std::string file_line =
        "Stats [object Stats] 5 file:true dir:false link:false type:100000 perm:644 mtime:1700000000250 "
        "2023-11-14T22:13:20.250Z atime:1600000000000 2020-09-13T12:26:40.000Z dates:true birth:true";
    EXPECT_TRUE(fs_stage_shows(stage, "stat " + file_line)) << stage.listing();
    // `stat` follows the link to the file; `lstat` describes the link itself (its size is the
    // length of the name it holds; following it to the file reads it, so its access time moves).
    EXPECT_TRUE(fs_stage_shows(stage, "through " + file_line)) << stage.listing();
    EXPECT_TRUE(fs_stage_shows(stage, "lstat Stats [object Stats] 5 file:false dir:false link:true type:120000 perm:777 "
                                      "mtime:1650000000000 2022-04-15T05:20:00.000Z dates:true birth:true"))
        << stage.listing();
    EXPECT_TRUE(fs_stage_shows(stage, "folder Stats file:false dir:true link:false type:40000 perm:755")) << stage.listing();
    // A relative path is taken beneath the granted folder.
    EXPECT_TRUE(fs_stage_shows(stage, "relative 5 true")) << stage.listing();
    // Each answer is an instance of its own; all share the class's prototype.
    EXPECT_TRUE(fs_stage_shows(stage, "same false true")) << stage.listing();
    // Besides its own members, an instance has the `dispose` every native instance has.
    EXPECT_TRUE(fs_stage_shows(stage, "members atime,atimeMs,birthtime,birthtimeMs,dispose,isDirectory,isFile,"
                                      "isSymbolicLink,mode,mtime,mtimeMs,size"))
        << stage.listing();
    EXPECT_TRUE(fs_stage_shows(stage, "receiver TypeError")) << stage.listing();
    EXPECT_TRUE(fs_stage_shows(stage, "bytes Uint8Array 5 alpha")) << stage.listing();
    EXPECT_TRUE(fs_stage_shows(stage, fmt::format("missing Error ENOENT stat {}/none.txt", folder.root.string())))
        << stage.listing();
    EXPECT_TRUE(fs_stage_shows(stage, fmt::format("lmissing Error ENOENT lstat {}/none.txt", folder.root.string())))
        << stage.listing();
    EXPECT_TRUE(fs_stage_shows(stage, "ungranted Error ERR_ACCESS_DENIED - -")) << stage.listing();
}

// How a listing of `Dirent`s shows: its count, whether each is a `Dirent` with a string name and
// only the members of its class, the names in order with their directory marks (at most `shown`).
constexpr std::string_view DIRENTS_LINE = R"(
  (list, shown) => [list.length,
                    list.every((d) => d.constructor.name === "Dirent" && typeof d.name === "string" &&
                                      typeof d.isDirectory === "function" && d.isFile === undefined),
                    list.filter((d) => d.isDirectory()).length,
                    list.slice(0, shown).map((d) => `${d.name}:${d.isDirectory()}`).join(",")].join(" ")
)";

TEST(ScriptFiles, ReaddirWithFileTypesAnswersDirentInstancesInByteOrder) {
    FsStageFolder folder;
    folder.file("b.txt", "b");
    folder.file("B.txt", "B");
    folder.file("ab", "ab");
    folder.file("a", "a");
    fs::create_directory(folder.root / "sub");
    fs::create_symlink("sub", folder.root / "sublink");
    fs::create_directory(folder.root / "empty");

    const std::string checks = fmt::format(R"([
  ["typed", async () => ({0})(await readdir(ROOT, {{ withFileTypes: true }}), 10)],
  ["names", async () => (await readdir(ROOT)).join(",")],
  ["untyped", async () => (await readdir(ROOT, {{ withFileTypes: false }})).join(",")],
  ["empty", async () => ({0})(await readdir(`${{ROOT}}/empty`, {{ withFileTypes: true }}), 10)],
  ["notdir", async () => {{ try {{ await readdir(`${{ROOT}}/a`, {{ withFileTypes: true }}); return "listed"; }}
                           catch (e) {{ return failure(e); }} }}],
  ["option", async () => {{ try {{ await readdir(ROOT, {{ withFileTypes: 1 }}); return "listed"; }}
                           catch (e) {{ return `${{e.constructor.name}} ${{e.message}}`; }} }}],
])",
                                           DIRENTS_LINE);
    AppStage stage(component::Root{}, fs_stage_window(folder.root, checks));
    ASSERT_TRUE(stage.started()) << stage.listing();

    // Names sort by their bytes ("B" before "a", "a" before "ab"); a link to a folder is no folder.
    EXPECT_TRUE(fs_stage_shows(stage, "typed 7 true 2 B.txt:false,a:false,ab:false,b.txt:false,empty:true,sub:true,"
                                      "sublink:false"))
        << stage.listing();
    EXPECT_TRUE(fs_stage_shows(stage, "names B.txt,a,ab,b.txt,empty,sub,sublink")) << stage.listing();
    EXPECT_TRUE(fs_stage_shows(stage, "untyped B.txt,a,ab,b.txt,empty,sub,sublink")) << stage.listing();
    EXPECT_TRUE(fs_stage_shows(stage, "empty 0 true 0 ")) << stage.listing();
    EXPECT_TRUE(fs_stage_shows(stage, fmt::format("notdir Error ENOTDIR scandir {}/a", folder.root.string())))
        << stage.listing();
    EXPECT_TRUE(fs_stage_shows(stage, "option TypeError readdir: `options`: `withFileTypes`: expected a boolean, got 1"))
        << stage.listing();
}

// Runs steps one after another and shows "label=answer" for each, or "label!" with the error's
// class, code and message: `{steps}` is a script array of [label, function answering a promise].
constexpr std::string_view FS_STEPS = R"(
  async () => {{
    const out = [];
    for (const [label, step] of {steps}) {{
      try {{
        const value = await step();
        out.push(`${{label}}=${{value === undefined ? "undefined" : JSON.stringify(value)}}`);
      }} catch (e) {{
        const fields = ["code", "syscall", "path", "permission", "resource"].filter((k) => e[k] !== undefined)
          .map((k) => `${{k}}:${{e[k]}}`).join(",");
        out.push(`${{label}}!${{e.constructor.name}} [${{fields}}] ${{e.message}}`);
      }}
    }}
    return out.join(" | ");
  }}
)";

TEST(ScriptFiles, EveryFunctionSettlesThroughTheScriptHost) {
    FsStageFolder folder;
    folder.file("a.txt", "alpha");
    folder.file("big.bin", std::string(1u << 20, 'b'));
    const std::string steps = R"([
  ["read", () => files.readFile("a.txt", "utf8")],
  ["write", () => files.writeFile("b.txt", "beta")],
  ["reread", () => files.readFile("b.txt", { encoding: "UTF-8" })],
  ["exists", () => files.exists("b.txt")],
  ["mkdir", () => files.mkdir("d/e", { recursive: true })],
  ["list", () => files.readdir(".")],
  ["rename", () => files.rename("b.txt", "c.txt")],
  ["size", async () => (await files.stat("c.txt")).size],
  ["unlink", () => files.unlink("c.txt")],
  ["gone", () => files.exists("c.txt")],
  ["rmdir", () => files.rmdir("d/e")],
  ["link", () => files.readlink("a.txt")],
  ["ungranted", () => files.exists("/etc/passwd")],
  ["nodata", () => files.writeFile("x.txt")],
  ["latin1", () => files.readFile("a.txt", "latin1")],
])";
    // Every function refuses a path that is not a string before anything else; the calls that
    // have ended give back their place among the outstanding calls (1,024 at most), and the
    // answers their bytes of file data in flight (64 MiB at most).
    const std::string bounds = R"([
  ["paths", async () => {
    const refused = [];
    for (const name of ["exists", "lstat", "mkdir", "readFile", "readdir", "readlink", "rename", "rmdir", "stat",
                        "unlink", "writeFile"]) {
      try { await files[name](1); refused.push(`${name} accepted`); } catch (e) { refused.push(e.message); }
    }
    return refused.join("; ");
  }],
  ["pending", async () => { let n = 0; for (let i = 0; i < 1100; i++) if (await files.exists("a.txt")) n++; return n; }],
  ["bytes", async () => { let n = 0; for (let i = 0; i < 80; i++) n += (await files.readFile("big.bin")).length; return n; }],
])";
    const std::string checks =
        fmt::format("[[\"steps\", {}], [\"bounds\", {}]]", fmt::format(fmt::runtime(FS_STEPS), fmt::arg("steps", steps)),
                    fmt::format(fmt::runtime(FS_STEPS), fmt::arg("steps", bounds)));
    AppStage stage(component::Root{}, fs_stage_window(folder.root, checks, true));
    ASSERT_TRUE(stage.started()) << stage.listing();

    EXPECT_TRUE(fs_stage_shows(
        stage,
        "steps read=\"alpha\" | write=undefined | reread=\"beta\" | exists=true | mkdir=undefined | "
        "list=[\"a.txt\",\"b.txt\",\"big.bin\",\"d\"] | rename=undefined | size=4 | unlink=undefined | gone=false | "
        "rmdir=undefined | link!Error [code:EINVAL,syscall:readlink,path:a.txt] cannot read link `a.txt`: Invalid "
        "argument (os error 22) | ungranted!Error [code:ERR_ACCESS_DENIED,permission:fs,resource:/etc/passwd] "
        "filesystem read of `/etc/passwd` is not granted by capabilities.fs.read | nodata!TypeError [] writeFile: "
        "`data`: expected a string or Uint8Array, got undefined | latin1!TypeError [] readFile: `encoding`: expected "
        "\"utf8\" (only UTF-8 text decoding is supported), got \"latin1\""))
        << stage.listing();
    EXPECT_FALSE(fs::exists(folder.root / "c.txt"));
    EXPECT_TRUE(fs::is_directory(folder.root / "d"));
    EXPECT_FALSE(fs::exists(folder.root / "d" / "e"));

    std::string refusals;
    for (const char* name : {"exists", "lstat", "mkdir", "readFile", "readdir", "readlink", "rename", "rmdir", "stat",
                             "unlink", "writeFile"})
        refusals += fmt::format("{}{}: `{}`: expected a string, got 1", refusals.empty() ? "" : "; ", name,
                                std::string_view(name) == "rename" ? "from" : "path");
    EXPECT_TRUE(fs_stage_shows(stage, "bounds paths=\"" + refusals + "\" | pending=1100 | bytes=" +
                                          std::to_string(80u << 20)))
        << stage.listing();
}

// Makes `count` empty entries in a new folder, every hundredth a folder of its own.
void fill_folder(const fs::path& dir, int count) {
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        const fs::path entry = dir / fmt::format("e{:06}", i);
        if (i % 100 == 0) {
            ASSERT_EQ(::mkdir(entry.c_str(), 0755), 0);
        } else {
            const int fd = ::open(entry.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
}

TEST(ScriptFiles, AListingAnswersEveryEntryUpToTheLimitAndRefusesAFolderPastIt) {
    FsStageFolder folder;
    fill_folder(folder.root / "full", 10'000);
    fill_folder(folder.root / "huge", 100'000);

    const std::string checks = fmt::format(R"([
  ["full", async () => {{ const list = await readdir(`${{ROOT}}/full`, {{ withFileTypes: true }});
                         const ordered = list.every((d, i) => d.name === `e${{String(i).padStart(6, "0")}}` &&
                                                              d.isDirectory() === (i % 100 === 0));
                         return `${{({0})(list, 2)}} ${{ordered}} ${{list[9999].name}}`; }}],
  ["huge", async () => {{ try {{ const list = await readdir(`${{ROOT}}/huge`, {{ withFileTypes: true }});
                                return `listed ${{list.length}}`; }}
                         catch (e) {{ return `${{e.constructor.name}} ${{e.code}} ${{e.path === `${{ROOT}}/huge`}} ${{e.message}}`; }} }}],
])",
                                           DIRENTS_LINE);
    AppStage stage(component::Root{}, fs_stage_window(folder.root, checks));
    ASSERT_TRUE(stage.started()) << stage.listing();

    EXPECT_TRUE(fs_stage_shows(stage, "full 10000 true 100 e000000:true,e000001:false true e009999")) << stage.listing();
    // The message names the folder by its place beneath the granted root.
    EXPECT_TRUE(fs_stage_shows(stage, "huge RangeError ERR_OUT_OF_RANGE true cannot list `huge`: directory exceeded the "
                                      "10000-entry or 1048576-name-byte fs.readdir limit"))
        << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
