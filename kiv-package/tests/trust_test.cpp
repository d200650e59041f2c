#include "kiv-package/trust.h"
#include "kiv-package/package.h"
#include "kiv-package/tests/package_maker.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <fstream>

namespace kiv_package {
namespace {

using testing::bytes_of;
using testing::KeyPair;
using testing::Maker;

// A directory of its own for one test, removed after it.
class TrustDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-trust-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void write(const std::string& text) { std::ofstream(dir / TRUST_FILE, std::ios::binary) << text; }

    std::filesystem::path dir;
};

nlohmann::json revocations(const KeyPair& signer, std::vector<std::string> keys,
                           std::vector<std::string> packages) {
    nlohmann::json body = {
        {"format", 1}, {"sequence", 3}, {"issuedAt", 10}, {"keys", keys}, {"packages", packages}};
    return testing::envelope(signer, REVOCATIONS_CONTEXT, body.dump());
}

TEST_F(TrustDir, TrustFilesReadOrSayWhyNot) {
    KeyPair root = KeyPair::make();
    struct Row {
        std::string name;
        std::optional<std::string> file;
        std::string error;
        size_t builds = 0;
        bool list = false;
    } rows[] = {
        {"no file", std::nullopt, ""},
        {"empty builds", R"({"builds":{}})", ""},
        {"extra member ignored", R"({"builds":{"a":3},"note":[1]})", "", 1},
        {"null revocations", R"({"revocations":null,"builds":{}})", ""},
        {"stored list",
         nlohmann::json{{"revocations", revocations(root, {"k"}, {})}, {"builds", {{"a", 1}, {"b", 2}}}}
             .dump(),
         "", 2, true},
        {"empty object", "{}", "trust state: missing field `builds` at line 1 column 2"},
        {"not UTF-8", "{\"builds\":{\"\xff\":1}}", "trust state: stream did not contain valid UTF-8"},
        {"negative build", R"({"builds":{"a":-1}})",
         "trust state: invalid value: integer `-1`, expected u64 at line 1 column 18"},
        {"builds not a map", R"({"builds":[]})",
         "trust state: invalid type: sequence, expected a map at line 1 column 12"},
        {"not JSON", "builds",
         "trust state: syntax error while parsing value - invalid literal; last read: 'b' at line 1 column "
         "1"},
        {"list with an extra member",
         R"({"revocations":{"body":"","signer":"","signature":"","x":1},"builds":{}})",
         "trust state: unknown field `x`, expected one of `body`, `signer`, `signature` at line 1 column 56"},
    };
    for (const Row& row : rows) {
        std::filesystem::remove(dir / TRUST_FILE);
        if (row.file) write(*row.file);
        auto store = TrustStore::open(dir);
        if (!row.error.empty()) {
            ASSERT_FALSE(store) << row.name;
            EXPECT_EQ(store.error().text(), row.error) << row.name;
            continue;
        }
        ASSERT_TRUE(store) << row.name << ": " << store.error().text();
        store->add_root(root.key());
        EXPECT_EQ(store->builds().size(), row.builds) << row.name;
        EXPECT_EQ(bool(store->revocations()), row.list) << row.name;
    }
}

TEST_F(TrustDir, UnreadableTrustFileIsAnErrorNotAnEmptyState) {
    std::filesystem::create_directory(dir / TRUST_FILE);
    auto store = TrustStore::open(dir);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().text(), "trust state: not a regular file");
}

// A JSON object of `ids` builds, padded with spaces to `size` bytes when that is larger.
std::string trust_text_of(size_t ids, size_t size = 0) {
    std::string text = R"({"builds":{)";
    for (size_t i = 0; i < ids; ++i) text += fmt::format(R"({}"{}":1)", i ? "," : "", i);
    text += "}}";
    if (text.size() < size) text.insert(1, size - text.size(), ' ');
    return text;
}

TEST_F(TrustDir, TrustFilesAreBoundedInBytesAndApplications) {
    struct Row {
        std::string name;
        std::string text;
        std::string error;
    } rows[] = {
        {"exactly 1 MiB", trust_text_of(1, TRUST_FILE_LIMIT), ""},
        {"one byte more", trust_text_of(1, TRUST_FILE_LIMIT + 1),
         "trust state: more than the 1048576 bytes a trust file may hold"},
        {"10,000 applications", trust_text_of(TRUST_BUILDS_LIMIT), ""},
        {"10,001 applications", trust_text_of(TRUST_BUILDS_LIMIT + 1),
         "trust state: more than the 10000 app builds a trust file may hold"},
    };
    for (const Row& row : rows) {
        write(row.text);
        auto store = TrustStore::open(dir);
        if (row.error.empty()) {
            EXPECT_TRUE(store) << row.name << ": " << store.error().text();
        } else {
            ASSERT_FALSE(store) << row.name;
            EXPECT_EQ(store.error().text(), row.error) << row.name;
        }
    }
}

std::string trust_read_back(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(TrustDir, RecordingABuildKeepsTheRestOfTheFileAndNeverLowersOne) {
    // No file, not even its folder: both are made.
    const std::filesystem::path folder = dir / "trust";
    ASSERT_TRUE(TrustStore::record(folder, "org.example.app", 9));
    auto store = TrustStore::open(folder);
    ASSERT_TRUE(store) << store.error().text();
    EXPECT_EQ(store->builds(), (std::map<std::string, uint64_t>{{"org.example.app", 9}}));

    // A list, other applications and members this reader does not know all stay.
    KeyPair root = KeyPair::make();
    nlohmann::json state = {{"revocations", revocations(root, {"k"}, {"p"})},
                            {"builds", {{"org.example.app", 4}, {"org.example.other", 12}}},
                            {"note", {1, 2}}};
    std::ofstream(folder / TRUST_FILE, std::ios::binary) << state.dump();
    ASSERT_TRUE(TrustStore::record(folder, "org.example.app", 9));
    ASSERT_TRUE(TrustStore::record(folder, "org.example.app", 7));
    auto written = nlohmann::json::parse(trust_read_back(folder / TRUST_FILE));
    state["builds"]["org.example.app"] = 9;
    EXPECT_EQ(written, state);
    store = TrustStore::open(folder);
    ASSERT_TRUE(store);
    store->add_root(root.key());
    ASSERT_TRUE(store->revocations());
    EXPECT_EQ(store->revocations()->keys, std::set<std::string>{"k"});
    // Nothing but the file is left in its folder.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1u);

    // The accepted build then refuses an older package of the application.
    Maker maker;
    store->add_root(maker.root.key());
    auto older = store->verify(maker.build(maker.header("org.example.app", 8), Maker::files()), "tag-1");
    ASSERT_FALSE(older);
    EXPECT_EQ(older.error().text(), "app `org.example.app` build 8 is older than build 9, which was accepted before");
    EXPECT_TRUE(store->verify(maker.build(maker.header("org.example.app", 9), Maker::files()), "tag-1"));
}

TEST_F(TrustDir, ADamagedOrFullTrustFileIsNotWrittenOver) {
    // A file of exactly 1 MiB, which the new build would carry over.
    const std::string head = R"({"builds":{},"p":")";
    const std::string brim = head + std::string(TRUST_FILE_LIMIT - head.size() - 2, 'x') + "\"}";
    ASSERT_TRUE(TrustStore::read(bytes_of(brim)));
    struct Row {
        std::string name;
        std::string text;
        std::string error;
    } rows[] = {
        {"not JSON", "{\"builds\":", "trust state: "},
        {"no builds", "{\"note\":1}", "trust state: missing field `builds` at line 1 column 10"},
        {"over 1 MiB", trust_text_of(1, TRUST_FILE_LIMIT + 1),
         "trust state: more than the 1048576 bytes a trust file may hold"},
        // Full: a new application would be one too many; one already there may still be raised.
        {"1 MiB already", brim, "trust state: more than the 1048576 bytes a trust file may hold"},
        {"10,000 other applications", trust_text_of(TRUST_BUILDS_LIMIT),
         "trust state: more than the 10000 app builds a trust file may hold"},
    };
    for (const Row& row : rows) {
        write(row.text);
        auto recorded = TrustStore::record(dir, "org.example.app", 9);
        ASSERT_FALSE(recorded) << row.name;
        EXPECT_TRUE(recorded.error().text().starts_with(row.error)) << row.name << ": " << recorded.error().text();
        EXPECT_EQ(trust_read_back(dir / TRUST_FILE), row.text) << row.name;
    }
    ASSERT_TRUE(TrustStore::record(dir, "7", 9));
    auto store = TrustStore::open(dir);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->builds().at("7"), 9u);
    EXPECT_EQ(store->builds().size(), TRUST_BUILDS_LIMIT);
}

TEST_F(TrustDir, RootsCollapseAndListsCountOnlyUnderACurrentRoot) {
    KeyPair root = KeyPair::make();
    KeyPair other = KeyPair::make();
    nlohmann::json state = {{"revocations", revocations(root, {"a", "b", "a"}, {"p"})},
                            {"builds", nlohmann::json::object()}};
    write(state.dump());
    auto store = TrustStore::open(dir);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->revocations());
    store->add_root(other.key());
    EXPECT_FALSE(store->revocations());
    store->add_root(root.key());
    store->add_root(root.key());
    EXPECT_EQ(store->roots().size(), 2u);
    auto list = store->revocations();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->keys, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(list->sequence, 3u);

    // A list signed for certificates does not count as a list.
    state["revocations"] = testing::envelope(root, CERTIFICATE_CONTEXT, nlohmann::json{{"format", 1}}.dump());
    write(state.dump());
    store = TrustStore::open(dir);
    store->add_root(root.key());
    EXPECT_FALSE(store->revocations());
}

TEST(PackageCoverage, PatternsAndWindows) {
    Certified certified{KeyPair::make().key(), {}, 100, 200};
    struct Row {
        std::vector<std::string> apps;
        std::string id;
        uint64_t at;
        std::string error;
    } rows[] = {
        {{"*"}, "anything", 100, ""},
        {{"*"}, "x", 200, ""},
        {{"alpha.beta.*"}, "alpha.beta.app", 150, ""},
        {{"alpha.beta.*"}, "alpha.beta.a.b", 150, ""},
        {{"other", "alpha.beta"}, "alpha.beta", 150, ""},
        {{"alpha.beta.*"}, "alpha.beta", 150, "it does not cover app `alpha.beta` (only alpha.beta.*)"},
        {{"alpha.beta.*"}, "alpha.beta.", 150, "it does not cover app `alpha.beta.` (only alpha.beta.*)"},
        {{"alpha.*.gamma", "a"},
         "alpha.x.gamma",
         150,
         "it does not cover app `alpha.x.gamma` (only alpha.*.gamma, a)"},
        {{}, "a", 150, "it does not cover app `a` (only )"},
        {{".*"}, "x", 150, "it does not cover app `x` (only .*)"},
        {{".*"}, ".x", 150, ""},
        {{"*"}, "a", 99, "the package was signed at 99, outside 100..200"},
        {{"*"}, "a", 201, "the package was signed at 201, outside 100..200"},
    };
    for (const Row& row : rows) {
        certified.apps = row.apps;
        auto covered = certified.covers(row.id, row.at);
        if (row.error.empty()) {
            EXPECT_TRUE(covered) << row.id;
        } else {
            ASSERT_FALSE(covered) << row.id;
            EXPECT_EQ(covered.error().text(),
                      "the release key's certificate does not cover this package: " + row.error);
        }
    }
}

TEST_F(TrustDir, StoreRefusesRevokedPackagesAndOlderBuilds) {
    Maker maker;
    std::vector<uint8_t> bytes = maker.build(maker.header("org.example.app", 7), Maker::files());
    std::string hash = keys::hex(keys::sha256(bytes));
    struct Row {
        std::string name;
        nlohmann::json state;
        std::string error;
    } rows[] = {
        {"equal build", {{"builds", {{"org.example.app", 7}}}}, ""},
        {"other app's build", {{"builds", {{"org.other", 9}}}}, ""},
        {"older build",
         {{"builds", {{"org.example.app", 8}}}},
         "app `org.example.app` build 7 is older than build 8, which was accepted before"},
        {"revoked package",
         {{"revocations", revocations(maker.root, {}, {hash})}, {"builds", nlohmann::json::object()}},
         "revoked: package " + hash},
        {"revoked key",
         {{"revocations", revocations(maker.root, {maker.release.id()}, {})},
          {"builds", nlohmann::json::object()}},
         "revoked: release key " + maker.release.id()},
        {"list of a stranger ignored",
         {{"revocations", revocations(KeyPair::make(), {maker.release.id()}, {hash})},
          {"builds", nlohmann::json::object()}},
         ""},
    };
    for (const Row& row : rows) {
        write(row.state.dump());
        auto store = TrustStore::open(dir);
        ASSERT_TRUE(store) << row.name;
        store->add_root(maker.root.key());
        auto verified = store->verify(bytes, "tag-1");
        EXPECT_EQ(verified ? "" : verified.error().text(), row.error) << row.name;
    }
}

}  // namespace
}  // namespace kiv_package
