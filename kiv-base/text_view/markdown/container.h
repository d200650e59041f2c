#pragma once
// The line tests shared by the passes that run over raw Markdown before it is parsed (the LaTeX
// delimiter pass, the directive containers, the streaming repair), and the cutting of a text into
// Markdown segments and `:::` directive containers that an extension claims.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::text_view::document {
struct Block;
}
namespace kiv_base::text_view::extension {
struct MarkdownExtension;
}

namespace kiv_base::text_view::markdown::container {

// One line of a text: its first byte, the offset of its "\n" (the text length for an unterminated
// last line) and the start of the next line (at most the text length).
struct Line {
    size_t start = 0;
    size_t end = 0;
    size_t next = 0;
    bool operator==(const Line&) const = default;
};

// The lines of a text; an empty text has none and a text ending in "\n" has no empty last line.
std::vector<Line> lines(std::string_view text);

// An opening code fence: its character (a backtick or a tilde) and the length of its run.
struct Fence {
    char marker = '`';
    size_t length = 0;
    bool operator==(const Fence&) const = default;
};

// Whether a line (container markers already removed) opens a fenced code block: at most 3 leading
// spaces, then at least 3 backticks or tildes, and for backticks no further backtick on the line.
std::optional<Fence> fence_opens(std::string_view line);

// Whether a line closes the fence: at most 3 leading spaces, then only the fence character, at least
// as many as opened it, up to trailing white space.
bool fence_closes(std::string_view line, Fence fence);

// The rest of a line after the block-quote and list-item markers that open it.
std::string_view strip_containers(std::string_view line);

// A `:::name[label]{attributes}` directive line.
struct Directive {
    std::string_view name;
    std::string_view attributes;  // between "{" and "}", possibly empty
    size_t colons = 0;
    std::optional<std::string_view> label;
};

std::optional<Directive> directive(std::string_view line);

// The attributes of a directive: `#id`, `.class`, `key`, `key=value`, `key="quoted value"`, and the
// label as "label".
std::map<std::string, std::string> attributes(std::string_view text, std::optional<std::string_view> label);

// A piece of the text: a byte range of Markdown, or a claimed directive container with its own
// segments.
struct Segment {
    enum class Kind : uint8_t { Markdown, Container };
    Kind kind = Kind::Markdown;
    size_t start = 0;  // Markdown: the byte range
    size_t end = 0;
    std::string name;  // Container: the claiming extension's name, its attributes and content
    std::map<std::string, std::string> attributes;
    std::vector<Segment> children;
    bool operator==(const Segment&) const = default;
};

// An extension's claim on directive containers: the directive name it takes (compared ASCII
// case-insensitively) and the name its custom blocks get.
struct Claim {
    std::string_view container;
    std::string_view name;
};

// Directive containers nest at most this deep; a claimed directive deeper than that is read as
// Markdown text of the innermost container.
inline constexpr size_t MAX_CONTAINER_DEPTH = 32;

// Appends a Markdown segment for the range when it is not blank.
void push_markdown(std::string_view text, size_t start, size_t end, std::vector<Segment>& out);

// The segments of the lines from `first` up to (not including) `end`. The first claim whose
// container equals a directive's name opens a container there.
std::vector<Segment> segments(std::string_view text, std::span<const Line> lines, size_t first, size_t end,
                              std::span<const Claim> claims);

// The claims of the extensions that set `container`, in order (views into the extensions).
std::vector<Claim> claims(std::span<const extension::MarkdownExtension> extensions);

// The same, with the claims of the extensions that set `container` (with none, the lines are one
// Markdown segment, as the reader takes the text when no extension claims containers).
std::vector<Segment> segments(std::string_view text, std::span<const Line> lines, size_t first, size_t end,
                              std::span<const extension::MarkdownExtension> extensions);

// The custom block a container segment becomes: named by the claiming extension, with the
// directive's attributes and the blocks read from the container's own segments as children.
document::Block custom_block(const Segment& container, std::vector<document::Block> children);

}  // namespace kiv_base::text_view::markdown::container
