// Grapheme clusters come from ICU's character break iterator; the word classes from the Unicode
// properties White_Space, Alphabetic and the numeric categories.
#include "kiv-base/diff/model/tokens.h"

#include "kiv-core/text/unicode.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace kiv_base::diff::model {
namespace {

// One character iterator per thread, pointed at each line in turn.
struct TokenBreaks {
    UBreakIterator* it = nullptr;
    TokenBreaks() {
        UErrorCode status = U_ZERO_ERROR;
        it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) it = nullptr;
    }
    ~TokenBreaks() {
        if (it) ubrk_close(it);
    }
    TokenBreaks(const TokenBreaks&) = delete;
    TokenBreaks& operator=(const TokenBreaks&) = delete;
};

enum class TokenClass : uint8_t { Space, Word, Single };

TokenClass class_of(char32_t c) {
    if (c < 0x80) {
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return TokenClass::Space;
        const bool word = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return word ? TokenClass::Word : TokenClass::Single;
    }
    if (kiv_core::text::is_white_space(c)) return TokenClass::Space;
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
        (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF))
        return TokenClass::Single;
    if (c == U'_' || u_isUAlphabetic(UChar32(c)) || (U_GET_GC_MASK(UChar32(c)) & U_GC_N_MASK) != 0)
        return TokenClass::Word;
    return TokenClass::Single;
}

// ASCII without a carriage return before a line feed: every byte is a cluster of its own.
bool tokens_plain(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i)
        if (uint8_t(line[i]) >= 0x80 || (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n')) return false;
    return true;
}

// Cluster ends are character boundaries; without segmentation, one character per cluster.
std::vector<Span> clusters_of(std::string_view line) {
    std::vector<Span> out;
    if (line.empty()) return out;
    if (tokens_plain(line)) {
        out.reserve(line.size());
        for (size_t i = 0; i < line.size(); ++i) out.push_back({i, i + 1});
        return out;
    }
    thread_local TokenBreaks breaks;
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, line.data(), int64_t(line.size()), &status);
    if (breaks.it != nullptr && U_SUCCESS(status)) {
        ubrk_setUText(breaks.it, text, &status);
        if (U_SUCCESS(status)) {
            size_t start = 0;
            for (int32_t at = ubrk_following(breaks.it, 0); at != UBRK_DONE; at = ubrk_next(breaks.it)) {
                auto end = size_t(at);
                if (end <= start) continue;
                if (end > line.size()) end = line.size();
                while (end < line.size() && !kiv_core::text::is_char_boundary(line, end)) ++end;
                out.push_back({start, end});
                start = end;
                if (start >= line.size()) break;
            }
            if (start < line.size()) out.push_back({start, line.size()});
        }
    }
    utext_close(text);
    if (out.empty() || out.back().end != line.size()) {
        out.clear();
        for (size_t at = 0; at < line.size();) {
            const size_t next = at + kiv_core::text::utf8_length_at(line, at);
            out.push_back({at, std::min(next, line.size())});
            at = next;
        }
    }
    return out;
}

}  // namespace

std::vector<Span> grapheme_tokens(std::string_view line) { return clusters_of(line); }

std::vector<Span> word_tokens(std::string_view line) {
    std::vector<Span> out;
    TokenClass last = TokenClass::Single;
    if (tokens_plain(line)) {
        for (size_t i = 0; i < line.size(); ++i) {
            const TokenClass k = class_of(char32_t(uint8_t(line[i])));
            if (!out.empty() && k == last && k != TokenClass::Single)
                out.back().end = i + 1;
            else
                out.push_back({i, i + 1});
            last = k;
        }
        return out;
    }
    for (const Span& cluster : clusters_of(line)) {
        const TokenClass k = class_of(kiv_core::text::read_utf8(line, cluster.start).code_point);
        if (!out.empty() && k == last && k != TokenClass::Single)
            out.back().end = cluster.end;
        else
            out.push_back(cluster);
        last = k;
    }
    return out;
}

std::vector<Span> join_close(const std::vector<Span>& spans, std::string_view line) {
    std::vector<Span> out;
    for (const Span& span : spans) {
        if (!out.empty()) {
            const size_t from = out.back().end;
            const bool close =
                span.start <= from ||
                (from < line.size() && from + kiv_core::text::utf8_length_at(line, from) == span.start);
            if (close) {
                out.back().end = std::max(out.back().end, span.end);
                continue;
            }
        }
        out.push_back(span);
    }
    return out;
}

std::vector<std::string_view> content_tokens(std::string_view line) {
    std::vector<std::string_view> out;
    for (const Span& token : word_tokens(line)) {
        const std::string_view piece =
            kiv_core::text::trim(line.substr(token.start, token.end - token.start));
        if (!piece.empty()) out.push_back(piece);
    }
    return out;
}

}  // namespace kiv_base::diff::model
