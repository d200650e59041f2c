// Grants of the file-system module: which roots hold a path, what a refusal says, and how the
// front functions refuse before anything is admitted.

#include "kiv-core/runtime/fs/fs.h"
#include "kiv-core/runtime/fs/grant.h"
#include "kiv-core/tests/runtime/fs_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kiv_core::runtime::fs {
namespace {

using testing::described;
using testing::system_of;
using testing::TempTree;

access::Capabilities reading(std::vector<std::string> roots, std::vector<std::string> write = {}) {
    access::Capabilities caps{};
    caps.fs.read = std::move(roots);
    caps.fs.write = std::move(write);
    return caps;
}

std::string refusal(const tl::expected<Grant, JsError>& result) {
    return result ? std::string("granted") : described(result.error());
}

TEST(FsGrant, RefusalsNameTheAccessThePathAndTheGrant) {
    TempTree tree;
    const std::string data = tree.at("data");
    std::filesystem::create_directories(data);
    const System system = system_of(reading({"${dataDir}"}, {"${dataDir}/out"}), std::nullopt, data);
    System mobile = system;
    mobile.os = 0;
    const System nothing_listed = [&] {
        System s = system_of(access::Capabilities{}, std::nullopt, data);
        s.os = 1;
        return s;
    }();
    struct Case {
        const System* system;
        std::string path;
        bool write;
        std::string result;
    };
    const Case cases[] = {
        {&system, "/etc/passwd", false,
         "Error: filesystem read of `/etc/passwd` is not granted by capabilities.fs.read [code=ERR_ACCESS_DENIED, "
         "permission=fs, resource=/etc/passwd]"},
        {&system, "${dataDir}/../outside.txt", false,
         "Error: filesystem read of `${dataDir}/../outside.txt` is not granted by capabilities.fs.read "
         "[code=ERR_ACCESS_DENIED, permission=fs, resource=${dataDir}/../outside.txt]"},
        {&system, "../outside.txt", false,
         "Error: filesystem read of `../outside.txt` is not granted by capabilities.fs.read [code=ERR_ACCESS_DENIED, "
         "permission=fs, resource=../outside.txt]"},
        {&system, "a/../../outside.txt", false,
         "Error: filesystem read of `a/../../outside.txt` is not granted by capabilities.fs.read "
         "[code=ERR_ACCESS_DENIED, permission=fs, resource=a/../../outside.txt]"},
        {&system, data + "/../outside.txt", false,
         fmt::format("Error: filesystem read of `{0}/../outside.txt` is not granted by capabilities.fs.read "
                     "[code=ERR_ACCESS_DENIED, permission=fs, resource={0}/../outside.txt]",
                     data)},
        {&system, "${dataDir}/*.txt", false,
         "TypeError: filesystem roots must use valid host placeholders and contain no traversal"},
        {&system, "${homeDir}/x", false, "TypeError: host anchor ${homeDir} unavailable"},
        {&system, "${dataDir}x", false,
         "TypeError: filesystem roots must use valid host placeholders and contain no traversal"},
        // Read roots do not grant writing, nor write roots reading beyond their own.
        {&system, "${dataDir}/a.txt", true,
         "Error: filesystem write of `${dataDir}/a.txt` is not granted by capabilities.fs.write "
         "[code=ERR_ACCESS_DENIED, permission=fs, resource=${dataDir}/a.txt]"},
        {&mobile, "${dataDir}/a.txt", false,
         "Error: native filesystem unavailable on this platform [code=ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]"},
        {&nothing_listed, "/tmp/x", false,
         "Error: filesystem read of `/tmp/x` is not granted by capabilities.fs.read [code=ERR_ACCESS_DENIED, "
         "permission=fs, resource=/tmp/x]"},
        {&system, "${dataDir}/a/../b.txt", false, "granted"},
        {&system, "${dataDir}/out/new.txt", true, "granted"},
        // An encoded dot segment is a name like any other.
        {&system, "%2e%2e/x", false, "granted"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(grant(*c.system, c.path, c.write)), c.result) << c.path;
}

TEST(FsGrant, CandidatesAreEveryRootThatHoldsThePathInOrder) {
    TempTree tree;
    std::filesystem::create_directories(tree.at("a"));
    std::filesystem::create_directories(tree.at("b/sub"));
    std::filesystem::create_directory_symlink(tree.at("b"), tree.at("link"));
    const System system = system_of(reading({tree.at("a"), tree.at("link"), tree.at("missing/../a")}), std::nullopt,
                                    tree.at("a"));

    auto relative = grant(system, "notes/a.txt", false);
    ASSERT_TRUE(relative) << described(relative.error());
    EXPECT_EQ(relative->candidates,
              (std::vector<Candidate>{{tree.at("a"), "notes/a.txt"}, {tree.at("b"), "notes/a.txt"}}));
    EXPECT_EQ(relative->display, "notes/a.txt");
    EXPECT_EQ(relative->requested, "notes/a.txt");

    for (const std::string& path : {std::string(""), std::string("."), std::string("${dataDir}")}) {
        auto itself = grant(system, path, false);
        ASSERT_TRUE(itself) << path;
        EXPECT_EQ(itself->display, ".") << path;
        EXPECT_EQ(itself->candidates.front(), (Candidate{tree.at("a"), "."})) << path;
    }
    // A root configured through a link holds absolute paths in both spellings, with one display.
    auto configured = grant(system, tree.at("link/sub/x"), false);
    auto real = grant(system, tree.at("b/sub/x"), false);
    ASSERT_TRUE(configured && real);
    EXPECT_EQ(configured->candidates, (std::vector<Candidate>{{tree.at("b"), "sub/x"}}));
    EXPECT_EQ(real->candidates, configured->candidates);
    EXPECT_EQ(configured->display, "sub/x");
}

TEST(FsGrant, ACeilingNarrowsTheRootThatIsOpened) {
    TempTree tree;
    std::filesystem::create_directories(tree.at("r/s"));
    const System system = system_of(reading({tree.at("r")}), reading({tree.at("r/s")}));
    auto inner = grant(system, tree.at("r/s/x.txt"), false);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->candidates, (std::vector<Candidate>{{tree.at("r/s"), "x.txt"}}));
    EXPECT_FALSE(grant(system, tree.at("r/y.txt"), false));
    // A grant present only in the ceiling grants nothing.
    EXPECT_FALSE(grant(system_of(reading({}), reading({tree.at("r")})), tree.at("r/y.txt"), false));
}

TEST(FsGrant, RootsResolveOnceForTheRuntime) {
    TempTree tree;
    const System system = system_of(reading({tree.at("later")}));
    // The root does not exist yet: it resolves through its existing ancestor and stays so.
    auto before = grant(system, tree.at("later/x"), false);
    ASSERT_TRUE(before);
    std::filesystem::create_directories(tree.at("elsewhere"));
    std::filesystem::create_directory_symlink(tree.at("elsewhere"), tree.at("later"));
    auto after = grant(system, tree.at("later/x"), false);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->candidates, before->candidates);
    // A fresh runtime sees the link.
    auto fresh = grant(system_of(reading({tree.at("later")})), tree.at("later/x"), false);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->candidates.front().root, tree.at("elsewhere"));
}

TEST(FsGrant, APathHoldingANulOpensNothing) {
    TempTree tree;
    std::filesystem::create_directories(tree.at("r"));
    const std::string file = tree.at("r/in.txt");
    { std::ofstream(file) << "kept"; }
    const System system = system_of(reading({tree.at("r")}, {tree.at("r")}));
    using namespace std::string_literals;
    // The name before the NUL exists: opening it would read or write another file than the one named.
    for (const std::string& path : {file + "\0"s, file + "\0/etc/passwd"s, "in.txt\0.bak"s}) {
        for (const bool write : {false, true}) {
            auto granted = grant(system, path, write);
            ASSERT_TRUE(granted) << described(granted.error());
            for (const Mode mode : {Mode::Resolved, Mode::Literal}) {
                auto opened = granted->open(mode);
                ASSERT_FALSE(opened);
                EXPECT_EQ(described(granted->error("read", "open", opened.error())),
                          fmt::format("Error: cannot read `{}`: invalid input parameter [code=EINVAL, syscall=open, "
                                      "path={}]",
                                      granted->display, path));
            }
        }
    }
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

TEST(FsFront, ArgumentsAreJudgedBeforeTheQuota) {
    TempTree tree;
    tree.file("data/a.txt", "a");
    const System system = system_of(reading({"${dataDir}"}, {"${dataDir}"}), std::nullopt, tree.at("data"));
    // Fill "fs.pending" without running anything.
    std::vector<element::system::Held> pending;
    for (uint64_t i = 0; i < FS_PENDING_LIMIT; ++i) pending.push_back(*system.quotas.take(FS_PENDING, FS_PENDING_LIMIT));

    const std::string quota = "Error: fs exceeded the per-runtime outstanding host task limit of 1024 "
                              "[code=ERR_KIV_QUOTA_EXCEEDED]";
    const std::string outside = "Error: filesystem read of `/etc/passwd` is not granted by capabilities.fs.read "
                                "[code=ERR_ACCESS_DENIED, permission=fs, resource=/etc/passwd]";
    const auto failure = [](auto answer) { return answer ? std::string("admitted") : described(answer.error()); };
    EXPECT_EQ(failure(Fs::exists(system, "/etc/passwd")), outside);
    EXPECT_EQ(failure(Fs::exists(system, "a.txt")), quota);
    EXPECT_EQ(failure(Fs::read_file(system, "a.txt", true)), quota);
    EXPECT_EQ(failure(Fs::readdir(system, ".", std::nullopt)), quota);
    EXPECT_EQ(failure(Fs::stat(system, "a.txt")), quota);
    EXPECT_EQ(failure(Fs::lstat(system, "a.txt")), quota);
    EXPECT_EQ(failure(Fs::readlink(system, "a.txt")), quota);
    EXPECT_EQ(failure(Fs::mkdir(system, "d", std::nullopt)), quota);
    EXPECT_EQ(failure(Fs::rmdir(system, "d")), quota);
    EXPECT_EQ(failure(Fs::unlink(system, "a.txt")), quota);
    EXPECT_EQ(failure(Fs::rename(system, "a.txt", "b.txt")), quota);
    EXPECT_EQ(failure(Fs::write_file(system, "a.txt", FileData{FileData::Text{"x"}})), quota);
    // The size of a write is judged after its grant and before the quota.
    EXPECT_EQ(failure(Fs::write_file(system, "/etc/passwd", FileData{FileData::TooLarge{WRITE_FILE_LIMIT + 1}})),
              "Error: filesystem write of `/etc/passwd` is not granted by capabilities.fs.write "
              "[code=ERR_ACCESS_DENIED, permission=fs, resource=/etc/passwd]");
    EXPECT_EQ(failure(Fs::write_file(system, "a.txt", FileData{FileData::TooLarge{WRITE_FILE_LIMIT + 1}})),
              "RangeError: `a.txt` write is 8388609 bytes, over the 8388608-byte fs.writeFile limit "
              "[code=ERR_OUT_OF_RANGE]");
    EXPECT_EQ(failure(Fs::write_file(system, "a.txt",
                                     FileData{FileData::Text{std::string(WRITE_FILE_LIMIT + 1, 'x')}})),
              "RangeError: `a.txt` write is 8388609 bytes, over the 8388608-byte fs.writeFile limit "
              "[code=ERR_OUT_OF_RANGE]");
    // "rename" names the source when both are refused.
    EXPECT_EQ(failure(Fs::rename(system, "/etc/a", "/etc/b")),
              "Error: filesystem write of `/etc/a` is not granted by capabilities.fs.write [code=ERR_ACCESS_DENIED, "
              "permission=fs, resource=/etc/a]");
    EXPECT_EQ(failure(Fs::rename(system, "a.txt", "/etc/b")),
              "Error: filesystem write of `/etc/b` is not granted by capabilities.fs.write [code=ERR_ACCESS_DENIED, "
              "permission=fs, resource=/etc/b]");

    // One unit back: the next call is admitted; a second runtime has its own count.
    pending.pop_back();
    EXPECT_EQ(failure(Fs::exists(system, "a.txt")), "admitted");
    const System other = system_of(reading({"${dataDir}"}), std::nullopt, tree.at("data"));
    EXPECT_EQ(failure(Fs::exists(other, "a.txt")), "admitted");
}

TEST(FsFront, AWriteRefusedOnFileBytesGivesItsPendingUnitBack) {
    TempTree tree;
    const System system = system_of(reading({}, {"${dataDir}"}), std::nullopt, tree.at("data"));
    auto hog = system.quotas.reserve(FS_BYTES, FS_BYTES_LIMIT - 2, FS_BYTES_LIMIT);
    ASSERT_TRUE(hog);
    auto refused = Fs::write_file(system, "a.txt", FileData{FileData::Text{"abc"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(described(refused.error()),
              "Error: fs exceeded the per-runtime limit of 67108864 bytes of file data in flight "
              "[code=ERR_KIV_QUOTA_EXCEEDED]");
    EXPECT_EQ(system.quotas.in_use(FS_PENDING).value_or(0), 0u);
    // An admitted call holds its unit until its answer is dropped.
    auto admitted = Fs::write_file(system, "a.txt", FileData{FileData::Text{"ab"}});
    ASSERT_TRUE(admitted);
    EXPECT_EQ(system.quotas.in_use(FS_PENDING), std::optional<uint64_t>(1));
    EXPECT_EQ(system.quotas.in_use(FS_BYTES), std::optional<uint64_t>(FS_BYTES_LIMIT));
    { auto dropped = std::move(*admitted); }
    EXPECT_EQ(system.quotas.in_use(FS_PENDING), std::optional<uint64_t>(0));
}

}  // namespace
}  // namespace kiv_core::runtime::fs
