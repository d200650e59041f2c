#pragma once
// The unified-diff reader: a patch, with the extended headers git writes, read into one `FilePatch`
// per file; `texts` rebuilds a file's old and new text as far as its hunks show them. Lines the
// reader does not know outside a hunk (mail headers, commit messages, index lines) are skipped;
// only a malformed or inconsistent hunk is an error, and the first one ends the reading.
//
// Limits: a patch of at most MAX_PATCH_BYTES, MAX_PATCH_FILES files and MAX_PATCH_HUNKS hunks;
// past one the reading fails with a message that names it. A hunk header's counts are checked
// against its lines, never used to reserve memory.

#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::diff::patch {

inline constexpr size_t MAX_PATCH_BYTES = size_t(256) << 20;
inline constexpr size_t MAX_PATCH_FILES = 100'000;
inline constexpr size_t MAX_PATCH_HUNKS = 1'000'000;

// One body line of a hunk: its kind and its text (the raw line without its first character; a
// carriage return at its end stays). The text is a view into the patch it was read from.
struct PatchLine {
    enum class Kind : uint8_t {
        // On both sides: one old and one new line of the header's counts.
        Context,
        // One new line.
        Added,
        // One old line.
        Removed,
        // The line before has no line feed; counts nothing.
        NoNewline,
    };
    Kind kind = Kind::Context;
    std::string_view text;

    static PatchLine context(std::string_view text) { return {Kind::Context, text}; }
    static PatchLine added(std::string_view text) { return {Kind::Added, text}; }
    static PatchLine removed(std::string_view text) { return {Kind::Removed, text}; }
    static PatchLine no_newline() { return {Kind::NoNewline, {}}; }
    bool operator==(const PatchLine&) const = default;
};

// One "@@" hunk.
struct PatchHunk {
    // The text after the header's closing "@@" (the function git names there), without the space
    // before it.
    std::string section;
    std::vector<PatchLine> lines;
    // As the header writes them: 1-based starts; a count of 0 means the change sits after the start.
    uint32_t old_start = 0;
    uint32_t old_count = 0;
    uint32_t new_start = 0;
    uint32_t new_count = 0;
    bool operator==(const PatchHunk&) const = default;
};

// What `FilePatch::texts` gives: the two texts and, per hunk, its 0-based first line (old, new) in
// the whole files.
struct PatchTexts {
    std::string old_text;
    std::string new_text;
    std::vector<std::pair<uint32_t, uint32_t>> starts;
    bool operator==(const PatchTexts&) const = default;
};

// One file of a patch. Names are valid UTF-8 (bytes that are not become U+FFFD).
struct FilePatch {
    std::vector<PatchHunk> hunks;
    // Absent for a new file, "/dev/null", or a name that could not be read.
    std::optional<std::string> old_path;
    // Absent for a deleted file, "/dev/null", or a name that could not be read.
    std::optional<std::string> new_path;
    std::optional<std::string> old_mode;
    std::optional<std::string> new_mode;
    std::optional<uint32_t> similarity;
    bool binary = false;
    bool renamed = false;
    bool copied = false;

    // The old and new text as far as the hunks show them, and where each hunk starts in the files.
    PatchTexts texts() const;
    // Where each hunk begins in the texts `texts` rebuilds (old, new).
    std::vector<std::pair<uint32_t, uint32_t>> text_starts() const;
    // The sizes in bytes of the texts `texts` rebuilds (old, new).
    std::pair<size_t, size_t> text_sizes() const;
    bool operator==(const FilePatch&) const = default;
};

// The patch's files, possibly none; or the message of the first error. The hunks' line texts are
// views into `text` (a patch's lines held as one string each would cost more than twice the patch):
// the files read only while `text` lives.
tl::expected<std::vector<FilePatch>, std::string> parse_patch(std::string_view text);
// Reads the patch as `parse_patch` does, handing each file to `each` once it is whole, in order
// (only one file's lines are held at a time): the number of files, or the message of the first
// error (the files handed on before it stay handed on).
tl::expected<size_t, std::string> read_patch(std::string_view text, const std::function<void(FilePatch&&)>& each);

// git's C-style quoted name at the start of `text`: the name and the rest after its closing quote.
std::optional<std::pair<std::string, std::string_view>> unquote(std::string_view text);
// The unquoted name when `text` is exactly one quoted name, else `text` itself.
std::string unquote_name(std::string_view text);
// The path of a "---" or "+++" line (the text after the marker), `prefix` cut when given.
std::optional<std::string> patch_name(std::string_view text, std::optional<std::string_view> prefix);
// The two paths of a "diff --git" line (the text after "diff --git "), or none.
std::optional<std::pair<std::string, std::string>> git_names(std::string_view rest);

// A hunk header's numbers and section.
struct HunkHeader {
    uint32_t old_start = 0;
    uint32_t old_count = 0;
    uint32_t new_start = 0;
    uint32_t new_count = 0;
    std::string section;
    bool operator==(const HunkHeader&) const = default;
};
// Reads a hunk header line (beginning with "@@ "); none when it is malformed.
std::optional<HunkHeader> hunk_header(std::string_view line);

// A line as messages show it: in double quotes, with the quote and the backslash escaped, tab,
// carriage return and line feed as \t \r \n, other controls as \u{hex}. A line past 1,024 bytes is
// shown up to there, then "…" after the closing quote.
std::string quoted_line(std::string_view line);

}  // namespace kiv_base::diff::patch
