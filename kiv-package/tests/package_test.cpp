#include "kiv-package/package.h"
#include "kiv-package/tests/package_maker.h"
#include "kiv-package/trust.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kiv_package {
namespace {

using testing::bytes_of;
using testing::Maker;
using testing::PackageFile;

constexpr std::string_view TAG = "tag-1";

tl::expected<VerifiedPackage, Error> open_with(const Maker& maker, const std::vector<uint8_t>& bytes,
                                               const std::set<std::string>& revoked = {}) {
    return package::open(bytes, {maker.root.key()}, revoked, TAG);
}

std::string refusal(const tl::expected<VerifiedPackage, Error>& opened) {
    return opened ? std::string("accepted") : opened.error().text();
}

std::vector<uint8_t> raw(std::string_view magic, uint16_t format, uint32_t n, size_t total) {
    std::vector<uint8_t> out(magic.begin(), magic.end());
    out.push_back(uint8_t(format));
    out.push_back(uint8_t(format >> 8));
    out.push_back(0xAB);
    out.push_back(0xCD);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
    out.resize(total, ' ');
    return out;
}

TEST(PackageHeader, MalformedLayoutsAreRefusedInOrder) {
    struct Row {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string error;
    } rows[] = {
        {"75 bytes with a good magic", raw("KIVP", 1, 0, 75), "not a valid kiv package: bad magic"},
        {"another magic", raw("KIVQ", 1, 0, 200), "not a valid kiv package: bad magic"},
        {"format 2", raw("KIVP", 2, 0, 200), "not a valid kiv package: format 2, this runtime reads 1"},
        {"format 256", raw("KIVP", 256, 0, 200), "not a valid kiv package: format 256, this runtime reads 1"},
        {"header past the limit", raw("KIVP", 1, 16777217, 16777217 + 76),
         "not a valid kiv package: header length out of range"},
        {"header into the signature", raw("KIVP", 1, 125, 200),
         "not a valid kiv package: header length out of range"},
        {"empty header", raw("KIVP", 1, 0, 76),
         "not a valid kiv package: header: syntax error while parsing value - unexpected end of input; "
         "expected '[', "
         "'{', or a literal at line 1 column 0"},
    };
    for (const Row& row : rows) {
        auto parsed = package::header(row.bytes);
        ASSERT_FALSE(parsed) << row.name;
        EXPECT_EQ(parsed.error().text(), row.error) << row.name;
    }
}

TEST(PackageHeader, HeaderOfTheLargestLengthIsRead) {
    Maker maker;
    std::string text = maker.header().dump();
    nlohmann::json head = maker.header();
    head["files"] = nlohmann::json::array();
    text = head.dump();
    text.resize(HEADER_LIMIT, ' ');
    std::vector<uint8_t> bytes = maker.layout(text, "");
    auto parsed = package::header(bytes);
    ASSERT_TRUE(parsed) << parsed.error().text();
    EXPECT_EQ(parsed->data.begin, PREFIX_SIZE + HEADER_LIMIT);
    EXPECT_EQ(parsed->data.size(), 0u);
}

TEST(PackageHeader, ReservedBytesUnknownMembersAndOptionalMembersRead) {
    Maker maker;
    nlohmann::json head = maker.header();
    head["zeta"] = {1, 2};
    head["alpha"] = "x";
    head["capabilities"] = nullptr;
    std::vector<uint8_t> bytes = maker.build(head, Maker::files());
    bytes[6] = 0xFF;
    bytes[7] = 0x7F;
    auto parsed = package::header(bytes);
    ASSERT_TRUE(parsed) << parsed.error().text();
    EXPECT_FALSE(parsed->header.capabilities);
    EXPECT_TRUE(parsed->header.critical.empty());
    ASSERT_EQ(parsed->header.unknown.size(), 2u);
    EXPECT_EQ(parsed->header.unknown.begin()->first, "alpha");
    EXPECT_EQ(parsed->header.unknown.at("zeta"), nlohmann::json({1, 2}));
    EXPECT_EQ(parsed->header.files.size(), 2u);
    EXPECT_EQ(parsed->header.files[0].kind, FileKind::Source);
}

TEST(PackageHeader, HeaderFieldFaultsNameTheRecordAndPlace) {
    Maker maker;
    struct Row {
        std::string name;
        std::string header;
        std::string error;
    } rows[] = {
        {"not an object", "[]", "invalid type: sequence, expected struct Header at line 1 column 2"},
        {"missing app", R"({"bytecodeVersion":"t"})", "missing field `app` at line 1 column 23"},
        {"repeated known member", R"({"minRuntime":"1","minRuntime":"2"})",
         "duplicate field `minRuntime` at line 1 column 30"},
        {"app not an object", R"({"app":3})",
         "invalid type: integer `3`, expected struct App at line 1 column 9"},
        {"app without build", R"({"app":{"id":"a","name":"n","version":"v"}})",
         "missing field `build` at line 1 column 42"},
        {"file entry of the wrong type",
         R"({"app":{"id":"a","name":"n","version":"v","build":1},"bytecodeVersion":"t",)"
         R"("minRuntime":"0","createdAt":1,"certificate":{"body":"","signer":"","signature":""},"files":["x"]})",
         "invalid type: string \"x\", expected struct FileEntry at line 1 column 171"},
        {"value after the object", R"({} {})",
         "syntax error while parsing value - unexpected '{'; expected end of input at line 1 column 4"},
    };
    for (const Row& row : rows) {
        auto parsed = package::header(maker.layout(row.header, ""));
        ASSERT_FALSE(parsed) << row.name;
        EXPECT_EQ(parsed.error().text(), "not a valid kiv package: header: " + row.error) << row.name;
    }
}

TEST(PackageHeader, HeadersOfTooManyOrTooDeepValuesAreRefusedUnbuilt) {
    Maker maker;
    std::string many = "[";
    for (int i = 0; i < 1'000'001; ++i) many += "0,";
    many.back() = ']';
    auto parsed = package::header(maker.layout(many, ""));
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(),
              "not a valid kiv package: header: more than 1000000 values at line 1 column 2000001");
    parsed = package::header(maker.layout(std::string(100000, '[') + std::string(100000, ']'), ""));
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(),
              "not a valid kiv package: header: nested more than 256 deep at line 1 column 257");
}

TEST(PackageChecks, AppIds) {
    for (std::string_view id : {"a.b", ".hidden", "with space", "ünï.côde", "a..b"}) {
        EXPECT_TRUE(package::check_app_id(id)) << id;
    }
    struct Row {
        std::string id;
        std::string shown;
    } refused[] = {{"", ""},
                   {".", "."},
                   {"..", ".."},
                   {"a/b", "a/b"},
                   {"c:d", "c:d"},
                   {"a\\b", "a\\\\b"},
                   {std::string("n\0l", 3), "n\\0l"},
                   {"a/\t\"'", "a/\\t\\\"\\'"},
                   {"b:\x07", "b:\\u{7}"}};
    for (const Row& row : refused) {
        auto checked = package::check_app_id(row.id);
        ASSERT_FALSE(checked) << row.id;
        EXPECT_EQ(checked.error().text(),
                  fmt::format("not a valid kiv package: invalid app id `{}`", row.shown));
    }
}

TEST(PackageChecks, AssetPaths) {
    for (std::string_view path : {"img/logo.png", "a/b/c", "a", "..a/b.", "ü/x"}) {
        EXPECT_TRUE(package::check_path(path)) << path;
    }
    for (std::string path : std::vector<std::string>{"", "/abs", "a//b", "a/", "./a", "a/..", "../x", "a/./b",
                                                     "a:b", "a\\b", std::string("a\0b", 3)}) {
        auto checked = package::check_path(path);
        ASSERT_FALSE(checked) << path;
        EXPECT_EQ(checked.error().text(),
                  fmt::format("not a valid kiv package: invalid file path `{}`", path));
    }
}

FileEntry entry_of(uint64_t offset, uint64_t size, std::string sha256 = "") {
    FileEntry entry;
    entry.path = "f";
    entry.offset = offset;
    entry.size = size;
    entry.sha256 = std::move(sha256);
    return entry;
}

TEST(PackageChecks, TilingAddsSizesOnly) {
    struct Row {
        std::vector<uint64_t> sizes;
        size_t region;
        bool fits;
    } rows[] = {
        {{}, 0, true},
        {{}, 1, false},
        {{3, 4}, 7, true},
        {{3, 4}, 8, false},
        {{UINT64_MAX, 2}, 1, false},
        {{UINT64_MAX, 1}, 0, false},
    };
    for (const Row& row : rows) {
        std::vector<FileEntry> files;
        for (uint64_t size : row.sizes) files.push_back(entry_of(0, size));
        auto checked = package::check_tiling(files, package::Region{100, 100 + row.region});
        EXPECT_EQ(bool(checked), row.fits) << ::testing::PrintToString(row.sizes);
        if (!checked) {
            EXPECT_EQ(checked.error().text(),
                      "not a valid kiv package: the file table does not match the data");
        }
    }
}

TEST(PackageChecks, FileDataRangesAndHashes) {
    std::string text = "0123456789";
    auto bytes = bytes_of(text);
    package::Region region{2, 8};
    std::string empty_hash = keys::hex(keys::sha256({}));
    std::string hash_of_2_4 = keys::hex(keys::sha256(bytes.subspan(4, 2)));
    struct Row {
        std::string name;
        FileEntry entry;
        std::string result;
    } rows[] = {
        {"empty file at the end", entry_of(6, 0, empty_hash), ""},
        {"inside", entry_of(2, 2, hash_of_2_4), "45"},
        {"one past the end", entry_of(7, 0, empty_hash), "not a valid kiv package: file `f` out of range"},
        {"runs past the end", entry_of(5, 2, empty_hash), "not a valid kiv package: file `f` out of range"},
        {"offset overflows", entry_of(UINT64_MAX, 0, empty_hash),
         "not a valid kiv package: file `f` out of range"},
        {"size overflows", entry_of(1, UINT64_MAX, empty_hash),
         "not a valid kiv package: file `f` out of range"},
        {"upper-case digest",
         entry_of(2, 2,
                  [&] {
                      std::string up = hash_of_2_4;
                      for (char& c : up) c = static_cast<char>(toupper(c));
                      return up;
                  }()),
         "file `f` does not match its hash"},
        {"another file's digest", entry_of(2, 2, empty_hash), "file `f` does not match its hash"},
    };
    for (const Row& row : rows) {
        auto data = package::file_data(bytes, region, row.entry);
        if (data) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->data()), data->size()), row.result)
                << row.name;
        } else {
            EXPECT_EQ(data.error().text(), row.result) << row.name;
        }
    }
}

TEST(PackageOpen, SignedPackageOpensWithWhatItCarries) {
    Maker maker;
    nlohmann::json head = maker.header();
    head["capabilities"] = {{"openUrl", true}};
    std::vector<uint8_t> bytes = maker.build(head, {{"bundle.js", "source", "main()"},
                                                    {"bundle.js.map", "sourceMap", "{}"},
                                                    {"bundle.bc", "bytecode", "BC"},
                                                    {"img/a.png", "asset", "PNG"},
                                                    {"img/a.png", "asset", "PNG2"}});
    auto opened = open_with(maker, bytes);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->app, (App{"org.example.app", "Example", "1.0.0", 7}));
    EXPECT_EQ(opened->source, "main()");
    EXPECT_EQ(opened->source_map, "{}");
    ASSERT_TRUE(opened->bytecode);
    EXPECT_EQ(std::vector<uint8_t>(opened->bytecode->begin(), opened->bytecode->end()),
              std::vector<uint8_t>({'B', 'C'}));
    ASSERT_EQ(opened->assets.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(opened->assets[1].second.begin(), opened->assets[1].second.end()),
              std::vector<uint8_t>({'P', 'N', 'G', '2'}));
    EXPECT_EQ(opened->hash, keys::hex(keys::sha256(bytes)));
    EXPECT_EQ(opened->signer, maker.release.id());
    EXPECT_EQ(opened->capabilities, nlohmann::json({{"openUrl", true}}));
    EXPECT_EQ(opened->created_at, 1000u);
    EXPECT_TRUE(opened->ignored.empty());
    // The views outlive the file's bytes and hold in every copy of the record.
    VerifiedPackage copy = *opened;
    std::fill(bytes.begin(), bytes.end(), 0);
    opened = tl::unexpected(Error{});
    EXPECT_EQ(copy.source, "main()");
    EXPECT_EQ(copy.assets[0].first, "img/a.png");
}

TEST(PackageOpen, EveryFlippedByteIsRefused) {
    Maker maker;
    std::vector<uint8_t> bytes = maker.build();
    ASSERT_TRUE(open_with(maker, bytes));
    for (size_t i = 0; i < bytes.size(); ++i) {
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
            std::vector<uint8_t> changed = bytes;
            changed[i] ^= flip;
            // The two reserved bytes are outside every check but the signature's.
            auto opened = open_with(maker, changed);
            EXPECT_FALSE(opened) << "byte " << i << " flipped by " << int(flip);
        }
    }
}

TEST(PackageOpen, RefusalsFollowTheFixedOrder) {
    Maker maker;
    Maker stranger;
    auto with = [&](const std::function<void(nlohmann::json&)>& change,
                    std::vector<PackageFile> files = Maker::files()) {
        nlohmann::json head = maker.header();
        change(head);
        return maker.build(head, files);
    };
    std::vector<uint8_t> bad_signature = maker.build();
    bad_signature.back() ^= 1;
    std::vector<uint8_t> bad_data = maker.build();
    bad_data[bad_data.size() - 65] ^= 1;
    auto certificate_for = [&](std::vector<std::string> apps, uint64_t from, uint64_t to) {
        return testing::envelope(maker.root, CERTIFICATE_CONTEXT,
                                 testing::certificate_body(maker.release, apps, from, to).dump());
    };
    struct Row {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string error;
        std::set<std::string> revoked = {};
    } rows[] = {
        {"bad signature", bad_signature, "the signature does not verify"},
        {"changed data byte", bad_data, "the signature does not verify"},
        {"revoked key before its bad signature",
         bad_signature,
         fmt::format("revoked: release key {}", maker.release.id()),
         {maker.release.id()}},
        {"certificate from another root", with([&](auto& h) { h["certificate"] = stranger.certificate(); }),
         fmt::format("signed by key `{}`, which is not trusted", stranger.root.id())},
        {"critical unknown member", with([](auto& h) {
             h["x"] = 1;
             h["critical"] = {"files", "x"};
         }),
         "not a valid kiv package: it needs `x`, which this runtime does not support (a newer runtime does)"},
        {"bad app id", with([](auto& h) { h["app"]["id"] = "a/b"; }),
         "not a valid kiv package: invalid app id `a/b`"},
        {"app not covered",
         with([&](auto& h) { h["certificate"] = certificate_for({"alpha.beta.*"}, 0, 5000); }),
         "the release key's certificate does not cover this package: it does not cover app `org.example.app` "
         "(only "
         "alpha.beta.*)"},
        {"signed before the window",
         with([&](auto& h) { h["certificate"] = certificate_for({"*"}, 1001, 5000); }),
         "the release key's certificate does not cover this package: the package was signed at 1000, outside "
         "1001..5000"},
        {"newer runtime", with([](auto& h) { h["minRuntime"] = "0.6"; }),
         "the package needs runtime 0.6 or newer; this runtime is 0.5.1"},
        {"sizes do not tile", with([](auto& h) { h["files"] = nlohmann::json::array(); }),
         "not a valid kiv package: the file table does not match the data"},
        {"source not UTF-8", with([](auto&) {}, {{"bundle.js", "source", "\xff"}}),
         "not a valid kiv package: source is not UTF-8"},
        {"asset path climbs", with([](auto&) {}, {{"bundle.js", "source", "x"}, {"../x", "asset", "y"}}),
         "not a valid kiv package: invalid file path `../x`"},
        {"assets only", with([](auto&) {}, {{"a", "asset", "y"}}),
         "not a valid kiv package: no bundle source"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(refusal(open_with(maker, row.bytes, row.revoked)), row.error) << row.name;
    }
}

TEST(PackageOpen, WhatThisRuntimeSkipsIsNotedOrDropped) {
    Maker maker;
    nlohmann::json head = maker.header();
    head["zeta"] = 1;
    head["beta"] = 2;
    head["bytecodeVersion"] = "another-tag";
    std::vector<uint8_t> bytes = maker.build(head, {{"old.js", "source", "old"},
                                                    {"bundle.js", "source", "new"},
                                                    {"../x", "source", "unchecked"},
                                                    {"bundle.bc", "bytecode", "BC"},
                                                    {"map1", "sourceMap", "{}"},
                                                    {"map2", "sourceMap", "\xfe"},
                                                    {"w.wasm", "module", "W"}});
    auto opened = open_with(maker, bytes);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->source, "unchecked");
    EXPECT_FALSE(opened->bytecode);
    EXPECT_FALSE(opened->source_map);
    EXPECT_EQ(opened->ignored,
              std::vector<std::string>({"header field `beta`", "header field `zeta`", "file `w.wasm`"}));
}

TEST(PackageOpen, EntryWithAnExtraMemberIsSkippedAfterItsHashCheck) {
    Maker maker;
    std::vector<PackageFile> files = {{"bundle.js", "source", "x"}, {"a.png", "asset", "PNG"}};
    nlohmann::json head = maker.header();
    std::vector<uint8_t> plain = maker.build(head, files);
    auto parsed = package::header(plain);
    nlohmann::json table = nlohmann::json::array();
    for (const FileEntry& e : parsed->header.files) {
        table.push_back({{"path", e.path},
                         {"kind", e.kind_name},
                         {"offset", e.offset},
                         {"size", e.size},
                         {"sha256", e.sha256}});
    }
    table[1]["compressed"] = true;
    head["files"] = table;
    auto opened = open_with(maker, maker.build(head, files));
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_TRUE(opened->assets.empty());
    EXPECT_EQ(opened->ignored, std::vector<std::string>({"file `a.png`"}));

    table[1]["sha256"] = keys::hex(keys::sha256({}));
    head["files"] = table;
    EXPECT_EQ(refusal(open_with(maker, maker.build(head, files))), "file `a.png` does not match its hash");
}

TEST(PackageOpen, RuntimeVersionsCompareByTheirNumbers) {
    struct Row {
        std::string have;
        std::string need;
        bool at_least;
    } rows[] = {
        {"0.5.1", "0.5.1-beta", true},
        {"0.5.1", "0.5", true},
        {"0.5.1", "0.6", false},
        {"0.5.1", "", true},
        {"0.5.1", "x.y", true},
        {"1.0", "0.9.9", true},
        {"0.5.1", "0.5.2", false},
        {"0.4.x", "0.4.1", false},
        {"0.5.1", "0.5.1.9", true},
        {"1", "+1", true},
        {"0.5.1", "99999999999999999999", true},
        {"2.0.0+build", "2", true},
        {"0. 5", "0.5", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(version_at_least(row.have, row.need), row.at_least) << row.have << " vs " << row.need;
    }
}

}  // namespace
}  // namespace kiv_package
