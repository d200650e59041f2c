// The files of a multi-file patch: joined texts and hunks with per-file offsets, anchors and
// segments, statuses and counts, the collapsed set across patches, the rows of every file in joined
// numbering, and an unparsable patch joining to nothing.
#include "kiv-base/diff/files.h"

#include <gtest/gtest.h>

#include <string>

#include "kiv-core/log/log.h"

namespace kiv_base::diff::files {
namespace {

constexpr const char* FILES_PATCH =
    "diff --git a/src/a.c b/src/a.c\n"
    "index 1111111..2222222 100644\n"
    "--- a/src/a.c\n"
    "+++ b/src/a.c\n"
    "@@ -1,3 +1,3 @@  int main()  \n"
    " one\n"
    "-two\n"
    "+TWO\n"
    " three\n"
    "@@ -10,2 +10,3 @@\n"
    " ten\n"
    "+ten and a half\n"
    " eleven\n"
    "diff --git a/old.txt b/new.txt\n"
    "similarity index 90%\n"
    "rename from old.txt\n"
    "rename to new.txt\n"
    "--- a/old.txt\n"
    "+++ b/new.txt\n"
    "@@ -1 +1 @@\n"
    "-x\n"
    "\\ No newline at end of file\n"
    "+y\n"
    "\\ No newline at end of file\n"
    "diff --git a/img.png b/img.png\n"
    "new file mode 100644\n"
    "Binary files /dev/null and b/img.png differ\n"
    "diff --git a/notes.md b/notes.md\n"
    "new file mode 100644\n"
    "--- /dev/null\n"
    "+++ b/notes.md\n"
    "@@ -0,0 +1,2 @@\n"
    "+# Title\n"
    "+body\n";

std::string files_paths(const Files& f) {
    std::string out;
    for (const DiffFile& d : f.list()) out += std::string(d.path.view()) + (d.collapsed ? "* " : " ");
    return out;
}

TEST(DiffFiles, JoinKeepsEachFilesTextsOffsetsAndCounts) {
    const Joined j = join(FILES_PATCH, std::nullopt);
    EXPECT_EQ(j.old_text, "one\ntwo\nthree\nten\neleven\nx\n");
    EXPECT_EQ(j.new_text, "one\nTWO\nthree\nten\nten and a half\neleven\ny\n# Title\nbody\n");
    EXPECT_EQ(j.first_path, "src/a.c");
    // Anchors: the joined line where each hunk's text begins and its number in its own file.
    EXPECT_EQ(j.old_anchors, (std::vector<Anchor>{{0, 1}, {3, 10}, {5, 1}, {6, 1}}));
    EXPECT_EQ(j.new_anchors, (std::vector<Anchor>{{0, 1}, {3, 10}, {6, 1}, {7, 1}}));
    // The joined model holds every file's hunks shifted; nothing is diffed again.
    EXPECT_EQ(j.model.hunks, (std::vector<model::Hunk>{{{1, 2}, {1, 2}},
                                                       {{4, 4}, {4, 5}},
                                                       {{5, 6}, {6, 7}},
                                                       {{6, 6}, {7, 9}}}));
    EXPECT_EQ(j.model.old_lines, 6u);
    EXPECT_EQ(j.model.new_lines, 9u);
    ASSERT_EQ(j.files.size(), 4u);
    struct FilesSectionRow {
        const char* path;
        std::optional<std::string> old_path;
        DiffFileStatus status;
        bool binary;
        uint32_t added, deleted, hunks, first_hunk;
        size_t old_offset, new_offset, header_offset;
    };
    const FilesSectionRow rows[] = {
        {"src/a.c", std::nullopt, DiffFileStatus::Modified, false, 2, 1, 2, 0, 0, 0, 0},
        {"new.txt", "old.txt", DiffFileStatus::Renamed, false, 1, 1, 1, 2, 5, 6, 2},
        {"img.png", std::nullopt, DiffFileStatus::Added, true, 0, 0, 0, 3, 6, 7, 3},
        {"notes.md", std::nullopt, DiffFileStatus::Added, false, 2, 0, 1, 3, 6, 7, 3},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        const FileSection& s = j.files[i];
        const FilesSectionRow& r = rows[i];
        EXPECT_EQ(s.index, i);
        EXPECT_EQ(s.path.view(), r.path) << i;
        EXPECT_EQ(s.old_path ? std::optional<std::string>(s.old_path->str()) : std::nullopt, r.old_path) << i;
        EXPECT_EQ(s.status, r.status) << i;
        EXPECT_EQ(s.binary, r.binary) << i;
        EXPECT_EQ(std::tuple(s.added, s.deleted, s.hunks, s.first_hunk),
                  std::tuple(r.added, r.deleted, r.hunks, r.first_hunk))
            << i;
        EXPECT_EQ(std::tuple(s.old_offset, s.new_offset, s.header_offset),
                  std::tuple(r.old_offset, r.new_offset, r.header_offset))
            << i;
    }
    // Headers: the section text trimmed, at the hunk's file-local text start.
    EXPECT_EQ(j.files[0].headers, (std::vector<layout::Header>{{SharedString("int main()"), 0, 0},
                                                               {SharedString(""), 3, 3}}));
    // Segments only for non-empty texts: the added files have no old segment.
    ASSERT_EQ(j.old_segments.size(), 2u);
    ASSERT_EQ(j.new_segments.size(), 3u);
    EXPECT_EQ(std::tuple(j.old_segments[1].start, j.old_segments[1].lines), std::tuple(size_t(5), size_t(1)));
    EXPECT_EQ(std::tuple(j.new_segments[2].start, j.new_segments[2].lines), std::tuple(size_t(7), size_t(2)));
    EXPECT_EQ(j.new_segments[2].rope.len(), 13u);
    EXPECT_FALSE(j.new_segments[2].highlighter);

    // Status by paths and flags.
    EXPECT_EQ(status_of(true, false, false, false), DiffFileStatus::Deleted);
    EXPECT_EQ(status_of(true, true, false, true), DiffFileStatus::Copied);
    EXPECT_EQ(status_of(false, false, false, false), DiffFileStatus::Modified);
}

TEST(DiffFiles, AnUnparsablePatchJoinsToNothing) {
    kiv_core::log::Capture capture;
    const Joined j = join("--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-a\n", std::nullopt);
    // One warning: the reader's message with the line it stopped at.
    EXPECT_EQ(capture.messages("kiv_base::diff::files"),
              (std::vector<std::string>{"DiffView: the patch is not a unified diff: line 4: the hunk \"@@ -1,2 +1,2 @@\" "
                                        "ends early"}));
    EXPECT_TRUE(j.files.empty());
    EXPECT_TRUE(j.old_text.empty() && j.new_text.empty());
    EXPECT_TRUE(j.old_segments.empty() && j.new_segments.empty() && j.old_anchors.empty());
    EXPECT_FALSE(j.first_path);
    EXPECT_TRUE(j.model.hunks.empty());
}

TEST(DiffFiles, CollapsedPathsSurviveAPatchThatStillHasThem) {
    Files f;
    f.set(join(FILES_PATCH, std::nullopt).files);
    EXPECT_EQ(files_paths(f), "src/a.c new.txt img.png notes.md ");
    struct FilesCollapseRow {
        const char* path;
        std::optional<bool> collapse;
        std::optional<bool> result;  // the file's collapsed flag, or nothing changed
    };
    const FilesCollapseRow steps[] = {
        {"new.txt", true, true},    {"new.txt", true, std::nullopt}, {"new.txt", false, false},
        {"new.txt", false, std::nullopt}, {"new.txt", std::nullopt, true}, {"src/a.c", std::nullopt, true},
        {"src/a.c", std::nullopt, false}, {"nowhere", true, std::nullopt}, {"src/a.c", true, true},
    };
    for (const FilesCollapseRow& s : steps) {
        const std::optional<DiffFile> got = f.set_collapsed(s.path, s.collapse);
        EXPECT_EQ(got ? std::optional<bool>(got->collapsed) : std::nullopt, s.result) << s.path;
        if (got) {
            EXPECT_EQ(got->path.view(), s.path);
        }
    }
    EXPECT_EQ(files_paths(f), "src/a.c* new.txt* img.png notes.md ");
    EXPECT_EQ(f.collapsed_file_of_hunk(1), "src/a.c");
    EXPECT_EQ(f.collapsed_file_of_hunk(2), "new.txt");
    EXPECT_EQ(f.collapsed_file_of_hunk(3), std::nullopt);
    EXPECT_EQ(f.collapsed_file_of_hunk(4), std::nullopt);
    EXPECT_FALSE(f.file(4));

    // A new patch with src/a.c but without new.txt keeps one and forgets the other.
    const std::string next = std::string(FILES_PATCH).substr(0, std::string(FILES_PATCH).find("diff --git a/old.txt"));
    f.set(join(next, std::nullopt).files);
    EXPECT_EQ(files_paths(f), "src/a.c* ");
    f.set(join(FILES_PATCH, std::nullopt).files);
    EXPECT_EQ(files_paths(f), "src/a.c* new.txt img.png notes.md ");
    f.set({});
    f.set(join(FILES_PATCH, std::nullopt).files);
    EXPECT_EQ(files_paths(f), "src/a.c new.txt img.png notes.md ");
}

TEST(DiffFiles, RowsOfEveryFileInJoinedNumbering) {
    Files f;
    f.set(join(FILES_PATCH, std::nullopt).files);
    auto words = [](const std::vector<layout::Row>& rows) {
        std::string out;
        for (const layout::Row& row : rows) {
            if (!out.empty()) out += ' ';
            if (const auto* l = std::get_if<layout::LineRow>(&row)) {
                out += (l->old ? std::to_string(*l->old) : "-") + "/" + (l->new_ ? std::to_string(*l->new_) : "-");
                if (l->hunk) out += "@" + std::to_string(*l->hunk);
            } else if (const auto* s = std::get_if<layout::SeparatorRow>(&row)) {
                out += "#" + std::to_string(s->gap) + (s->first ? "f" : "") + "[" + std::string(s->header->view()) + "]";
            } else {
                out += "F" + std::to_string(std::get<layout::FileHeaderRow>(row).file);
            }
        }
        return out;
    };
    EXPECT_EQ(words(f.rows(DiffLayout::Split, true)),
              "F0 #0f[int main()] 0/0 1/1@0 2/2 #1[] 3/3 -/4@1 4/5 F1 #2f[] 5/6@2 F2 F3 #3f[] -/7@3 -/8@3");
    f.set_collapsed("new.txt", true);
    EXPECT_EQ(words(f.rows(DiffLayout::Unified, false)),
              "#0f[int main()] 0/0 1/-@0 -/1@0 2/2 #1[] 3/3 -/4@1 4/5 #3f[] -/7@3 -/8@3");
    for (const char* path : {"src/a.c", "notes.md"}) f.set_collapsed(path, true);
    EXPECT_EQ(words(f.rows(DiffLayout::Split, true)), "F0 F1 F2 F3");
    EXPECT_EQ(words(f.rows(DiffLayout::Split, false)), "");
}

TEST(DiffFiles, TokensComeOnlyFromAHighlightedSegment) {
    Joined j = join(FILES_PATCH, std::nullopt);
    // Before any highlighter: no tokens, inside or outside every segment.
    for (size_t line : {size_t(0), size_t(6), size_t(8), size_t(100)}) EXPECT_TRUE(tokens(j.new_segments, line).empty());
    EXPECT_TRUE(tokens({}, 0).empty());
}

TEST(DiffFiles, ALargePatchJoinsEveryFile) {
    // 5,000 files of 20 changed lines each.
    std::string patch;
    for (int f = 0; f < 5000; ++f) {
        patch += "--- a/f" + std::to_string(f) + ".txt\n+++ b/f" + std::to_string(f) + ".txt\n@@ -1,20 +1,20 @@\n";
        for (int l = 0; l < 20; ++l) patch += "-old " + std::to_string(l) + "\n";
        for (int l = 0; l < 20; ++l) patch += "+new " + std::to_string(l) + "\n";
    }
    const Joined j = join(patch, std::string_view("plain"));
    ASSERT_EQ(j.files.size(), 5000u);
    EXPECT_EQ(j.model.hunks.size(), 5000u);
    EXPECT_EQ(j.model.old_lines, 100000u);
    EXPECT_EQ(j.files[4999].first_hunk, 4999u);
    EXPECT_EQ(j.files[4999].old_offset, 99980u);
    Files files;
    files.set(j.files);
    EXPECT_EQ(files.rows(DiffLayout::Unified, true).size(), 5000u * 42u);
}

}  // namespace
}  // namespace kiv_base::diff::files
