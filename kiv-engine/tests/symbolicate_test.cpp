#include "kiv-engine/error/app_error.h"
#include "kiv-engine/symbolicate/symbolicator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kiv_engine::symbolicate {
namespace {

// The committed map: "./src/app.ts" and "././lib/util.ts"; generated line 1 maps columns 0 and 10
// (twice: the first wins) and has a source-less token at 40; line 2 is empty; line 3 maps column 5
// and, at 20, a source index beyond the list; line 4 maps column 3 to app.ts 121:34.
std::shared_ptr<const std::string> committed_map() {
    const char* root = std::getenv("KIV_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/kiv-engine/tests/data/bundle.js.map");
    std::stringstream text;
    text << in.rdbuf();
    return std::make_shared<const std::string>(text.str());
}

TEST(SourceMapDecoding, ReadsBase64VlqNumbers) {
    struct Case {
        const char* segment;
        std::vector<int64_t> values;
    } cases[] = {
        {"A", {0}}, {"C", {1}}, {"D", {-1}}, {"gB", {16}}, {"2H", {123}}, {"AAgBC", {0, 0, 16, 1}}, {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_vlq(c.segment), c.values) << c.segment;
    EXPECT_FALSE(decode_vlq("A!").has_value());
    EXPECT_FALSE(decode_vlq("g").has_value());         // continuation bit with nothing after it
    EXPECT_FALSE(decode_vlq("gggggggB").has_value());  // beyond 32 bits
}

TEST(SourceMapDecoding, BuildsTheLookupTableOfTheCommittedMap) {
    auto map = SourceMap::parse(*committed_map());
    ASSERT_TRUE(map.has_value()) << map.error();
    auto lines = map->lines();
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 4u);
    EXPECT_EQ((*lines)[0],
              (std::vector<Token>{{0, 0, 0, 0}, {10, 0, 4, 2}, {10, 1, 9, 0}, {40, Token::NO_SOURCE, 0, 0}}));
    EXPECT_TRUE((*lines)[1].empty());
    EXPECT_EQ((*lines)[3], (std::vector<Token>{{3, 0, 120, 33}}));
}

TEST(SourceMapDecoding, RejectsWhatIsNotAVersion3Map) {
    for (const char* text :
         {"not json", "[]", R"({"version":2,"sources":[],"mappings":""})", R"({"version":3,"mappings":""})",
          R"({"version":3,"sources":[],"mappings":"A!"})", R"({"version":3,"sources":[],"mappings":"AA"})"})
        EXPECT_FALSE(SourceMap::parse(text).has_value()) << text;
}

TEST(Symbolicator, RewritesPositionsThroughTheBundleMap) {
    Symbolicator symbolicator(committed_map());
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"bundle.js:1:1", "src/app.ts:1:1"},
        {"bundle.js:0:0", "src/app.ts:1:1"},   // zero is read as the first line and column
        {"bundle.js:1:11", "src/app.ts:5:3"},  // first of two tokens at the same column
        {"bundle.js:1:15", "src/app.ts:5:3"},  // nearest token at or before the column
        {"bundle.js:1:41", "bundle.js:1:41"},  // token without a source
        {"bundle.js:2:5", "bundle.js:2:5"},    // line without tokens
        {"bundle.js:3:3", "bundle.js:3:3"},    // before the line's first token
        {"bundle.js:3:6", "lib/util.ts:3:8"},  // "./" removed as often as it leads
        {"bundle.js:3:30", "bundle.js:3:30"},  // source index outside the sources
        {"bundle.js:4:10", "src/app.ts:121:34"},
        {"bundle.js:9:1", "bundle.js:9:1"},  // line beyond the map
        {"bundle.js:4", "bundle.js:4"},      // no column
        {"bundle.js:4:", "bundle.js:4:"},
        {"bundle.js:4:99999999999", "bundle.js:4:99999999999"},
        {"at f (/app/bundle.js:1:11)", "at f (/app/src/app.ts:5:3)"},
        {"at bundle.js:1:1 and bundle.js:4:4.", "at src/app.ts:1:1 and src/app.ts:121:34."},
        {"xbundle.js:1:1 7bundle.js:1:1 -bundle.js:1:1 _bundle.js:1:1 .bundle.js:1:1",
         "xbundle.js:1:1 7bundle.js:1:1 -bundle.js:1:1 _bundle.js:1:1 .bundle.js:1:1"},
        {"ébundle.js:1:1 «bundle.js:1:1", "ébundle.js:1:1 «src/app.ts:1:1"},
        {"bundle.js:bundle.js:1:1", "bundle.js:src/app.ts:1:1"},
        {"no positions here", "no positions here"},
    };
    for (const auto& c : cases) EXPECT_EQ(symbolicator.rewrite(c.in), c.out) << c.in;
}

TEST(Symbolicator, ChunkMapsRewriteOnlyTheirOwnFile) {
    Symbolicator symbolicator;
    EXPECT_EQ(symbolicator.rewrite("bundle.js:1:1"), "bundle.js:1:1");
    symbolicator.add("chunk-7", committed_map());
    EXPECT_EQ(symbolicator.rewrite("bundle.js:1:1 chunk-7:4:4 chunk-70:1:1"),
              "bundle.js:1:1 src/app.ts:121:34 chunk-70:1:1");
}

TEST(Symbolicator, AMapThatDoesNotParseLeavesPositionsAndTheNextMapStillApplies) {
    Symbolicator symbolicator(std::make_shared<const std::string>("{broken"));
    symbolicator.add("bundle.js", committed_map());  // a second entry for the same name
    EXPECT_EQ(symbolicator.rewrite("bundle.js:1:1"), "src/app.ts:1:1");
    EXPECT_EQ(symbolicator.rewrite("bundle.js:4:4"), "src/app.ts:121:34");
}

}  // namespace
}  // namespace kiv_engine::symbolicate

namespace kiv_engine::error {
namespace {

TEST(AppError, SplitsTheMessageFromTheStack) {
    struct Case {
        const char* text;
        const char* message;
        std::optional<std::string> stack;
    } cases[] = {
        {"TypeError: x is undefined\n    at f (bundle.js:1:2)\n    at g (bundle.js:3:4)",
         "TypeError: x is undefined", "    at f (bundle.js:1:2)\n    at g (bundle.js:3:4)"},
        {"at first line\nsecond", "at first line\nsecond", std::nullopt},
        {"at first line\nmore\n\tat g", "at first line\nmore", "\tat g"},
        {"Error\nwhat\u00a0at all\n", "Error\nwhat\u00a0at all\n", std::nullopt},
        {"Error\n\u3000at h\n", "Error", "\u3000at h\n"},
        {"Error\nattic", "Error\nattic", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        AppError error = AppError::make(AppErrorKind::Uncaught, c.text);
        EXPECT_EQ(error.message, c.message) << c.text;
        EXPECT_EQ(error.stack, c.stack) << c.text;
        EXPECT_EQ(error.display(), c.text);
        EXPECT_EQ(error.kind, 1);
    }
}

TEST(AppError, CarriesThePackageWithoutShowingIt) {
    auto info = std::make_shared<const PackageInfo>(PackageInfo{"app", "origin", "1.2.0", "digest", 7});
    AppError error = AppError::make(AppErrorKind::Bundle, "SyntaxError").with_package(info);
    EXPECT_EQ(error.package, info);
    EXPECT_EQ(error.display(), "SyntaxError");
}

}  // namespace
}  // namespace kiv_engine::error
