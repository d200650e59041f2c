#include "kiv-updater/installation.h"
#include "kiv-updater/download.h"
#include "kiv-updater/tests/archive_maker.h"
#include "kiv-updater/tests/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <functional>

namespace kiv_updater {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::directory;
using testing::file;
using testing::Format;
using testing::hardlink;
using testing::symlink;

const std::string CONFIG = R"({"id":"org.example.app","version":"1.0.0","github":"o/r"})";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::span<const uint8_t> config_bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Lays out an installed bundle: its executable, app.json and updater configuration.
fs::path make_bundle(const fs::path& at, const std::string& id = "org.example.app",
                     const std::string& config = CONFIG) {
    write_text(at / "Contents/MacOS/example", "old program");
    fs::permissions(at / "Contents/MacOS/example", fs::perms::owner_all);
    write_text(at / "Contents/Resources/kiv/app.json", nlohmann::json{{"id", id}}.dump());
    write_text(at / "Contents/Resources/kiv/assets/kiv-updater.json", config);
    return at;
}

// The entries of a release whose top-level directory is `top`.
std::vector<ArchiveEntry> release(const std::string& top = "Example.app",
                                  const std::string& id = "org.example.app") {
    return {directory(top),
            directory(top + "/Contents"),
            directory(top + "/Contents/MacOS"),
            file(top + "/Contents/MacOS/example", "new program", 0755),
            file(top + "/Contents/Resources/kiv/app.json", nlohmann::json{{"id", id}}.dump()),
            file(top + "/Contents/Resources/kiv/assets/kiv-updater.json", CONFIG)};
}

std::vector<ArchiveEntry> plus(std::vector<ArchiveEntry> entries, std::vector<ArchiveEntry> more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The SHA-256 of the file at `path`, as a manifest gives it.
std::string digest_of(const fs::path& path) {
    const std::string bytes = read_text(path);
    return hex(kiv_package::keys::sha256(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        apps = tmp.path() / "Applications";
        fs::create_directories(apps);
        installation =
            Installation{make_bundle(apps / "Example.app"), "Contents/MacOS/example", "org.example.app"};
    }
    std::string install(Format format, const std::vector<ArchiveEntry>& entries) {
        fs::path archive = tmp.path() / "download";
        fs::remove(archive);
        testing::write_archive(archive, format, entries);
        auto done = installation.install(archive, digest_of(archive), fs::file_size(archive));
        return done ? "installed" : done.error().text();
    }

    testing::TempDir tmp;
    fs::path apps;
    Installation installation;
};

TEST_F(Install, ReleaseReplacesTheBundleUnderItsOwnName) {
    for (Format format : {Format::TarGz, Format::Zip}) {
        make_bundle(apps / "Example.app");
        std::vector<ArchiveEntry> entries = release("Example-2.0.app");
        if (format == Format::TarGz) entries.push_back(file("._Example-2.0.app", "finder data"));
        EXPECT_EQ(install(format, entries), "installed");
        EXPECT_EQ(read_text(apps / "Example.app/Contents/MacOS/example"), "new program");
        EXPECT_EQ(listing(apps), std::vector<std::string>{"Example.app"});
    }
}

TEST_F(Install, TarEntriesBehindDotSlashUnpackAsIfItWereAbsent) {
    std::vector<ArchiveEntry> entries = {directory("./")};
    for (ArchiveEntry e : release()) {
        e.path = "./" + e.path;
        entries.push_back(e);
    }
    EXPECT_EQ(install(Format::TarGz, entries), "installed");
    EXPECT_EQ(read_text(apps / "Example.app/Contents/MacOS/example"), "new program");
}

TEST_F(Install, PermissionBitsLoseSetIdAndStickyBits) {
    EXPECT_EQ(install(Format::TarGz, plus(release(), {file("Example.app/Contents/MacOS/helper", "h", 07755),
                                                      directory("Example.app/Contents/Shared", 01777)})),
              "installed");
    struct stat st {};
    ASSERT_EQ(::stat((apps / "Example.app/Contents/MacOS/helper").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((apps / "Example.app/Contents/Shared").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    EXPECT_EQ(st.st_mtime, 1700000000);
}

TEST_F(Install, LinksInsideTheAppAreKept) {
    EXPECT_EQ(install(Format::TarGz,
                      plus(release(), {symlink("Example.app/Contents/Current", "MacOS"),
                                       symlink("Example.app/Contents/MacOS/up", "../Resources/kiv/app.json"),
                                       hardlink("Example.app/Contents/MacOS/same",
                                                "Example.app/Contents/MacOS/example")})),
              "installed");
    EXPECT_EQ(fs::read_symlink(apps / "Example.app/Contents/Current"), "MacOS");
    EXPECT_EQ(read_text(apps / "Example.app/Contents/MacOS/up"),
              (nlohmann::json{{"id", "org.example.app"}}.dump()));
    EXPECT_EQ(read_text(apps / "Example.app/Contents/MacOS/same"), "new program");
}

TEST_F(Install, RefusedReleasesLeaveTheBundleAndNoStaging) {
    fs::path outside = tmp.path() / "outside";
    fs::create_directories(outside);
    std::vector<ArchiveEntry> mute = release();
    mute[3] = file("Example.app/Contents/MacOS/example", "new program", 0644);
    struct Row {
        std::string name;
        Format format;
        std::vector<ArchiveEntry> entries;
        std::string error;
    } rows[] = {
        {"stray top-level file", Format::TarGz, plus(release(), {file("README", "x")}),
         "update install: the archive must hold one directory, the app"},
        {"metadata folder beside the app", Format::Zip,
         plus(release(), {directory("__MACOSX"), file("__MACOSX/._x", "m")}),
         "update install: the archive must hold one directory, the app"},
        {"only a file",
         Format::TarGz,
         {file("Example.app", "x")},
         "update install: the archive must hold one directory, the app"},
        {"no app.json",
         Format::TarGz,
         {directory("E.app"), file("E.app/Contents/MacOS/example", "p", 0755)},
         "update install: the archive holds None, this app is \"org.example.app\""},
        {"another id", Format::Zip, release("Example.app", "org.other"),
         "update install: the archive holds Some(\"org.other\"), this app is \"org.example.app\""},
        {"no executable",
         Format::TarGz,
         {directory("E.app"), file("E.app/Contents/Resources/kiv/app.json", R"({"id":"org.example.app"})")},
         "update install: the archive has no Contents/MacOS/example"},
        {"not executable", Format::TarGz, mute, "update install: the new app is not executable"},
        {"plain tar", Format::Tar, release(), "update install: not a .tar.gz or .zip"},
        {"zip climbing above its top", Format::Zip, plus(release(), {file("Example.app/../../escaped", "x")}),
         "update install: unpack: `Example.app/../../escaped` climbs out of the archive"},
        {"zip absolute name", Format::Zip, plus(release(), {file("/tmp/escaped", "x")}),
         "update install: unpack: `/tmp/escaped` is an absolute path"},
        {"tar link out then a file below it", Format::TarGz,
         plus(release(),
              {symlink("Example.app/out", outside.string()), file("Example.app/out/escaped", "x")}),
         "update install: unpack: `Example.app/out` links to an absolute path"},
        {"zip link out", Format::Zip, plus(release(), {symlink("Example.app/out", outside.string())}),
         "update install: unpack: `Example.app/out` links to an absolute path"},
        {"relative link leaving the app", Format::TarGz,
         plus(release(), {symlink("Example.app/Contents/up", "../../outside")}),
         "update install: unpack: `Example.app/Contents/up` links outside the app"},
        {"link climbing after a name", Format::TarGz,
         plus(release(), {symlink("Example.app/Contents/l", "MacOS/../../..")}),
         "update install: unpack: `Example.app/Contents/l` links outside the app"},
        {"top-level link",
         Format::TarGz,
         {symlink("Example.app", ".")},
         "update install: unpack: `Example.app` links outside the app"},
        {"write through a link inside the app", Format::TarGz,
         plus(release(), {symlink("Example.app/l", "Contents"), file("Example.app/l/x", "x")}),
         "update install: unpack: `Example.app/l/x` would be written through a link"},
        {"zip write through a link", Format::Zip,
         plus(release(), {symlink("Example.app/l", "Contents"), file("Example.app/l/x", "x")}),
         "update install: unpack: `Example.app/l/x` would be written through a link"},
        {"hard link out", Format::TarGz, plus(release(), {hardlink("Example.app/h", "/etc/passwd")}),
         "update install: unpack: `Example.app/h` links to an absolute path"},
        {"hard link climbing", Format::TarGz, plus(release(), {hardlink("Example.app/h", "../outside/x")}),
         "update install: unpack: `Example.app/h` links outside the app"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(install(row.format, row.entries), row.error) << row.name;
        EXPECT_EQ(read_text(apps / "Example.app/Contents/MacOS/example"), "old program") << row.name;
        EXPECT_EQ(listing(apps), std::vector<std::string>{"Example.app"}) << row.name;
        EXPECT_TRUE(fs::is_empty(outside)) << row.name;
    }
}

TEST_F(Install, ADamagedZipWhoseReaderSaysNothingFailsWithTheUnpackError) {
    // 24 bytes: "PK", then an end-of-directory record that lists one entry the file cannot hold.
    // libarchive refuses the entry's header without a complaint of its own.
    const unsigned char damaged[] = {0x50, 0x4b, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                                     0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0xff, 0xff, 0xff, 0x00, 0x00};
    write_text(tmp.path() / "damaged", std::string(reinterpret_cast<const char*>(damaged), sizeof damaged));
    auto done = installation.install(tmp.path() / "damaged", digest_of(tmp.path() / "damaged"), sizeof damaged);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, Error::Kind::Install);
    EXPECT_EQ(done.error().text(), "update install: unpack: an entry's header cannot be read");
    EXPECT_EQ(read_text(apps / "Example.app/Contents/MacOS/example"), "old program");
    EXPECT_EQ(listing(apps), std::vector<std::string>{"Example.app"});
}

TEST_F(Install, TarEntriesWithDotDotAreSkipped) {
    EXPECT_EQ(install(Format::TarGz,
                      plus(release(), {file("Example.app/../escaped", "x"), file("../escaped", "x")})),
              "installed");
    EXPECT_FALSE(fs::exists(apps / "escaped"));
    EXPECT_FALSE(fs::exists(tmp.path() / "escaped"));
}

TEST_F(Install, EmptyOrMissingArchiveIsAnIoError) {
    write_text(tmp.path() / "empty", "");
    auto empty = installation.install(tmp.path() / "empty", digest_of(tmp.path() / "empty"), 0);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, Error::Kind::Io);
    auto missing = installation.install(tmp.path() / "missing", std::string(64, '0'), std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "update: No such file or directory");
    EXPECT_EQ(listing(apps), std::vector<std::string>{"Example.app"});
}

// The archive lies in a folder the user can write between its download and its installation: what
// is installed must still be the bytes the manifest's digest and size vouch for, read from one open
// file, whatever was put at the path.
TEST_F(Install, AnArchiveChangedAfterItsDownloadIsNotInstalled) {
    const fs::path archive = tmp.path() / "download-1-0";
    testing::write_archive(archive, Format::TarGz, release());
    const std::string digest = digest_of(archive);
    const uint64_t size = fs::file_size(archive);
    const fs::path other = tmp.path() / "other";
    testing::write_archive(other, Format::TarGz,
                           plus(release(), {file("Example.app/Contents/MacOS/extra", "not from the release")}));
    const fs::path kept = tmp.path() / "kept";
    fs::copy_file(archive, kept);
    const std::string verified = read_text(kept);
    std::string flipped = verified;
    flipped[flipped.size() / 2] ^= 0x01;
    const std::string flipped_digest = hex(kiv_package::keys::sha256(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size())));
    struct Row {
        std::string name;
        std::function<void()> change;
        std::optional<uint64_t> size;  // as the manifest gives it
        std::string error;
    } rows[] = {
        {"another release renamed over it, no size given",
         [&] {
             fs::copy_file(other, tmp.path() / "swap");
             fs::rename(tmp.path() / "swap", archive);
         },
         std::nullopt, "update download: SHA-256 " + digest_of(other) + ", the manifest says " + digest},
        {"a byte changed in place", [&] { std::ofstream(archive, std::ios::binary | std::ios::trunc) << flipped; },
         size, "update download: SHA-256 " + flipped_digest + ", the manifest says " + digest},
        {"a byte more", [&] { std::ofstream(archive, std::ios::binary | std::ios::app) << 'x'; }, size,
         fmt::format("update download: more than the {} bytes the manifest says", size)},
        {"a link to the verified bytes",
         [&] {
             fs::remove(archive);
             fs::create_symlink(kept, archive);
         },
         size, "update: " + archive.string() + ": not a regular file"},
        {"a FIFO",
         [&] {
             fs::remove(archive);
             ASSERT_EQ(::mkfifo(archive.c_str(), 0600), 0);
         },
         size, "update: " + archive.string() + ": not a regular file"},
    };
    for (const Row& row : rows) {
        fs::remove(archive);
        fs::copy_file(kept, archive);
        row.change();
        auto done = installation.install(archive, digest, row.size);
        ASSERT_FALSE(done) << row.name;
        EXPECT_EQ(done.error().text(), row.error) << row.name;
        EXPECT_EQ(read_text(apps / "Example.app/Contents/MacOS/example"), "old program") << row.name;
        EXPECT_EQ(listing(apps), std::vector<std::string>{"Example.app"}) << row.name;
    }
    // The verified bytes themselves install.
    fs::remove(archive);
    fs::copy_file(kept, archive);
    ASSERT_TRUE(installation.install(archive, digest, std::nullopt));
    EXPECT_EQ(read_text(apps / "Example.app/Contents/MacOS/example"), "new program");
}

// A gzip-compressed tar whose one header claims `size` bytes that never follow.
void write_claiming_tar(const fs::path& to, uint64_t size) {
    char header[512] = {};
    std::snprintf(header, 100, "Example.app/big");
    std::snprintf(header + 100, 8, "%07o", 0644);
    std::snprintf(header + 108, 8, "%07o", 0);
    std::snprintf(header + 116, 8, "%07o", 0);
    std::snprintf(header + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    std::snprintf(header + 136, 12, "%011o", 0);
    header[156] = '0';
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    std::snprintf(header + 148, 8, "%06o", sum);
    gzFile gz = gzopen(to.c_str(), "wb");
    gzwrite(gz, header, sizeof header);
    std::vector<char> some(1 << 20, 0);
    gzwrite(gz, some.data(), static_cast<unsigned>(some.size()));
    gzclose(gz);
}

TEST_F(Install, UnpackingStopsAtItsBounds) {
    // 100,001 directory entries: refused before any of them is made.
    std::vector<ArchiveEntry> many = {directory("Example.app")};
    for (int i = 0; i < 100000; ++i) many.push_back(directory("Example.app/d" + std::to_string(i)));
    EXPECT_EQ(install(Format::TarGz, many), "update install: unpack: more than 100000 entries");

    // A header that claims more than 4 GiB is refused before its bytes are written.
    write_claiming_tar(tmp.path() / "bomb", UNPACK_BYTE_LIMIT + 1);
    auto bomb = installation.install(tmp.path() / "bomb", digest_of(tmp.path() / "bomb"), std::nullopt);
    ASSERT_FALSE(bomb);
    EXPECT_EQ(bomb.error().text(), "update install: unpack: more than 4294967296 bytes unpacked");
    EXPECT_EQ(listing(apps), std::vector<std::string>{"Example.app"});
}

TEST(UpdaterInstallation, BundleIsFoundOnlyWithItsOwnConfigurationAndId) {
    testing::TempDir tmp;
    fs::path bundle = make_bundle(tmp.path() / "Example.app");
    fs::path exe = bundle / "Contents/MacOS/example";
    auto found = Installation::of(exe, "org.example.app", config_bytes(CONFIG));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->app, bundle);
    EXPECT_EQ(found->exe, fs::path("Contents/MacOS/example"));

    make_bundle(tmp.path() / "Upper.App");
    make_bundle(tmp.path() / "build");
    make_bundle(tmp.path() / "Other.app", "org.other");
    make_bundle(tmp.path() / "Spaced.app", "org.example.app", CONFIG + " ");
    make_bundle(tmp.path() / "NoId.app");
    write_text(tmp.path() / "NoId.app/Contents/Resources/kiv/app.json", R"({"name":"x"})");
    make_bundle(tmp.path() / "NumberId.app");
    write_text(tmp.path() / "NumberId.app/Contents/Resources/kiv/app.json", R"({"id":7})");
    for (std::string name : {"Upper.App", "build", "Other.app", "Spaced.app", "NoId.app", "NumberId.app"}) {
        EXPECT_FALSE(Installation::of(tmp.path() / name / "Contents/MacOS/example", "org.example.app",
                                      config_bytes(CONFIG)))
            << name;
    }
    EXPECT_FALSE(Installation::of(tmp.path() / "example", "org.example.app", config_bytes(CONFIG)));
    EXPECT_FALSE(
        Installation::of(bundle / "Contents/MacOS/example", "org.example.app", config_bytes(CONFIG + "\n")));
    // This test program lives in a build directory, not a bundle.
    EXPECT_FALSE(Installation::current("org.example.app", config_bytes(CONFIG)));
}

TEST(UpdaterInstallation, StagingTakesTheFirstFreeName) {
    testing::TempDir tmp;
    for (int n : {0, 1}) fs::create_directory(tmp.path() / fmt::format(".kiv-updater-{}-{}", ::getpid(), n));
    auto dir = staging(tmp.path());
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->filename(), fmt::format(".kiv-updater-{}-2", ::getpid()));
    for (int n = 3; n < 100; ++n)
        fs::create_directory(tmp.path() / fmt::format(".kiv-updater-{}-{}", ::getpid(), n));
    auto full = staging(tmp.path());
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().text(), "update: no free staging directory");
    auto missing = staging(tmp.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "update: No such file or directory");
}

TEST(UpdaterInstallation, CanInstallProbesAndLeavesNothing) {
    testing::TempDir tmp;
    fs::create_directory(tmp.path() / "apps");
    Installation installation{make_bundle(tmp.path() / "apps/Example.app"), "Contents/MacOS/example",
                              "org.example.app"};
    EXPECT_TRUE(installation.can_install());
    EXPECT_EQ(listing(tmp.path() / "apps"), std::vector<std::string>{"Example.app"});
    if (::geteuid() != 0) {
        fs::permissions(tmp.path() / "apps", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(installation.can_install());
    }
}

TEST(UpdaterInstallation, LeftoversGoFromTheBundleOnTheWayToTheExecutable) {
    testing::TempDir tmp;
    fs::path bundle = make_bundle(tmp.path() / "Example.app");
    Installation installation{bundle, "Contents/MacOS/example", "org.example.app"};
    write_text(bundle / "Contents/MacOS/.kiv-updater-old-1-x", "f");
    write_text(bundle / "Contents/MacOS/a.kiv-updater-old-dir/inner", "f");
    write_text(bundle / ".kiv-updater-old-2-Example.app/x", "f");
    write_text(bundle / "Contents/Resources/.kiv-updater-old-3-y", "kept: not on the way");
    write_text(tmp.path() / ".kiv-updater-old-4-z", "kept: beside the bundle");
    fs::create_directory_symlink(tmp.path(), bundle / "Contents/.kiv-updater-old-link");
    installation.remove_leftovers();
    EXPECT_EQ(listing(bundle / "Contents/MacOS"), std::vector<std::string>{"example"});
    EXPECT_EQ(listing(bundle), std::vector<std::string>{"Contents"});
    EXPECT_EQ(listing(bundle / "Contents"), (std::vector<std::string>{"MacOS", "Resources"}));
    EXPECT_TRUE(fs::exists(bundle / "Contents/Resources/.kiv-updater-old-3-y"));
    EXPECT_TRUE(fs::exists(tmp.path() / ".kiv-updater-old-4-z"));
}

}  // namespace
}  // namespace kiv_updater
