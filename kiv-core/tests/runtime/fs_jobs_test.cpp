// The jobs of the file-system module on a temporary tree: the small operations with their failure
// reports, links that stay inside a root or lead out of it (also when one is swapped in after the
// grant), whole-file reads and writes with their byte counting, and sorted listings with their
// limits.

#include "kiv-core/element/task/workers.h"
#include "kiv-core/runtime/fs/fs.h"
#include "kiv-core/tests/runtime/fs_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv_core::runtime::fs {
namespace {

using testing::described;
using testing::run;
using testing::system_of;
using testing::TempTree;

// A tree with a granted root "root" (read and write) beside a directory "out" it must not reach.
struct FsJobs : ::testing::Test {
    void SetUp() override {
        tree.file("root/a.txt", "alpha");
        tree.file("root/dir/inner.txt", "inner");
        tree.file("out/secret.txt", "secret");
        access::Capabilities caps{};
        caps.fs.read = {"${dataDir}"};
        caps.fs.write = {"${dataDir}"};
        system.emplace(system_of(caps, std::nullopt, tree.at("root")));
    }
    Grant granted(std::string_view path, bool write = false) {
        auto g = grant(*system, path, write);
        EXPECT_TRUE(g) << path << ": " << (g ? "" : described(g.error()));
        return g.value_or(Grant{});
    }
    template <class T>
    std::string outcome(BoxFuture<Outcome<T>> future) {
        auto result = run(future);
        if (!result) return described(result.error());
        if constexpr (std::is_same_v<T, Stats>)
            return result->is_symbolic_link ? "link" : result->is_directory ? "directory" : result->is_file ? "file" : "other";
        else if constexpr (std::is_same_v<T, bool>)
            return *result ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::string>)
            return "-> " + *result;
        else
            return "ok";
    }
    TempTree tree;
    std::optional<System> system;
};

TEST_F(FsJobs, SmallOperationsReportFailuresWithVerbCodeSyscallAndPath) {
    std::filesystem::create_directory_symlink(tree.at("root/dir"), tree.at("root/dirlink"));
    std::filesystem::create_symlink("a.txt", tree.at("root/alink"));
    std::filesystem::create_symlink("missing", tree.at("root/dangling"));
    tree.file("root/full/x", "x");
    struct Case {
        std::string what;
        std::function<std::string()> call;
        std::string result;
    };
    const Case cases[] = {
        {"stat of a file", [&] { return outcome(stat(granted("a.txt"), false)); }, "file"},
        {"stat through a link", [&] { return outcome(stat(granted("alink"), false)); }, "file"},
        {"lstat of a link", [&] { return outcome(stat(granted("alink"), true)); }, "link"},
        {"stat of a link to a directory", [&] { return outcome(stat(granted("dirlink"), false)); }, "directory"},
        {"stat of the root", [&] { return outcome(stat(granted("."), false)); }, "directory"},
        {"stat of nothing", [&] { return outcome(stat(granted("nope"), false)); },
         "Error: cannot stat `nope`: No such file or directory (os error 2) [code=ENOENT, syscall=stat, path=nope]"},
        {"lstat of nothing", [&] { return outcome(stat(granted("nope"), true)); },
         "Error: cannot stat `nope`: No such file or directory (os error 2) [code=ENOENT, syscall=lstat, path=nope]"},
        {"exists", [&] { return outcome(exists(granted("a.txt"))); }, "true"},
        {"exists of nothing", [&] { return outcome(exists(granted("nope"))); }, "false"},
        {"exists below nothing", [&] { return outcome(exists(granted("nope/deeper"))); }, "false"},
        {"exists of a dangling link", [&] { return outcome(exists(granted("dangling"))); }, "true"},
        {"mkdir", [&] { return outcome(mkdir(granted("made", true), false)); }, "ok"},
        {"mkdir again", [&] { return outcome(mkdir(granted("made", true), false)); },
         "Error: cannot create `made`: File exists (os error 17) [code=EEXIST, syscall=mkdir, path=made]"},
        {"mkdir recursive over it", [&] { return outcome(mkdir(granted("made/x/y", true), true)); }, "ok"},
        {"mkdir recursive again", [&] { return outcome(mkdir(granted("made/x/y", true), true)); }, "ok"},
        {"mkdir without parent", [&] { return outcome(mkdir(granted("no/parent", true), false)); },
         "Error: cannot create `no/parent`: No such file or directory (os error 2) [code=ENOENT, syscall=mkdir, "
         "path=no/parent]"},
        {"rmdir of a full directory", [&] { return outcome(rmdir(granted("full", true))); },
         "Error: cannot remove `full`: Directory not empty (os error 39) [code=ENOTEMPTY, syscall=rmdir, path=full]"},
        {"rmdir", [&] { return outcome(rmdir(granted("made/x/y", true))); }, "ok"},
        {"unlink of a directory", [&] { return outcome(unlink(granted("full", true))); },
         "Error: cannot remove `full`: Is a directory (os error 21) [code=EISDIR, syscall=unlink, path=full]"},
        {"readlink", [&] { return outcome(readlink(granted("alink"))); }, "-> a.txt"},
        {"readlink of a file", [&] { return outcome(readlink(granted("a.txt"))); },
         "Error: cannot read link `a.txt`: Invalid argument (os error 22) [code=EINVAL, syscall=readlink, "
         "path=a.txt]"},
        {"unlink of a link", [&] { return outcome(unlink(granted("alink", true))); }, "ok"},
        {"the link's target stays", [&] { return outcome(exists(granted("a.txt"))); }, "true"},
        {"rename", [&] { return outcome(rename(granted("a.txt", true), granted("b.txt", true))); }, "ok"},
        {"rename into a missing parent", [&] { return outcome(rename(granted("b.txt", true), granted("no/c.txt", true))); },
         "Error: cannot rename `b.txt`: No such file or directory (os error 2) [code=ENOENT, syscall=rename, "
         "path=b.txt]"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(tree.read("root/b.txt"), "alpha");
}

TEST_F(FsJobs, LinksInsideARootAreFollowedAndLinksOutOfItAreRefused) {
    std::filesystem::create_symlink(tree.at("out/secret.txt"), tree.at("root/absolute"));
    std::filesystem::create_symlink("../out/secret.txt", tree.at("root/relative"));
    std::filesystem::create_directory_symlink("../out", tree.at("root/outdir"));
    std::filesystem::create_symlink(tree.at("root/dir/inner.txt"), tree.at("root/inside"));
    const std::string outside = "a path led outside of the filesystem";
    struct Case {
        std::string path;
        std::string stat;
        std::string read;
    };
    const Case cases[] = {
        {"inside", "file", "inner"},
        {"absolute", "Error: cannot stat `absolute`: " + outside + " [code=EACCES, syscall=stat, path=absolute]",
         "Error: cannot read `absolute`: " + outside + " [code=EACCES, syscall=open, path=absolute]"},
        {"relative", "Error: cannot stat `relative`: " + outside + " [code=EACCES, syscall=stat, path=relative]",
         "Error: cannot read `relative`: " + outside + " [code=EACCES, syscall=open, path=relative]"},
        {"outdir/secret.txt",
         "Error: cannot stat `outdir/secret.txt`: " + outside + " [code=EACCES, syscall=stat, path=outdir/secret.txt]",
         "Error: cannot read `outdir/secret.txt`: " + outside + " [code=EACCES, syscall=open, path=outdir/secret.txt]"},
        {"dir/../../out/secret.txt", "Error: filesystem read", "Error: filesystem read"},
    };
    for (const Case& c : cases) {
        auto g = grant(*system, c.path, false);
        if (!g) {
            EXPECT_TRUE(described(g.error()).starts_with(c.stat)) << c.path << ": " << described(g.error());
            continue;
        }
        EXPECT_EQ(outcome(stat(*g, false)), c.stat) << c.path;
        auto reading = read(*g, system->quotas, true);
        auto read_back = run(reading);
        EXPECT_EQ(read_back ? std::get<FileData::Text>(read_back->value.form).text : described(read_back.error()), c.read)
            << c.path;
    }
    // The links themselves can be looked at and read.
    EXPECT_EQ(outcome(stat(granted("absolute"), true)), "link");
    EXPECT_EQ(outcome(readlink(granted("relative"))), "-> ../out/secret.txt");
    // Writing through a link that leads out creates nothing outside.
    EXPECT_EQ(outcome(write(granted("outdir/new.txt", true), {'x'})),
              "Error: cannot write `outdir/new.txt`: " + outside + " [code=EACCES, syscall=open, path=outdir/new.txt]");
    EXPECT_FALSE(std::filesystem::exists(tree.at("out/new.txt")));
}

TEST_F(FsJobs, ALinkSwappedInAfterTheGrantIsStillConfined) {
    // Granted while "dir" was a directory of the root; by the time the job runs it leads out.
    Grant reading = granted("dir/secret.txt");
    Grant writing = granted("dir/planted.txt", true);
    Grant removing = granted("dir/secret.txt", true);
    std::filesystem::remove_all(tree.at("root/dir"));
    std::filesystem::create_directory_symlink(tree.at("out"), tree.at("root/dir"));
    const std::string outside = "a path led outside of the filesystem";
    EXPECT_EQ(outcome(stat(reading, false)),
              "Error: cannot stat `dir/secret.txt`: " + outside + " [code=EACCES, syscall=stat, path=dir/secret.txt]");
    EXPECT_EQ(outcome(write(writing, {'x'})),
              "Error: cannot write `dir/planted.txt`: " + outside + " [code=EACCES, syscall=open, path=dir/planted.txt]");
    EXPECT_EQ(outcome(unlink(removing)),
              "Error: cannot remove `dir/secret.txt`: " + outside + " [code=EACCES, syscall=unlink, path=dir/secret.txt]");
    EXPECT_FALSE(std::filesystem::exists(tree.at("out/planted.txt")));
    EXPECT_TRUE(std::filesystem::exists(tree.at("out/secret.txt")));

    // A root itself swapped for a link does not open at all.
    Grant whole = granted("a.txt");
    std::filesystem::rename(tree.at("root"), tree.at("moved"));
    std::filesystem::create_directory_symlink(tree.at("out"), tree.at("root"));
    EXPECT_EQ(outcome(stat(whole, false)),
              "Error: cannot stat `a.txt`: Too many levels of symbolic links (os error 40) [code=ELOOP, syscall=stat, "
              "path=a.txt]");
}

TEST_F(FsJobs, StatsCarryModeSizeAndTimesSinceTheEpoch) {
    tree.file("root/old.txt", "12345");
    ASSERT_EQ(::chmod(tree.at("root/old.txt").c_str(), 0644), 0);
    const struct timespec times[2] = {{1'500'000'000, 250'000'000}, {-86'400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.at("root/old.txt").c_str(), times, 0), 0);
    auto future = stat(granted("old.txt"), false);
    auto stats = run(future);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->mode, 33188u);
    EXPECT_EQ(stats->size, 5);
    EXPECT_EQ(stats->mtime_ms, 0);
    EXPECT_EQ(stats->atime_ms, 1'500'000'000'250.0);
    EXPECT_TRUE(stats->is_file);
    EXPECT_FALSE(stats->is_directory || stats->is_symbolic_link);
}

TEST_F(FsJobs, SpecialFilesAreNeverOpenedForData) {
    ASSERT_EQ(::mkfifo(tree.at("root/fifo").c_str(), 0644), 0);
    auto fifo = read(granted("fifo"), system->quotas, false);
    auto from_fifo = run(fifo);
    ASSERT_FALSE(from_fifo);
    EXPECT_EQ(described(from_fifo.error()),
              "Error: cannot read `fifo`: not a regular file [code=EINVAL, syscall=open, path=fifo]");
    auto dir = read(granted("dir"), system->quotas, false);
    auto from_dir = run(dir);
    ASSERT_FALSE(from_dir);
    EXPECT_EQ(described(from_dir.error()), "Error: cannot read `dir`: not a regular file [code=EISDIR, syscall=open, path=dir]");
}

TEST_F(FsJobs, ReadsAnswerTextOrBytesAndCountThemUntilTheScriptHasThem) {
    tree.file("root/empty", "");
    tree.file("root/bad.txt", std::string("abc\xff" "def"));
    tree.file("root/cut.txt", std::string("ab\xe2\x82"));
    tree.file("root/bom.txt", std::string("\xef\xbb\xbfhi"));
    const auto text_of = [&](std::string_view path, bool text) -> std::string {
        auto future = read(granted(path), system->quotas, text);
        auto result = run(future);
        if (!result) return described(result.error());
        if (auto* t = std::get_if<FileData::Text>(&result->value.form)) return "text " + t->text;
        const auto& b = std::get<FileData::Bytes>(result->value.form).bytes;
        return "bytes " + std::string(b.begin(), b.end());
    };
    EXPECT_EQ(text_of("a.txt", true), "text alpha");
    EXPECT_EQ(text_of("a.txt", false), "bytes alpha");
    EXPECT_EQ(text_of("empty", true), "text ");
    EXPECT_EQ(text_of("bad.txt", false), std::string("bytes abc\xff" "def"));
    EXPECT_EQ(text_of("bad.txt", true),
              "Error: cannot decode `bad.txt` as UTF-8: invalid utf-8 sequence of 1 bytes from index 3 [code=EILSEQ, "
              "path=bad.txt]");
    EXPECT_EQ(text_of("cut.txt", true),
              "Error: cannot decode `cut.txt` as UTF-8: incomplete utf-8 byte sequence from index 2 [code=EILSEQ, "
              "path=cut.txt]");
    EXPECT_EQ(text_of("bom.txt", true), "text \xef\xbb\xbfhi");

    // The bytes of a finished read stay counted until the holding goes.
    {
        auto future = read(granted("a.txt"), system->quotas, false);
        auto held = run(future);
        ASSERT_TRUE(held);
        EXPECT_EQ(system->quotas.in_use(FS_BYTES), std::optional<uint64_t>(5));
    }
    EXPECT_EQ(system->quotas.in_use(FS_BYTES), std::optional<uint64_t>(0));

    // An empty file needs no room; any other does.
    auto hog = system->quotas.reserve(FS_BYTES, FS_BYTES_LIMIT, FS_BYTES_LIMIT);
    ASSERT_TRUE(hog);
    EXPECT_EQ(text_of("empty", false), "bytes ");
    EXPECT_EQ(text_of("a.txt", false),
              "Error: cannot read `a.txt`: the runtime already holds 67108864 bytes of file data in flight "
              "[code=ERR_KIV_QUOTA_EXCEEDED]");
}

TEST_F(FsJobs, FilesPastTheReadLimitAreRefusedBeforeAnyByteIsRead) {
    for (const auto& [name, size] : {std::pair{"limit", READ_FILE_LIMIT}, std::pair{"over", READ_FILE_LIMIT + 1}}) {
        const int fd = ::open(tree.at(std::string("root/") + name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);  // sparse: no disk used
        ::close(fd);
    }
    auto over = read(granted("over"), system->quotas, false);
    auto refused = run(over);
    ASSERT_FALSE(refused);
    EXPECT_EQ(described(refused.error()),
              "Error: `over` is 67108865 bytes, over the 67108864-byte limit for fs.readFile; read it in pieces or keep "
              "it out of the script [code=ERR_FS_FILE_TOO_LARGE]");
    EXPECT_EQ(system->quotas.in_use(FS_BYTES).value_or(0), 0u);
    auto whole = read(granted("limit"), system->quotas, false);
    auto read_whole = run(whole);
    ASSERT_TRUE(read_whole) << described(read_whole.error());
    EXPECT_EQ(read_whole->value.length(), READ_FILE_LIMIT);
}

TEST_F(FsJobs, WritesReplaceTheContentInPlace) {
    tree.file("root/long.txt", "a much longer old content");
    ASSERT_EQ(::chmod(tree.at("root/long.txt").c_str(), 0600), 0);
    ASSERT_EQ(::link(tree.at("root/long.txt").c_str(), tree.at("root/hard.txt").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(tree.at("root/long.txt").c_str(), &before), 0);

    EXPECT_EQ(outcome(write(granted("long.txt", true), {'n', 'e', 'w'})), "ok");
    EXPECT_EQ(tree.read("root/long.txt"), "new");
    EXPECT_EQ(tree.read("root/hard.txt"), "new");
    struct stat after {};
    ASSERT_EQ(::stat(tree.at("root/long.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);

    const mode_t mask = ::umask(022);
    EXPECT_EQ(outcome(write(granted("fresh.txt", true), {})), "ok");
    ::umask(mask);
    struct stat fresh {};
    ASSERT_EQ(::stat(tree.at("root/fresh.txt").c_str(), &fresh), 0);
    EXPECT_EQ(fresh.st_mode, 0100644u);
    EXPECT_EQ(fresh.st_size, 0);
    EXPECT_EQ(outcome(write(granted("dir", true), {'x'})),
              "Error: cannot write `dir`: not a regular file [code=EISDIR, syscall=open, path=dir]");
}

// In a child with a mount namespace of its own, a 64 KiB file system holds a file; a write too
// large for the disk fails before the old content is touched. Exit 0: as expected; 77: no mount
// namespace can be made here.
int write_on_a_full_disk(const std::string& dir) {
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 77;
        const auto put = [](const char* path, const std::string& text) {
            const int fd = ::open(path, O_WRONLY);
            const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0) ::close(fd);
            return written;
        };
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return 77;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
    {
        const int fd = ::open((dir + "/old.txt").c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0 || ::write(fd, "old content", 11) != 11) return 2;
        ::close(fd);
    }
    access::Capabilities caps{};
    caps.fs.write = {dir};
    const System sys = system_of(caps);
    auto permission = grant(sys, "old.txt", true);
    if (!permission) return 3;
    auto job = write(std::move(*permission), std::vector<uint8_t>(1 << 20, 'n'));
    auto result = run(job);
    if (result) return 4;
    const std::string text = described(result.error());
    if (text.find("code=ENOSPC") == std::string::npos || text.find("syscall=fallocate") == std::string::npos) return 5;
    char buffer[32] = {};
    const int fd = ::open((dir + "/old.txt").c_str(), O_RDONLY);
    if (fd < 0 || ::read(fd, buffer, sizeof buffer) != 11 || std::string(buffer) != "old content") return 6;
    ::close(fd);
    return 0;
}

TEST_F(FsJobs, AWriteTooLargeForTheDiskLeavesTheOldContent) {
    std::filesystem::create_directories(tree.at("small"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(write_on_a_full_disk(tree.at("small")));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FsJobs, AMissingWriteRootIsMadeOneComponentAtATime) {
    access::Capabilities caps{};
    caps.fs.write = {tree.at("made/deep/root"), tree.at("other")};
    caps.fs.read = {tree.at("made/deep/root")};
    const System fresh = system_of(caps);
    auto g = grant(fresh, "x.txt", true);
    ASSERT_TRUE(g);
    EXPECT_EQ(outcome(write(*g, {'x'})), "ok");
    EXPECT_EQ(tree.read("made/deep/root/x.txt"), "x");
    EXPECT_FALSE(std::filesystem::exists(tree.at("other")));
    // A read grant whose roots are all missing finds nothing.
    access::Capabilities missing{};
    missing.fs.read = {tree.at("never")};
    auto nothing = grant(system_of(missing), "x.txt", false);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(outcome(stat(*nothing, false)),
              "Error: cannot stat `x.txt`: entity not found [code=ENOENT, syscall=stat, path=x.txt]");

    // A link planted on the way after the grant does not carry the creation elsewhere.
    access::Capabilities planted{};
    planted.fs.write = {tree.at("w/new/root")};
    std::filesystem::create_directories(tree.at("w"));
    const System later = system_of(planted);
    auto before = grant(later, "y.txt", true);
    ASSERT_TRUE(before);
    std::filesystem::create_directory_symlink(tree.at("out"), tree.at("w/new"));
    const std::string result = outcome(write(*before, {'y'}));
    EXPECT_TRUE(result.starts_with("Error: cannot write `y.txt`: ")) << result;
    EXPECT_FALSE(std::filesystem::exists(tree.at("out/root")));
}

TEST_F(FsJobs, ListingsAreSortedByBytesAndMarkDirectoriesOnly) {
    TempTree listing;
    for (const char* name : {"b", "B", "a", "ab"}) listing.file(std::string("d/") + name, "");
    std::filesystem::create_directories(listing.at("d/sub"));
    std::filesystem::create_directory_symlink(listing.at("d/sub"), listing.at("d/sublink"));
    listing.file(std::string("d/bad\xff"), "");
    access::Capabilities caps{};
    caps.fs.read = {listing.at("d")};
    const System sys = system_of(caps);
    auto names = entries(*grant(sys, ".", false), sys.quotas, false);
    auto named = run(names);
    ASSERT_TRUE(named);
    EXPECT_EQ(std::get<std::vector<std::string>>(named->value.form),
              (std::vector<std::string>{"B", "a", "ab", "b", "bad\xef\xbf\xbd", "sub", "sublink"}));
    auto typed = entries(*grant(sys, ".", false), sys.quotas, true);
    auto with_types = run(typed);
    ASSERT_TRUE(with_types);
    const auto& dirents = std::get<std::vector<Dirent>>(with_types->value.form);
    ASSERT_EQ(dirents.size(), 7u);
    EXPECT_EQ(dirents[5], (Dirent{"sub", true}));
    EXPECT_EQ(dirents[6], (Dirent{"sublink", false}));
    // Each listing holds the bytes of its converted names (B a ab b bad\uFFFD sub sublink: 21) until
    // it goes.
    EXPECT_EQ(sys.quotas.in_use(FS_BYTES), std::optional<uint64_t>(2 * 21));

    auto file = entries(*grant(sys, "a", false), sys.quotas, false);
    auto not_dir = run(file);
    ASSERT_FALSE(not_dir);
    EXPECT_EQ(described(not_dir.error()),
              "Error: cannot list `a`: Not a directory (os error 20) [code=ENOTDIR, syscall=scandir, path=a]");
}

TEST_F(FsJobs, ListingsStopAtTheirLimits) {
    TempTree listing;
    std::filesystem::create_directories(listing.at("many"));
    for (size_t i = 0; i < READDIR_MAX_ENTRIES; ++i) listing.file("many/" + std::to_string(i), "");
    std::filesystem::create_directories(listing.at("long"));
    // 4112 names of 255 bytes and one of 16: exactly the name-byte limit.
    for (size_t i = 0; i < 4112; ++i) {
        std::string name = std::to_string(i);
        name += std::string(255 - name.size(), 'n');
        listing.file("long/" + name, "");
    }
    listing.file("long/" + std::string(16, 's'), "");
    std::filesystem::create_directories(listing.at("empty"));
    access::Capabilities caps{};
    caps.fs.read = {listing.root};
    const System sys = system_of(caps);
    const auto listed = [&](std::string_view path) -> std::string {
        auto future = entries(*grant(sys, path, false), sys.quotas, false);
        auto result = run(future);
        if (!result) return described(result.error());
        return std::to_string(std::get<std::vector<std::string>>(result->value.form).size());
    };
    EXPECT_EQ(listed("many"), "10000");
    EXPECT_EQ(listed("long"), "4113");
    listing.file("many/one-more", "");
    EXPECT_EQ(listed("many"),
              "RangeError: cannot list `many`: directory exceeded the 10000-entry or 1048576-name-byte fs.readdir limit "
              "[code=ERR_OUT_OF_RANGE, path=many]");
    listing.file("long/x", "");
    EXPECT_EQ(listed("long"),
              "RangeError: cannot list `long`: directory exceeded the 10000-entry or 1048576-name-byte fs.readdir limit "
              "[code=ERR_OUT_OF_RANGE, path=long]");
    EXPECT_EQ(listed("empty"), "0");
    auto hog = sys.quotas.reserve(FS_BYTES, FS_BYTES_LIMIT - READDIR_STEP + 1, FS_BYTES_LIMIT);
    ASSERT_TRUE(hog);
    EXPECT_EQ(listed("empty"),
              "Error: cannot read `empty`: the runtime already holds 67108864 bytes of file data in flight "
              "[code=ERR_KIV_QUOTA_EXCEEDED]");
}

TEST_F(FsJobs, JobsRunOnTheCurrentWorkerRuntimeOrOnThreadsOfTheirOwn) {
    element::task::Workers workers(1, "kiv-tasks");
    {
        const element::task::WorkerRuntime::Enter inside(&workers);
        auto pooled = stat(granted("a.txt"), false);
        EXPECT_EQ(outcome(std::move(pooled)), "file");
    }
    EXPECT_EQ(outcome(stat(granted("a.txt"), false)), "file");
}

}  // namespace
}  // namespace kiv_core::runtime::fs
