#include "kiv-base/diff/patch.h"

#include "kiv-core/text/unicode.h"

#include <fmt/format.h>

#include <cstring>
#include <optional>
#include <utility>

namespace kiv_base::diff::patch {

namespace {

// The patch's lines, read one at a time: split at line feeds, numbered from 1; a final line feed
// ends the last line rather than starting an empty one.
class PatchLines {
public:
    explicit PatchLines(std::string_view text) : m_text(text), m_end(end_of(0)) {}

    bool done() const { return m_at >= m_text.size(); }
    // The current line, raw, and its number.
    std::string_view line() const { return m_text.substr(m_at, m_end - m_at); }
    size_t number() const { return m_number; }
    // The line after the current one, raw; none at the end.
    std::optional<std::string_view> peek_next() const {
        const size_t start = m_end + 1;
        if (m_end >= m_text.size() || start >= m_text.size()) return std::nullopt;
        return m_text.substr(start, end_of(start) - start);
    }
    void advance() {
        m_at = m_end >= m_text.size() ? m_text.size() : m_end + 1;
        m_end = end_of(m_at);
        ++m_number;
    }
    // The number of the patch's last line.
    size_t last_number() const {
        size_t lines = 0;
        for (size_t at = 0; at < m_text.size();) {
            ++lines;
            const void* lf = std::memchr(m_text.data() + at, '\n', m_text.size() - at);
            if (!lf) break;
            at = size_t(static_cast<const char*>(lf) - m_text.data()) + 1;
        }
        return lines;
    }

private:
    // Where the line starting at `start` ends: its line feed, or the text's end.
    size_t end_of(size_t start) const {
        if (start >= m_text.size()) return m_text.size();
        const void* lf = std::memchr(m_text.data() + start, '\n', m_text.size() - start);
        return lf ? size_t(static_cast<const char*>(lf) - m_text.data()) : m_text.size();
    }

    std::string_view m_text;
    size_t m_at = 0;
    size_t m_end = 0;
    size_t m_number = 1;
};

// A header line as the rules read it: one final carriage return ignored.
std::string_view header_view(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// "a/" or "b/" goes only from a name longer than one character that begins with it.
std::string_view strip_prefix(std::string_view name, std::string_view prefix) {
    if (name.size() > 1 && name.starts_with(prefix)) name.remove_prefix(prefix.size());
    return name;
}

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool octal(char c) { return c >= '0' && c <= '7'; }

// An unsigned 32-bit decimal number, one leading "+" allowed, nothing else, no overflow.
std::optional<uint32_t> patch_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
        if (v > UINT32_MAX) return std::nullopt;
    }
    return uint32_t(v);
}

// "start" or "start,count"; a missing count is 1.
std::optional<std::pair<uint32_t, uint32_t>> hunk_range(std::string_view field) {
    const size_t comma = field.find(',');
    const auto start = patch_number(field.substr(0, comma));
    if (!start) return std::nullopt;
    if (comma == std::string_view::npos) return std::pair{*start, uint32_t(1)};
    const auto count = patch_number(field.substr(comma + 1));
    if (!count) return std::nullopt;
    return std::pair{*start, *count};
}

std::string name_text(std::string_view name) { return kiv_core::text::to_valid_utf8(name); }

// The extended header lines of a git patch, read while its file has no hunk yet; whether the line
// was one.
bool extended_header(std::string_view h, FilePatch& file) {
    const auto value_of = [&](std::string_view keyword) -> std::optional<std::string_view> {
        if (!h.starts_with(keyword)) return std::nullopt;
        return h.substr(keyword.size());
    };
    if (auto v = value_of("new file mode ")) {
        file.old_path.reset();
        file.new_mode = name_text(*v);
    } else if (auto v = value_of("deleted file mode ")) {
        file.new_path.reset();
        file.old_mode = name_text(*v);
    } else if (auto v = value_of("old mode ")) {
        file.old_mode = name_text(*v);
    } else if (auto v = value_of("new mode ")) {
        file.new_mode = name_text(*v);
    } else if (auto v = value_of("rename from ")) {
        file.renamed = true;
        file.old_path = name_text(unquote_name(*v));
    } else if (auto v = value_of("rename to ")) {
        file.renamed = true;
        file.new_path = name_text(unquote_name(*v));
    } else if (auto v = value_of("copy from ")) {
        file.copied = true;
        file.old_path = name_text(unquote_name(*v));
    } else if (auto v = value_of("copy to ")) {
        file.copied = true;
        file.new_path = name_text(unquote_name(*v));
    } else if (auto v = value_of("similarity index ")) {
        std::string_view n = *v;
        while (!n.empty() && n.back() == '%') n.remove_suffix(1);
        file.similarity = patch_number(n);
    } else if (h.starts_with("Binary files ") || h == "GIT binary patch") {
        file.binary = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::string quoted_line(std::string_view line) {
    constexpr size_t SHOWN = 1024;
    const bool cut = line.size() > SHOWN;
    const std::string shown = kiv_core::text::to_valid_utf8(cut ? line.substr(0, SHOWN) : line);
    std::string out = "\"";
    for (const char c : shown) {
        const auto u = uint8_t(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (u < 0x20 || u == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", u);
        } else {
            out += c;
        }
    }
    out += '"';
    if (cut) out += "…";
    return out;
}

std::optional<std::pair<std::string, std::string_view>> unquote(std::string_view text) {
    if (text.size() <= 1 || text.front() != '"') return std::nullopt;
    std::string bytes;
    size_t i = 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') return std::pair{kiv_core::text::to_valid_utf8(bytes), text.substr(i + 1)};
        if (c != '\\') {
            bytes += c;
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return std::nullopt;
        const char e = text[i + 1];
        i += 2;
        switch (e) {
            case 'a': bytes += '\x07'; continue;
            case 'b': bytes += '\x08'; continue;
            case 'f': bytes += '\x0C'; continue;
            case 'n': bytes += '\n'; continue;
            case 'r': bytes += '\r'; continue;
            case 't': bytes += '\t'; continue;
            case 'v': bytes += '\x0B'; continue;
            default: break;
        }
        if (!octal(e)) {
            bytes += e;
            continue;
        }
        unsigned v = unsigned(e - '0');
        if (i < text.size() && octal(text[i])) {
            v = v * 8 + unsigned(text[i] - '0');
            ++i;
            if (i < text.size() && octal(text[i])) {
                // A third digit after a two-digit value past 037 would make more than a byte.
                if (v > 037) return std::nullopt;
                v = v * 8 + unsigned(text[i] - '0');
                ++i;
            }
        }
        bytes += char(uint8_t(v));
    }
    return std::nullopt;
}

std::string unquote_name(std::string_view text) {
    if (auto unquoted = unquote(text); unquoted && unquoted->second.empty()) return std::move(unquoted->first);
    return std::string(text);
}

std::optional<std::string> patch_name(std::string_view text, std::optional<std::string_view> prefix) {
    if (const size_t tab = text.find('\t'); tab != std::string_view::npos) text = text.substr(0, tab);
    while (!text.empty() && white(text.back())) text.remove_suffix(1);
    if (text == "/dev/null") return std::nullopt;
    const std::string name = unquote_name(text);
    if (prefix) return name_text(strip_prefix(name, *prefix));
    return name_text(name);
}

std::optional<std::pair<std::string, std::string>> git_names(std::string_view rest) {
    const std::string_view r = header_view(rest);
    const auto both = [](std::string_view old_name, std::string_view new_name) {
        return std::optional<std::pair<std::string, std::string>>{
            std::pair{name_text(strip_prefix(old_name, "a/")), name_text(strip_prefix(new_name, "b/"))}};
    };
    if (r.empty() || r.front() != '"') {
        // The new name quoted after an unquoted old one.
        if (const size_t g = r.find(" \"b/"); g != std::string_view::npos) {
            auto quoted = unquote(r.substr(g + 1));
            if (!quoted) return std::nullopt;
            return both(r.substr(0, g), quoted->first);
        }
        // Two equal halves around the middle space: an unchanged path with spaces in it.
        if (r.size() % 2 == 1 && r[r.size() / 2] == ' ') {
            const std::string_view a = r.substr(0, r.size() / 2);
            const std::string_view b = r.substr(r.size() / 2 + 1);
            const std::string_view a_bare = r.size() >= 4 ? strip_prefix(a, "a/") : a;
            const std::string_view b_bare = b.size() >= 2 ? strip_prefix(b, "b/") : b;
            if (a_bare == b_bare) return both(a, b);
        }
        if (const size_t k = r.find(" b/"); k != std::string_view::npos)
            return std::optional<std::pair<std::string, std::string>>{
                std::pair{name_text(strip_prefix(r.substr(0, k), "a/")), name_text(r.substr(k + 3))}};
        return std::nullopt;
    }
    auto old_name = unquote(r);
    if (!old_name) return std::nullopt;
    std::string_view after = old_name->second;
    if (after.empty() || after.front() != ' ') return std::nullopt;
    after.remove_prefix(1);
    if (after.empty()) return both(old_name->first, "");
    if (after.front() == '"') {
        auto new_name = unquote(after);
        if (!new_name) return std::nullopt;
        return both(old_name->first, new_name->first);
    }
    return both(old_name->first, after);
}

std::optional<HunkHeader> hunk_header(std::string_view line) {
    const std::string_view h = header_view(line);
    if (!h.starts_with("@@ ")) return std::nullopt;
    const std::string_view after = h.substr(3);
    const size_t close = after.find(" @@");
    if (close == std::string_view::npos) return std::nullopt;
    // Exactly two fields, "-" then "+".
    std::string_view fields[2];
    size_t count = 0;
    const std::string_view ranges = after.substr(0, close);
    for (size_t i = 0; i < ranges.size();) {
        if (white(ranges[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < ranges.size() && !white(ranges[j])) ++j;
        if (count == 2) return std::nullopt;
        fields[count++] = ranges.substr(i, j - i);
        i = j;
    }
    if (count != 2 || !fields[0].starts_with('-') || !fields[1].starts_with('+')) return std::nullopt;
    const auto old_range = hunk_range(fields[0].substr(1));
    const auto new_range = hunk_range(fields[1].substr(1));
    if (!old_range || !new_range) return std::nullopt;
    HunkHeader header;
    header.old_start = old_range->first;
    header.old_count = old_range->second;
    header.new_start = new_range->first;
    header.new_count = new_range->second;
    std::string_view section = after.substr(close + 3);
    if (section.starts_with(' ')) section.remove_prefix(1);
    header.section = std::string(section);
    return header;
}

tl::expected<size_t, std::string> read_patch(std::string_view text, const std::function<void(FilePatch&&)>& each) {
    if (text.size() > MAX_PATCH_BYTES)
        return tl::unexpected(fmt::format("a patch holds at most {} bytes", MAX_PATCH_BYTES));
    // The file being read; handed on when the next one begins or the patch ends.
    std::optional<FilePatch> current;
    size_t count = 0;
    size_t hunks = 0;
    bool git = false;
    PatchLines lines(text);
    const auto new_file = [&]() -> tl::expected<FilePatch*, std::string> {
        if (count >= MAX_PATCH_FILES)
            return tl::unexpected(fmt::format("line {}: a patch holds at most {} files", lines.number(), MAX_PATCH_FILES));
        if (current) each(std::move(*current));
        current.emplace();
        ++count;
        return &*current;
    };
    while (!lines.done()) {
        const std::string_view raw = lines.line();
        const std::string_view h = header_view(raw);
        // A git file header.
        if (h.size() >= 11 && h.starts_with("diff --git ")) {
            auto file = new_file();
            if (!file) return tl::unexpected(std::move(file.error()));
            if (auto names = git_names(h.substr(11))) {
                (*file)->old_path = std::move(names->first);
                (*file)->new_path = std::move(names->second);
            }
            git = true;
            lines.advance();
            continue;
        }
        if (git && current && current->hunks.empty() && extended_header(h, *current)) {
            lines.advance();
            continue;
        }
        // "---" and "+++" name the file: git's own, or a new one for a plain patch.
        if (h.starts_with("--- ")) {
            const auto next = lines.peek_next();
            if (next && next->starts_with("+++ ")) {
                FilePatch* file = nullptr;
                std::optional<std::string_view> old_prefix, new_prefix;
                const bool in_git = current && git && current->hunks.empty();
                if (in_git) {
                    file = &*current;
                    old_prefix = "a/";
                    new_prefix = "b/";
                } else {
                    auto made = new_file();
                    if (!made) return tl::unexpected(std::move(made.error()));
                    file = *made;
                }
                file->old_path = patch_name(h.substr(4), old_prefix);
                file->new_path = patch_name(header_view(next->substr(4)), new_prefix);
                git = in_git;
                lines.advance();
                lines.advance();
                continue;
            }
        }
        if (h.starts_with("@@ ")) {
            if (!current) {
                auto made = new_file();
                if (!made) return tl::unexpected(std::move(made.error()));
            }
            const size_t header_number = lines.number();
            const auto header = hunk_header(h);
            if (!header)
                return tl::unexpected(
                    fmt::format("line {}: malformed hunk header {}", header_number, quoted_line(h)));
            if (hunks >= MAX_PATCH_HUNKS)
                return tl::unexpected(
                    fmt::format("line {}: a patch holds at most {} hunks", header_number, MAX_PATCH_HUNKS));
            ++hunks;
            PatchHunk hunk;
            hunk.old_start = header->old_start;
            hunk.old_count = header->old_count;
            hunk.new_start = header->new_start;
            hunk.new_count = header->new_count;
            hunk.section = header->section;
            // The body: lines are taken until both counts are spent (the header's counts are checked
            // against the lines, never reserved).
            uint32_t old_left = header->old_count;
            uint32_t new_left = header->new_count;
            lines.advance();
            while (true) {
                if (old_left == 0 && new_left == 0) {
                    if (!lines.done() && lines.line().starts_with('\\')) {
                        hunk.lines.push_back(PatchLine::no_newline());
                        lines.advance();
                        continue;
                    }
                    break;
                }
                if (lines.done())
                    return tl::unexpected(fmt::format("line {}: the hunk {} ends early", lines.last_number(),
                                                      quoted_line(h)));
                const std::string_view body = lines.line();
                PatchLine line;
                bool takes_old = false;
                bool takes_new = false;
                if (body.empty() || body == "\r") {
                    line = PatchLine::context(body);
                    takes_old = takes_new = true;
                } else {
                    switch (body.front()) {
                        case ' ':
                            line = PatchLine::context(body.substr(1));
                            takes_old = takes_new = true;
                            break;
                        case '+':
                            line = PatchLine::added(body.substr(1));
                            takes_new = true;
                            break;
                        case '-':
                            line = PatchLine::removed(body.substr(1));
                            takes_old = true;
                            break;
                        case '\\': line = PatchLine::no_newline(); break;
                        default:
                            return tl::unexpected(fmt::format("line {}: unexpected {} in a hunk", lines.number(),
                                                              quoted_line(body)));
                    }
                }
                if ((takes_old && old_left == 0) || (takes_new && new_left == 0))
                    return tl::unexpected(fmt::format("line {}: the hunk at line {} has more lines than its header counts",
                                                      lines.number(), header_number));
                old_left -= takes_old ? 1 : 0;
                new_left -= takes_new ? 1 : 0;
                hunk.lines.push_back(std::move(line));
                lines.advance();
            }
            current->hunks.push_back(std::move(hunk));
            continue;
        }
        lines.advance();
    }
    if (current) each(std::move(*current));
    return count;
}

tl::expected<std::vector<FilePatch>, std::string> parse_patch(std::string_view text) {
    std::vector<FilePatch> files;
    // The list's block is made before the files' contents, as when it grew from the first file
    // header: a result freed then leaves memory the next reading reuses (with the list made last,
    // every reading of a large patch faulted its pages in afresh, a quarter slower).
    files.reserve(1);
    auto read = read_patch(text, [&files](FilePatch&& file) { files.push_back(std::move(file)); });
    if (!read) return tl::unexpected(std::move(read.error()));
    return files;
}

namespace {

// Which lines of a file go without their line feed on each side. A marker takes the feed of the
// line before it only when that line is the last of its side in the file: git writes it only
// there, and one before more lines of the same side would join two lines into one, so that the
// texts no longer hold the lines the hunks count.
struct PatchFeeds {
    // The last line of each side as (hunk, line), or none.
    std::optional<std::pair<size_t, size_t>> last_old, last_new;

    explicit PatchFeeds(const std::vector<PatchHunk>& hunks) {
        for (size_t h = 0; h < hunks.size(); ++h)
            for (size_t i = 0; i < hunks[h].lines.size(); ++i) {
                const PatchLine::Kind kind = hunks[h].lines[i].kind;
                if (kind == PatchLine::Kind::NoNewline) continue;
                if (kind != PatchLine::Kind::Added) last_old = std::pair{h, i};
                if (kind != PatchLine::Kind::Removed) last_new = std::pair{h, i};
            }
    }
    // Whether line `i` of hunk `h` ends with a line feed in the old text (`old`) or the new one.
    bool feed(const std::vector<PatchHunk>& hunks, size_t h, size_t i, bool old) const {
        const std::vector<PatchLine>& lines = hunks[h].lines;
        const bool marked = i + 1 < lines.size() && lines[i + 1].kind == PatchLine::Kind::NoNewline;
        return !marked || (old ? last_old : last_new) != std::pair{h, i};
    }
};

}  // namespace

std::pair<size_t, size_t> FilePatch::text_sizes() const {
    const PatchFeeds feeds(hunks);
    size_t old_size = 0, new_size = 0;
    for (size_t h = 0; h < hunks.size(); ++h) {
        const PatchHunk& hunk = hunks[h];
        for (size_t i = 0; i < hunk.lines.size(); ++i) {
            const PatchLine& line = hunk.lines[i];
            if (line.kind == PatchLine::Kind::NoNewline) continue;
            if (line.kind != PatchLine::Kind::Added) old_size += line.text.size() + (feeds.feed(hunks, h, i, true) ? 1 : 0);
            if (line.kind != PatchLine::Kind::Removed)
                new_size += line.text.size() + (feeds.feed(hunks, h, i, false) ? 1 : 0);
        }
    }
    return {old_size, new_size};
}

PatchTexts FilePatch::texts() const {
    PatchTexts out;
    // Sized once: a text grown line by line would reach up to twice its size, and copy itself on
    // the way.
    const auto [old_size, new_size] = text_sizes();
    // One more: a last line without its feed gets one where the texts are joined.
    out.old_text.reserve(old_size + 1);
    out.new_text.reserve(new_size + 1);
    out.starts.reserve(hunks.size());
    const PatchFeeds feeds(hunks);
    for (size_t h = 0; h < hunks.size(); ++h) {
        const PatchHunk& hunk = hunks[h];
        const auto start = [](uint32_t first, uint32_t count) { return count == 0 ? first : (first > 0 ? first - 1 : 0); };
        out.starts.emplace_back(start(hunk.old_start, hunk.old_count), start(hunk.new_start, hunk.new_count));
        for (size_t i = 0; i < hunk.lines.size(); ++i) {
            const PatchLine& line = hunk.lines[i];
            if (line.kind == PatchLine::Kind::NoNewline) continue;
            const auto put = [&](std::string& to, bool old) {
                to += line.text;
                if (feeds.feed(hunks, h, i, old)) to += '\n';
            };
            if (line.kind != PatchLine::Kind::Added) put(out.old_text, true);
            if (line.kind != PatchLine::Kind::Removed) put(out.new_text, false);
        }
    }
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> FilePatch::text_starts() const {
    std::vector<std::pair<uint32_t, uint32_t>> starts;
    starts.reserve(hunks.size());
    uint32_t old_line = 0;
    uint32_t new_line = 0;
    for (const PatchHunk& hunk : hunks) {
        starts.emplace_back(old_line, new_line);
        for (const PatchLine& line : hunk.lines) {
            if (line.kind == PatchLine::Kind::Context || line.kind == PatchLine::Kind::Removed) ++old_line;
            if (line.kind == PatchLine::Kind::Context || line.kind == PatchLine::Kind::Added) ++new_line;
        }
    }
    return starts;
}

}  // namespace kiv_base::diff::patch
