// The unified-diff reader: git's headers and names, plain patches, hunks and their bodies, the
// rebuilt texts, each error with its line, and the limits.
#include "kiv-base/diff/patch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::diff::patch {
namespace {

using Kind = PatchLine::Kind;

FilePatch only_file(std::string_view text) {
    auto files = parse_patch(text);
    EXPECT_TRUE(files) << (files ? "" : files.error());
    if (!files || files->size() != 1) {
        ADD_FAILURE() << "not one file";
        return {};
    }
    return (*files)[0];
}

TEST(DiffPatch, NothingToReadIsNoFile) {
    for (const char* text : {"", "\n", "From: someone\nSubject: a commit\n\nno diff here\n", "--- alone\n"}) {
        auto files = parse_patch(text);
        ASSERT_TRUE(files) << text;
        EXPECT_TRUE(files->empty()) << text;
    }
}

TEST(DiffPatch, GitHeadersOfANewFile) {
    const FilePatch f = only_file(
        "diff --git a/x b/x\nnew file mode 100644\nindex 0000000..e69de29\n--- /dev/null\n+++ b/x\n@@ -0,0 +1,2 @@\n+a\n+b\n");
    EXPECT_FALSE(f.old_path);
    EXPECT_EQ(f.new_path, "x");
    EXPECT_EQ(f.new_mode, "100644");
    ASSERT_EQ(f.hunks.size(), 1u);
    const PatchHunk& h = f.hunks[0];
    EXPECT_EQ(std::tuple(h.old_start, h.old_count, h.new_start, h.new_count), std::tuple(0u, 0u, 1u, 2u));
    EXPECT_EQ(h.lines, (std::vector<PatchLine>{PatchLine::added("a"), PatchLine::added("b")}));
}

TEST(DiffPatch, GitExtendedHeaders) {
    const FilePatch renamed =
        only_file("diff --git a/old b/new\nsimilarity index 90%\nrename from old\nrename to new\n");
    EXPECT_TRUE(renamed.renamed);
    EXPECT_EQ(renamed.similarity, 90u);
    EXPECT_EQ(renamed.old_path, "old");
    EXPECT_EQ(renamed.new_path, "new");

    const FilePatch modes = only_file("diff --git a/my file.txt b/my file.txt\nold mode 100644\nnew mode 100755\n");
    EXPECT_EQ(modes.old_path, "my file.txt");
    EXPECT_EQ(modes.new_path, "my file.txt");
    EXPECT_EQ(modes.old_mode, "100644");
    EXPECT_EQ(modes.new_mode, "100755");

    const FilePatch deleted = only_file("diff --git a/gone b/gone\r\ndeleted file mode 100644\r\nBinary files a/gone and /dev/null differ\r\n");
    EXPECT_EQ(deleted.old_path, "gone");
    EXPECT_FALSE(deleted.new_path);
    EXPECT_EQ(deleted.old_mode, "100644");
    EXPECT_TRUE(deleted.binary);

    const FilePatch copied = only_file("diff --git a/a b/c\nsimilarity index x%\ncopy from a\ncopy to \"c\\tq\"\nGIT binary patch\n");
    EXPECT_TRUE(copied.copied);
    EXPECT_FALSE(copied.similarity);
    EXPECT_EQ(copied.new_path, "c\tq");
    EXPECT_TRUE(copied.binary);
}

TEST(DiffPatch, GitNames) {
    const std::tuple<const char*, std::optional<std::pair<std::string, std::string>>> cases[] = {
        {"a/x b/x", std::pair<std::string, std::string>{"x", "x"}},
        {"a/my file.txt b/my file.txt", std::pair<std::string, std::string>{"my file.txt", "my file.txt"}},
        {"a/one b/two", std::pair<std::string, std::string>{"one", "two"}},
        {"a/x \"b/t\\303\\244st\"", std::pair<std::string, std::string>{"x", "täst"}},
        {"\"a/t\\303\\244st\" \"b/t\\303\\244st\"", std::pair<std::string, std::string>{"täst", "täst"}},
        {"\"a/q\" b/plain", std::pair<std::string, std::string>{"q", "plain"}},
        {"\"a/q\" ", std::pair<std::string, std::string>{"q", ""}},
        {"a/x b/x\r", std::pair<std::string, std::string>{"x", "x"}},
        {"\"a/q\"b/x", std::nullopt},
        {"\"a/unclosed b/x", std::nullopt},
        {"a/x \"b/unclosed", std::nullopt},
        {"no names here", std::nullopt},
    };
    for (const auto& [rest, names] : cases) EXPECT_EQ(git_names(rest), names) << rest;
}

TEST(DiffPatch, QuotedNames) {
    const std::tuple<const char*, std::optional<std::string>, std::string> cases[] = {
        {"\"a/t\\303\\244st\"", "a/täst", ""},
        {"\"\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\" rest", "\a\b\f\n\r\t\v\\\"", " rest"},
        {"\"\\1x\\12y\\101\"", "\x01x\ny" "A", ""},
        {"\"\\777\"", std::nullopt, ""},
        {"\"bad \\377 byte\"", "bad \xEF\xBF\xBD byte", ""},
        {"\"ends with \\", std::nullopt, ""},
        {"\"", std::nullopt, ""},
        {"plain", std::nullopt, ""},
    };
    for (const auto& [text, name, rest] : cases) {
        const auto got = unquote(text);
        ASSERT_EQ(got.has_value(), name.has_value()) << text;
        if (!got) continue;
        EXPECT_EQ(got->first, *name) << text;
        EXPECT_EQ(got->second, rest) << text;
    }
    EXPECT_EQ(unquote_name("\"a b\""), "a b");
    EXPECT_EQ(unquote_name("\"a b\" c"), "\"a b\" c");
}

TEST(DiffPatch, PlainPatchNamesKeepTheirPrefixes) {
    const FilePatch f = only_file("--- a/x\t2026-01-01 10:00:00\n+++ b/x  \n@@ -3 +3 @@ fn main()\n-old\n+new\n");
    EXPECT_EQ(f.old_path, "a/x");
    EXPECT_EQ(f.new_path, "b/x");
    ASSERT_EQ(f.hunks.size(), 1u);
    EXPECT_EQ(f.hunks[0].section, "fn main()");
    EXPECT_EQ(std::tuple(f.hunks[0].old_start, f.hunks[0].old_count, f.hunks[0].new_count), std::tuple(3u, 1u, 1u));
    EXPECT_EQ(patch_name("/dev/null", "a/"), std::nullopt);
    EXPECT_EQ(patch_name("\"a/q q\"\tstamp", "a/"), "q q");
    EXPECT_EQ(patch_name("a/", "a/"), "");
}

TEST(DiffPatch, HunkHeaders) {
    const std::tuple<const char*, std::optional<HunkHeader>> cases[] = {
        {"@@ -1,2 +3,4 @@", HunkHeader{1, 2, 3, 4, ""}},
        {"@@ -3 +3 @@ fn main()", HunkHeader{3, 1, 3, 1, "fn main()"}},
        {"@@  -+0,0\t+1 @@  two spaces\r", HunkHeader{0, 0, 1, 1, " two spaces"}},
        {"@@ -1,2 +1,2", std::nullopt},
        {"@@ +1 -1 @@", std::nullopt},
        {"@@ -1 +1 +1 @@", std::nullopt},
        {"@@ -1 @@", std::nullopt},
        {"@@ -4294967296 +1 @@", std::nullopt},
        {"@@ -1, +1 @@", std::nullopt},
        {"@@ -x +1 @@", std::nullopt},
    };
    for (const auto& [line, header] : cases) EXPECT_EQ(hunk_header(line), header) << line;
}

TEST(DiffPatch, BodiesAndTheTextsTheyRebuild) {
    const FilePatch f = only_file("@@ -1,2 +1,2 @@\n a\n-b\n+c\n\\ No newline at end of file\n");
    EXPECT_EQ(f.hunks[0].lines, (std::vector<PatchLine>{PatchLine::context("a"), PatchLine::removed("b"),
                                                         PatchLine::added("c"), PatchLine::no_newline()}));
    const PatchTexts t = f.texts();
    EXPECT_EQ(t.old_text, "a\nb\n");
    EXPECT_EQ(t.new_text, "a\nc");
    EXPECT_EQ(t.starts, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));

    // Two hunks without headers go to one file; starts in the whole files and in the rebuilt texts.
    const FilePatch two = only_file("@@ -0,0 +1 @@\n+top\n@@ -10,3 +11,2 @@\n x\n-y\n z\n");
    ASSERT_EQ(two.hunks.size(), 2u);
    EXPECT_EQ(two.texts().starts, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {9, 10}}));
    EXPECT_EQ(two.text_starts(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 1}}));
    EXPECT_EQ(two.texts().old_text, "x\ny\nz\n");
    EXPECT_EQ(two.texts().new_text, "top\nx\nz\n");

    // A hunk ends when its counts are spent: the next line is read as anything else.
    const FilePatch spent = only_file("@@ -1 +1 @@\n a\n b\n");
    EXPECT_EQ(spent.hunks[0].lines, (std::vector<PatchLine>{PatchLine::context("a")}));
}

// A marker takes the line feed of a file's last line on its side only: one before more lines of
// that side (which git never writes) leaves every line a line of its own, as the hunks count them.
TEST(DiffPatch, AMarkerBeforeMoreLinesOfItsSideTakesNoLineFeed) {
    const struct {
        const char* patch;
        const char* old_text;
        const char* new_text;
    } cases[] = {
        {"@@ -1,2 +1 @@\n-x\n\\ No newline at end of file\n-y\n+z\n", "x\ny\n", "z\n"},
        {"@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n@@ -5 +5 @@\n c\n", "a\nc\n", "b\nc\n"},
        {"@@ -1 +1 @@\n a\n\\ No newline at end of file\n@@ -5 +5 @@\n-c\n+d\n", "a\nc\n", "a\nd\n"},
        // At the end of its side it still takes the feed, whatever comes after on the other side.
        {"@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n", "a\nb", "a\nc\n"},
        {"@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n\\ No newline at end of file\n", "a", "b"},
    };
    for (const auto& c : cases) {
        const FilePatch f = only_file(c.patch);
        const PatchTexts t = f.texts();
        EXPECT_EQ(t.old_text, c.old_text) << c.patch;
        EXPECT_EQ(t.new_text, c.new_text) << c.patch;
        EXPECT_EQ(f.text_sizes(), std::pair(t.old_text.size(), t.new_text.size())) << c.patch;
    }
}

TEST(DiffPatch, CrlfPatchesKeepTheirCarriageReturnsInBodies) {
    const FilePatch f = only_file("diff --git a/w b/w\r\n--- a/w\r\n+++ b/w\r\n@@ -1,3 +1,3 @@\r\n a\r\n\r\n-b\r\n+c\r\n");
    EXPECT_EQ(f.old_path, "w");
    EXPECT_EQ(f.new_path, "w");
    EXPECT_EQ(f.hunks[0].lines, (std::vector<PatchLine>{PatchLine::context("a\r"), PatchLine::context("\r"),
                                                         PatchLine::removed("b\r"), PatchLine::added("c\r")}));
    EXPECT_EQ(f.texts().old_text, "a\r\n\r\nb\r\n");
    // An empty line in a hunk is empty context.
    const FilePatch empty = only_file("@@ -1,2 +1,2 @@\n\n x\n");
    EXPECT_EQ(empty.hunks[0].lines, (std::vector<PatchLine>{PatchLine::context(""), PatchLine::context("x")}));
}

TEST(DiffPatch, BodyLinesAreReadInPlace) {
    // Each body line's text is the patch's own bytes after its marker, a carriage return included:
    // nothing is copied per line.
    const std::string patch = "@@ -1,3 +1,3 @@\n keep\r\n-old\n+new\n\n\\ No newline at end of file\n";
    auto files = parse_patch(patch);
    ASSERT_TRUE(files && files->size() == 1);
    const std::vector<PatchLine>& lines = (*files)[0].hunks[0].lines;
    const struct {
        Kind kind;
        size_t at;
        size_t size;
    } expected[] = {{Kind::Context, 17, 5}, {Kind::Removed, 24, 3}, {Kind::Added, 29, 3}, {Kind::Context, 33, 0}};
    ASSERT_EQ(lines.size(), std::size(expected) + 1);
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(lines[i].kind, expected[i].kind) << i;
        EXPECT_EQ(lines[i].text.data(), patch.data() + expected[i].at) << i;
        EXPECT_EQ(lines[i].text.size(), expected[i].size) << i;
    }
    EXPECT_EQ(lines.back(), PatchLine::no_newline());
    EXPECT_EQ((*files)[0].texts().old_text, "keep\r\nold\n");
}

TEST(DiffPatch, TextSizesAreTheSizesOfTheRebuiltTexts) {
    const char* const patches[] = {
        "@@ -1,2 +1,2 @@\n a\n-b\n+c\n\\ No newline at end of file\n",
        "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n",
        "@@ -0,0 +1 @@\n+top\n@@ -10,3 +11,2 @@\n x\n-y\n z\n",
        "diff --git a/w b/w\r\n--- a/w\r\n+++ b/w\r\n@@ -1,3 +1,3 @@\r\n a\r\n\r\n-b\r\n+c\r\n",
        "@@ -1,2 +1,2 @@\n\n x\n",
    };
    for (const char* text : patches) {
        const FilePatch f = only_file(text);
        const PatchTexts t = f.texts();
        EXPECT_EQ(f.text_sizes(), std::pair(t.old_text.size(), t.new_text.size())) << text;
    }
}

TEST(DiffPatch, ErrorsNameTheirLines) {
    const std::tuple<const char*, std::string> cases[] = {
        {"junk\n@@ -1,2 +1,2\n", "line 2: malformed hunk header \"@@ -1,2 +1,2\""},
        {"@@ -1 +1,2 @@\n a\n b\n", "line 3: the hunk at line 1 has more lines than its header counts"},
        {"x\n@@ -1,3 +1,3 @@\n a\n", "line 3: the hunk \"@@ -1,3 +1,3 @@\" ends early"},
        {"@@ -1,3 +1,3 @@", "line 1: the hunk \"@@ -1,3 +1,3 @@\" ends early"},
        {"@@ -1 +1 @@\n*x\t\"\\\x01\n", "line 2: unexpected \"*x\\t\\\"\\\\\\u{1}\" in a hunk"},
        {"@@ -1 +1 @@ \x7f\n+a\n+b\n", "line 3: the hunk at line 1 has more lines than its header counts"},
    };
    for (const auto& [text, message] : cases) {
        auto files = parse_patch(text);
        ASSERT_FALSE(files) << text;
        EXPECT_EQ(files.error(), message) << text;
    }
    // A long line is shown up to 1,024 bytes.
    const std::string long_line = "*" + std::string(5000, 'x');
    auto files = parse_patch("@@ -1 +1 @@\n" + long_line + "\n");
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(), "line 2: unexpected \"" + long_line.substr(0, 1024) + "\"… in a hunk");
}

TEST(DiffPatch, ReadingHandsEachFileOnAsItIsWhole) {
    const std::string two = "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n"
                            "diff --git a/y b/y\nnew file mode 100644\n--- /dev/null\n+++ b/y\n@@ -0,0 +1 @@\n+c\n";
    std::vector<FilePatch> handed;
    auto read = read_patch(two, [&](FilePatch&& f) { handed.push_back(std::move(f)); });
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, 2u);
    EXPECT_EQ(handed, *parse_patch(two));
    // A later file that does not read: the files before it were handed on, and the reading fails.
    handed.clear();
    auto bad = read_patch(two + "diff --git a/z b/z\n@@ -1 +1 @@\n*z\n", [&](FilePatch&& f) { handed.push_back(std::move(f)); });
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "line 15: unexpected \"*z\" in a hunk");
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].new_path, "y");
}

TEST(DiffPatch, LimitsOfFilesAndHunksStopWithAMessage) {
    std::string many_files;
    for (size_t i = 0; i <= MAX_PATCH_FILES; ++i) many_files += "diff --git a/f b/f\n";
    auto files = parse_patch(many_files);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(), "line 100001: a patch holds at most 100000 files");

    std::string many_hunks;
    many_hunks.reserve((MAX_PATCH_HUNKS + 1) * 16);
    for (size_t i = 0; i <= MAX_PATCH_HUNKS; ++i) many_hunks += "@@ -1 +1 @@\n x\n";
    auto hunks = parse_patch(many_hunks);
    ASSERT_FALSE(hunks);
    EXPECT_EQ(hunks.error(), "line 2000001: a patch holds at most 1000000 hunks");

    // A patch past its bytes is refused before any line is read.
    const std::string past(MAX_PATCH_BYTES + 1, 'x');
    auto bytes = parse_patch(past);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), "a patch holds at most 268435456 bytes");

    // A header counting four billion lines reserves nothing: the hunk simply ends early.
    auto huge = parse_patch("@@ -1,4294967295 +1,4294967295 @@\n a\n");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "line 2: the hunk \"@@ -1,4294967295 +1,4294967295 @@\" ends early");
}

}  // namespace
}  // namespace kiv_base::diff::patch
