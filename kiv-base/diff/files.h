#pragma once
// The files of a multi-file patch shown as one diff: `join` rebuilds every file's texts, diffs each
// file on its own, and joins the texts and hunks in patch order, keeping per file where its lines,
// hunks and hunk headers begin in the joined texts. `Files` is the file list of the view with the
// set of collapsed paths (kept across patches while a file of that path remains); its rows lay out
// each file alone, every line of the patch shown, each hunk after its header.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kiv-base/diff/layout.h"
#include "kiv-base/diff/model/model.h"
#include "kiv-base/diff/values.h"
#include "kiv-base/editor/display/highlight.h"
#include "kiv-base/editor/language/language.h"
#include "kiv-base/editor/text/rope.h"
#include "kiv-base/editor/text/shared_text.h"

namespace kiv_base::diff::files {

struct FileSection {
    SharedString path;
    std::optional<SharedString> old_path;
    uint32_t index = 0;
    uint32_t added = 0;
    uint32_t deleted = 0;
    uint32_t hunks = 0;
    uint32_t first_hunk = 0;
    bool binary = false;
    DiffFileStatus status = DiffFileStatus::Modified;
    model::DiffModel model;
    // The model's hunk rows side by side, in the section's own numbering. The model keeps no line
    // starts: its texts are the joined texts' lines from the offsets on.
    model::Pairings pairings;
    std::vector<layout::Header> headers;
    size_t old_offset = 0;
    size_t new_offset = 0;
    size_t header_offset = 0;

    DiffFile value(bool collapsed) const;
};

// The part of one side's joined text that belongs to one file, highlighted in the file's language.
struct Segment {
    editor::Syntax syntax;
    // The name the language was found by: the `language` prop's text, else the file's path.
    SharedString language;
    std::optional<editor::Highlighter> highlighter;
    // What its engine reads: the file's bytes of the joined text in place, with their line marks.
    editor::highlighter::EditorText rope;
    size_t start = 0;
    size_t lines = 0;

    // A segment of its own copy of `text`.
    static Segment make(size_t start, std::string_view text, editor::Syntax syntax);
    // A segment reading `text` in place; `marks`, when given, are its line marks already counted.
    static Segment make(size_t start, editor::SharedText text, editor::Syntax syntax,
                        std::shared_ptr<const editor::highlighter::FlatLines> marks = nullptr,
                        SharedString language = SharedString());
};

// The text an engine of `syntax` reads: a factory's engine is handed a rope (made once, here), the
// built-in engine the flat text in place.
void engine_text(editor::highlighter::EditorText& text, const editor::Syntax& syntax);

// A joined line's first line number in its own file: (joined line index, 1-based number).
using Anchor = std::pair<size_t, size_t>;

struct Joined {
    editor::SharedText old_text;
    editor::SharedText new_text;
    std::vector<Anchor> old_anchors;
    std::vector<Anchor> new_anchors;
    // The columns of each joined text's widest line.
    std::optional<uint32_t> old_widest;
    std::optional<uint32_t> new_widest;
    model::DiffModel model;
    std::vector<Segment> old_segments;
    std::vector<Segment> new_segments;
    std::vector<FileSection> files;
    std::optional<std::string> first_path;
};

// The patch read and joined; a patch that does not read logs a warning and joins to nothing.
// `language` names the language of every file; without it each file's path chooses. With `resolve`
// the languages are looked up in the reactive runtime's table on this thread (the built-in one
// without a runtime). On the blocking pool `resolve` is false and every segment is left plain: the
// view then gives them their languages with `resolve_segments`, still on the pool, from a copy of
// the language table it took on the engine thread.
Joined join(std::string_view patch, std::optional<std::string_view> language, bool resolve = true);

// Gives every segment the syntax `syntax_of` finds for its language name, asking once per name.
void resolve_segments(std::vector<Segment>& old_segments, std::vector<Segment>& new_segments,
                      const std::function<editor::Syntax(std::string_view)>& syntax_of);

// The status a file patch's paths and flags give.
DiffFileStatus status_of(bool has_old_path, bool has_new_path, bool renamed, bool copied);

class Files {
public:
    // Replaces the sections, forgetting every collapsed path no new section has.
    void set(std::vector<FileSection> sections);
    const std::vector<FileSection>& sections() const { return m_sections; }
    bool empty() const { return m_sections.empty(); }
    bool is_collapsed(std::string_view path) const { return m_collapsed.count(std::string(path)) != 0; }
    const std::unordered_set<std::string>& collapsed() const { return m_collapsed; }

    std::optional<DiffFile> file(size_t index) const;
    std::vector<DiffFile> list() const;
    // Collapses (true), expands (false) or toggles (absent) the first file of `path`: the file
    // after a change, absent when nothing changed or no file has the path.
    std::optional<DiffFile> set_collapsed(std::string_view path, std::optional<bool> collapse);
    std::optional<std::string> collapsed_file_of_hunk(uint32_t hunk) const;
    // The section that holds joined hunk `hunk`, if any.
    const FileSection* section_of_hunk(uint32_t hunk) const;
    // Every file laid out alone and shifted to joined numbering, after its header row when asked.
    std::vector<layout::Row> rows(DiffLayout layout, bool file_headers) const;

private:
    std::vector<FileSection> m_sections;
    std::unordered_set<std::string> m_collapsed;
};

// One joined line's cached tokens from the segment that holds it; none before it is highlighted.
editor::highlighter::Tokens tokens(const std::vector<Segment>& segments, size_t line);

// How far highlighting looks around the visible lines, and how long one exact run may take.
inline constexpr uint64_t LOOK_BEHIND = 40;
inline constexpr uint64_t GUESS_DISTANCE = 500;
inline constexpr uint64_t LOOK_AHEAD = 1000;
inline constexpr std::chrono::nanoseconds EXACT_BUDGET = std::chrono::milliseconds(25);

// Lines `from`..=`last` guessed by a fresh engine from the grammar's initial state (off the engine
// thread); the result carries the highlighter's number.
struct Guess {
    uint64_t id = 0;
    uint64_t from = 0;
    uint64_t from_byte = 0;
    uint64_t last = 0;
    std::unique_ptr<editor::highlighter::EditorHighlighter> engine;
    editor::highlighter::EditorText text;

    editor::highlight::Guessed run();
};

// The highlighter's own engine parsing on towards `target` for at most `budget` (off the engine
// thread); the engine goes back with the result.
struct Job {
    uint64_t id = 0;
    uint64_t target = 0;
    std::unique_ptr<editor::highlighter::EditorHighlighter> engine;
    editor::highlighter::EditorText text;
    std::chrono::nanoseconds budget = EXACT_BUDGET;

    editor::highlight::Done run();
};

// A guess and an exact request for one segment, or for one side without segments.
struct Work {
    size_t segment = 0;
    std::optional<Guess> guess;
    std::optional<Job> job;
};

// The highlighters a side keeps beyond those of the segments shown: the nearest ones. A patch of
// many files scrolled through would otherwise keep one for every file it ever showed.
inline constexpr size_t KEPT_LIT = 32;

// Gives every segment overlapping the joined lines [first, end) that has a language and no
// highlighter a fresh one, noting its index in `lit`. When more than `KEPT_LIT` are lit, those of
// the segments farthest from these lines go (a segment shown again is lit afresh and highlighted
// again, to the same tokens).
void light(std::vector<Segment>& segments, size_t first, size_t end, std::vector<size_t>& lit);
// The requests the segments overlapping the visible joined lines [first, end) need, in segment
// order; an exact request takes its highlighter's engine until `finish` gives it back.
std::vector<Work> work(std::vector<Segment>& segments, size_t first, size_t end);
// Applies a segment's results; true when its tokens changed. Results for a segment that is gone
// or has no highlighter are dropped.
bool finish(std::vector<Segment>& segments, size_t index, std::optional<editor::highlight::Guessed> guessed,
            std::optional<editor::highlight::Done> done);

}  // namespace kiv_base::diff::files
