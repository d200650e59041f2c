#include "kiv-base/text_view/markdown/container.h"

#include "kiv-base/text_view/document.h"
#include "kiv-base/text_view/extension.h"
#include "kiv-base/text_view/markdown/chars.h"

#include "kiv-core/css/tokens.h"

namespace kiv_base::text_view::markdown::container {

namespace {

bool container_is_ascii_letter(char b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool container_is_digit(char b) { return b >= '0' && b <= '9'; }


size_t container_leading_spaces(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && line[n] == ' ') ++n;
    return n;
}

// Skips White_Space from `i`.
size_t container_skip_white(std::string_view text, size_t i) {
    while (i < text.size()) {
        const chars::Char ch = chars::at(text, i);
        if (!chars::is_white(ch.c)) break;
        i += ch.length;
    }
    return i;
}

// The length of the colon run of a closing line (`:::` and nothing else up to trailing white
// space, at most 3 spaces before it), 0 when the line is none.
size_t container_closing_run(std::string_view line) {
    const size_t spaces = container_leading_spaces(line);
    if (spaces > 3) return 0;
    const std::string_view rest = chars::end_trimmed(line.substr(spaces));
    if (rest.size() < 3) return 0;
    for (char b : rest)
        if (b != ':') return 0;
    return rest.size();
}

const Claim* container_claim_for(std::string_view name, std::span<const Claim> claims) {
    for (const Claim& claim : claims)
        if (kiv_core::css::equals_ignore_ascii_case(claim.container, name)) return &claim;
    return nullptr;
}

std::string_view container_line_text(std::string_view text, const Line& line) {
    return text.substr(line.start, line.end - line.start);
}

// The index of the line that closes a container opened with `colons` colons at line `open`, or
// `end` when none does before it.
size_t container_closing_line(std::string_view text, std::span<const Line> lines, size_t open, size_t end,
                              size_t colons) {
    std::optional<Fence> fence;
    std::vector<size_t> nested;
    for (size_t i = open + 1; i < end; ++i) {
        const std::string_view line = container_line_text(text, lines[i]);
        if (fence) {
            if (fence_closes(line, *fence)) fence.reset();
            continue;
        }
        if ((fence = fence_opens(line))) continue;
        if (const auto d = directive(line)) {
            nested.push_back(d->colons);
            continue;
        }
        const size_t run = container_closing_run(line);
        if (run == 0) continue;
        if (!nested.empty() && run >= nested.back())
            nested.pop_back();
        else if (run >= colons)
            return i;
    }
    return end;
}

// Containers nest at most MAX_CONTAINER_DEPTH deep, so this recursion is bounded by that cap.
std::vector<Segment> container_segments_at(std::string_view text, std::span<const Line> lines, size_t first,
                                           size_t end, std::span<const Claim> claims, size_t depth) {
    std::vector<Segment> out;
    if (first >= lines.size() || first >= end) return out;
    end = std::min(end, lines.size());
    size_t markdown_start = lines[first].start;
    std::optional<Fence> fence;
    for (size_t i = first; i < end; ++i) {
        const std::string_view line = container_line_text(text, lines[i]);
        if (fence) {
            if (fence_closes(line, *fence)) fence.reset();
            continue;
        }
        if ((fence = fence_opens(line))) continue;
        if (depth >= MAX_CONTAINER_DEPTH) continue;
        const auto d = directive(line);
        if (!d) continue;
        const Claim* claim = container_claim_for(d->name, claims);
        if (!claim) continue;
        push_markdown(text, markdown_start, lines[i].start, out);
        const size_t closing = container_closing_line(text, lines, i, end, d->colons);
        Segment container;
        container.kind = Segment::Kind::Container;
        container.name = std::string(claim->name);
        container.attributes = attributes(d->attributes, d->label);
        container.children = container_segments_at(text, lines, i + 1, closing, claims, depth + 1);
        out.push_back(std::move(container));
        if (closing >= end) {
            markdown_start = lines[end - 1].next;
            break;
        }
        i = closing;
        markdown_start = i + 1 < lines.size() ? lines[i + 1].start : text.size();
    }
    const size_t last_next = lines[end - 1].next;
    if (last_next > markdown_start) push_markdown(text, markdown_start, last_next, out);
    return out;
}

}  // namespace

std::vector<Line> lines(std::string_view text) {
    std::vector<Line> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t newline = text.find('\n', start);
        const size_t end = newline == std::string_view::npos ? text.size() : newline;
        const size_t next = std::min(end + 1, text.size());
        out.push_back({start, end, next});
        start = end + 1;
    }
    return out;
}

std::optional<Fence> fence_opens(std::string_view line) {
    const size_t spaces = container_leading_spaces(line);
    if (spaces > 3 || spaces == line.size()) return std::nullopt;
    const char marker = line[spaces];
    if (marker != '`' && marker != '~') return std::nullopt;
    size_t run = spaces;
    while (run < line.size() && line[run] == marker) ++run;
    const size_t length = run - spaces;
    if (length < 3) return std::nullopt;
    if (marker == '`' && line.find('`', run) != std::string_view::npos) return std::nullopt;
    return Fence{marker, length};
}

bool fence_closes(std::string_view line, Fence fence) {
    const size_t spaces = container_leading_spaces(line);
    if (spaces > 3) return false;
    const std::string_view rest = chars::end_trimmed(line.substr(spaces));
    if (rest.size() < fence.length) return false;
    for (char b : rest)
        if (b != fence.marker) return false;
    return true;
}

std::string_view strip_containers(std::string_view line) {
    size_t i = 0;
    while (true) {
        while (i < line.size() && chars::is_space_or_tab(line[i])) ++i;
        if (i >= line.size()) break;
        const char b = line[i];
        if (b == '>') {
            ++i;
            continue;
        }
        if ((b == '-' || b == '+' || b == '*') && i + 1 < line.size() && chars::is_space_or_tab(line[i + 1])) {
            i += 1;
            continue;
        }
        size_t digits = 0;
        while (digits < 10 && i + digits < line.size() && container_is_digit(line[i + digits])) ++digits;
        if (digits >= 1 && digits <= 9 && i + digits + 1 < line.size() &&
            (line[i + digits] == '.' || line[i + digits] == ')') && chars::is_space_or_tab(line[i + digits + 1])) {
            i += digits + 1;
            continue;
        }
        break;
    }
    return line.substr(i);
}

std::optional<Directive> directive(std::string_view line) {
    size_t i = container_leading_spaces(line);
    if (i > 3) return std::nullopt;
    const size_t colon_start = i;
    while (i < line.size() && line[i] == ':') ++i;
    Directive d;
    d.colons = i - colon_start;
    if (d.colons < 3) return std::nullopt;
    i = container_skip_white(line, i);
    if (i >= line.size() || !container_is_ascii_letter(line[i])) return std::nullopt;
    const size_t name_start = i;
    while (i < line.size() &&
           (container_is_ascii_letter(line[i]) || container_is_digit(line[i]) || line[i] == '_' || line[i] == '-'))
        ++i;
    d.name = line.substr(name_start, i - name_start);
    if (i < line.size() && line[i] == '[') {
        const size_t close = line.find(']', i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        d.label = line.substr(i + 1, close - i - 1);
        i = close + 1;
    }
    i = container_skip_white(line, i);
    if (i < line.size() && line[i] == '{') {
        const size_t close = line.find('}', i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        d.attributes = line.substr(i + 1, close - i - 1);
        i = close + 1;
    }
    if (container_skip_white(line, i) != line.size()) return std::nullopt;
    return d;
}

std::map<std::string, std::string> attributes(std::string_view text, std::optional<std::string_view> label) {
    std::map<std::string, std::string> out;
    std::string classes;
    const std::string_view t = chars::trimmed(text);
    size_t i = 0;
    while (true) {
        i = container_skip_white(t, i);
        if (i >= t.size()) break;
        const size_t key_start = i;
        while (i < t.size() && t[i] != '=') {
            const chars::Char ch = chars::at(t, i);
            if (chars::is_white(ch.c)) break;
            i += ch.length;
        }
        const std::string_view key = t.substr(key_start, i - key_start);
        std::string_view value;
        const size_t after_key = container_skip_white(t, i);
        if (after_key < t.size() && t[after_key] == '=') {
            i = container_skip_white(t, after_key + 1);
            if (i < t.size() && (t[i] == '"' || t[i] == '\'')) {
                const size_t close = t.find(t[i], i + 1);
                const size_t value_end = close == std::string_view::npos ? t.size() : close;
                value = t.substr(i + 1, value_end - i - 1);
                i = close == std::string_view::npos ? t.size() : close + 1;
            } else {
                const size_t value_start = i;
                while (i < t.size()) {
                    const chars::Char ch = chars::at(t, i);
                    if (chars::is_white(ch.c)) break;
                    i += ch.length;
                }
                value = t.substr(value_start, i - value_start);
            }
        }
        if (key.empty()) continue;
        if (key[0] == '#') {
            if (key.size() > 1) out["id"] = std::string(key.substr(1));
        } else if (key[0] == '.') {
            if (key.size() > 1) {
                if (!classes.empty()) classes += ' ';
                classes.append(key.substr(1));
            }
        } else {
            out[std::string(key)] = std::string(value);
        }
    }
    if (!classes.empty()) out["class"] = std::move(classes);
    if (label) out["label"] = std::string(*label);
    return out;
}

void push_markdown(std::string_view text, size_t start, size_t end, std::vector<Segment>& out) {
    if (start >= end || chars::is_blank(text.substr(start, end - start))) return;
    Segment segment;
    segment.start = start;
    segment.end = end;
    out.push_back(std::move(segment));
}

std::vector<Segment> segments(std::string_view text, std::span<const Line> lines, size_t first, size_t end,
                              std::span<const Claim> claims) {
    return container_segments_at(text, lines, first, end, claims, 0);
}

std::vector<Claim> claims(std::span<const extension::MarkdownExtension> extensions) {
    std::vector<Claim> out;
    for (const auto& e : extensions)
        if (e.container) out.push_back({e.container->view(), e.name.view()});
    return out;
}

std::vector<Segment> segments(std::string_view text, std::span<const Line> lines, size_t first, size_t end,
                              std::span<const extension::MarkdownExtension> extensions) {
    const std::vector<Claim> claimed = claims(extensions);
    return container_segments_at(text, lines, first, end, claimed, 0);
}

document::Block custom_block(const Segment& container, std::vector<document::Block> children) {
    document::CustomNode node(container.name);
    node.attributes = container.attributes;
    node.children = std::move(children);
    return document::Block(std::move(node));
}

}  // namespace kiv_base::text_view::markdown::container
