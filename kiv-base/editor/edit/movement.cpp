#include "kiv-base/editor/edit/movement.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <string>

namespace kiv_base::editor::movement {

namespace {

// The character at a boundary offset and its length in bytes; none at the end.
struct MoveChar {
    char32_t c = 0;
    uint64_t len = 0;
    bool none() const { return len == 0; }
};

MoveChar move_char_at(const Buffer& b, uint64_t o) {
    if (o >= b.len()) return {};
    const rope::Rope::Chunk chunk = b.rope().chunk_at(o);
    int32_t i = int32_t(o - chunk.start);
    UChar32 c = 0;
    U8_NEXT(chunk.text.data(), i, int32_t(chunk.text.size()), c);
    return {c < 0 ? U'\uFFFD' : char32_t(c), uint64_t(i) - (o - chunk.start)};
}

MoveChar move_char_before(const Buffer& b, uint64_t o) {
    if (o == 0) return {};
    const uint64_t start = b.clip(o - 1);
    MoveChar m = move_char_at(b, start);
    m.len = o - start;
    return m;
}

bool move_is_ideograph(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F);
}

CharClass move_class_of(MoveChar m, std::u32string_view word_chars) {
    if (m.none() || m.c == U'\n') return CharClass::End;
    const auto c = UChar32(m.c);
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return CharClass::Blank;
    if (move_is_ideograph(m.c)) return CharClass::Ideograph;
    if (m.c == U'_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0) {
        return CharClass::Word;
    }
    if (word_chars.find(m.c) != std::u32string_view::npos) return CharClass::Word;
    return CharClass::Punctuation;
}

bool move_word_like(CharClass k) { return k == CharClass::Word || k == CharClass::Ideograph; }

// The text of a rope as ICU reads it: a UText whose chunks are the rope's chunks, turned into UTF-16
// one at a time with the byte offset of every unit and the unit of every byte, so the break
// iterator walks the whole text (with all the context it wants) without the text being copied.
struct MoveTextSpace {
    UChar units[rope::CHUNK_BYTES + 2];
    int32_t native_of[rope::CHUNK_BYTES + 3];  // UTF-16 unit -> byte within the chunk
    int32_t unit_of[rope::CHUNK_BYTES + 3];    // byte within the chunk -> UTF-16 unit
};

const rope::Rope& move_text_rope(const UText* ut) { return *static_cast<const rope::Rope*>(ut->context); }

void move_text_load(UText* ut, uint64_t at) {
    auto* space = static_cast<MoveTextSpace*>(ut->pExtra);
    const rope::Rope& r = move_text_rope(ut);
    const rope::Rope::Chunk chunk = r.chunk_at(at);
    const auto size = int32_t(chunk.text.size());
    int32_t units = 0;
    int32_t ascii = -1;
    for (int32_t i = 0; i < size;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(chunk.text.data(), i, size, c);
        if (c < 0) c = 0xFFFD;
        for (int32_t k = start; k < i; ++k) space->unit_of[k] = units;
        if (ascii < 0 && c >= 0x80) ascii = units;
        space->native_of[units] = start;
        if (c <= 0xFFFF) {
            space->units[units++] = UChar(c);
        } else {
            space->units[units++] = U16_LEAD(c);
            space->native_of[units] = start;
            space->units[units++] = U16_TRAIL(c);
        }
    }
    space->unit_of[size] = units;
    space->native_of[units] = size;
    ut->chunkContents = space->units;
    ut->chunkLength = units;
    ut->chunkNativeStart = int64_t(chunk.start);
    ut->chunkNativeLimit = int64_t(chunk.start) + size;
    ut->nativeIndexingLimit = ascii < 0 ? units : ascii;
    ut->chunkOffset = 0;
}

int64_t U_CALLCONV move_text_length(UText* ut) { return int64_t(move_text_rope(ut).size()); }

UBool U_CALLCONV move_text_access(UText* ut, int64_t index, UBool forward) {
    const auto len = int64_t(move_text_rope(ut).size());
    index = std::clamp<int64_t>(index, 0, len);
    const auto* space = static_cast<const MoveTextSpace*>(ut->pExtra);
    if (forward) {
        if (index >= len) {
            if (len > 0 && ut->chunkNativeLimit != len) move_text_load(ut, uint64_t(len - 1));
            ut->chunkOffset = ut->chunkLength;
            return false;
        }
        if (index < ut->chunkNativeStart || index >= ut->chunkNativeLimit) move_text_load(ut, uint64_t(index));
    } else {
        if (index <= 0) {
            if (len > 0 && ut->chunkNativeStart != 0) move_text_load(ut, 0);
            ut->chunkOffset = 0;
            return false;
        }
        if (index <= ut->chunkNativeStart || index > ut->chunkNativeLimit) move_text_load(ut, uint64_t(index - 1));
    }
    ut->chunkOffset = space->unit_of[index - ut->chunkNativeStart];
    return true;
}

int64_t U_CALLCONV move_text_to_native(const UText* ut) {
    const auto* space = static_cast<const MoveTextSpace*>(ut->pExtra);
    return ut->chunkNativeStart + space->native_of[ut->chunkOffset];
}

int32_t U_CALLCONV move_text_to_utf16(const UText* ut, int64_t index) {
    const auto* space = static_cast<const MoveTextSpace*>(ut->pExtra);
    return space->unit_of[std::clamp<int64_t>(index - ut->chunkNativeStart, 0, ut->chunkNativeLimit - ut->chunkNativeStart)];
}

int32_t U_CALLCONV move_text_extract(UText* ut, int64_t start, int64_t limit, UChar* dest, int32_t capacity,
                                     UErrorCode* status) {
    if (U_FAILURE(*status)) return 0;
    const std::string bytes = move_text_rope(ut).slice(uint64_t(std::max<int64_t>(start, 0)), uint64_t(std::max<int64_t>(limit, 0)));
    int32_t written = 0;
    u_strFromUTF8WithSub(dest, capacity, &written, bytes.data(), int32_t(bytes.size()), 0xFFFD, nullptr, status);
    return written;
}

UText* U_CALLCONV move_text_clone(UText* dest, const UText* src, UBool deep, UErrorCode* status);

void U_CALLCONV move_text_close(UText*) {}

const UTextFuncs MOVE_TEXT_FUNCS = {
    sizeof(UTextFuncs), 0, 0, 0, move_text_clone, move_text_length, move_text_access, move_text_extract, nullptr,
    nullptr, move_text_to_native, move_text_to_utf16, move_text_close, nullptr, nullptr, nullptr,
};

UText* move_text_open(UText* ut, const rope::Rope& r, UErrorCode* status) {
    ut = utext_setup(ut, int32_t(sizeof(MoveTextSpace)), status);
    if (U_FAILURE(*status)) return ut;
    ut->pFuncs = &MOVE_TEXT_FUNCS;
    ut->context = &r;
    ut->chunkContents = static_cast<MoveTextSpace*>(ut->pExtra)->units;
    ut->chunkLength = 0;
    ut->chunkOffset = 0;
    ut->chunkNativeStart = 0;
    ut->chunkNativeLimit = 0;
    ut->nativeIndexingLimit = 0;
    if (r.size() > 0) move_text_load(ut, 0);
    return ut;
}

// Break iterators take a shallow copy of the text they are given; the copy loads its own chunk.
UText* U_CALLCONV move_text_clone(UText* dest, const UText* src, UBool deep, UErrorCode* status) {
    if (deep) {
        *status = U_UNSUPPORTED_ERROR;
        return dest;
    }
    dest = move_text_open(dest, move_text_rope(src), status);
    if (U_FAILURE(*status)) return dest;
    const int64_t at = utext_getNativeIndex(src);
    move_text_access(dest, at, true);
    return dest;
}

// One character iterator per thread, pointed at each text in turn.
struct MoveBreaks {
    UBreakIterator* it = nullptr;
    MoveBreaks() {
        UErrorCode status = U_ZERO_ERROR;
        it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) it = nullptr;
    }
    ~MoveBreaks() {
        if (it) ubrk_close(it);
    }
};

// The grapheme boundary after (forward) or before `o` over the whole text; nothing when
// segmentation cannot say.
std::optional<uint64_t> move_boundary(const Buffer& b, uint64_t o, bool forward) {
    thread_local MoveBreaks breaks;
    if (!breaks.it) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UText* text = move_text_open(nullptr, b.rope(), &status);
    if (U_FAILURE(status)) {
        utext_close(text);
        return std::nullopt;
    }
    ubrk_setUText(breaks.it, text, &status);
    int32_t at = UBRK_DONE;
    if (U_SUCCESS(status)) at = forward ? ubrk_following(breaks.it, int32_t(o)) : ubrk_preceding(breaks.it, int32_t(o));
    utext_close(text);
    if (U_FAILURE(status) || at == UBRK_DONE) return std::nullopt;
    return uint64_t(at);
}

CharClass move_class_before(const Buffer& b, uint64_t o, std::u32string_view word_chars) {
    if (o == 0) return CharClass::End;
    return move_class_of(move_char_at(b, prev_grapheme(b, o)), word_chars);
}

// Whether a backward walk must stop at o: the text's start, or an LF before it.
bool move_at_line_start(const Buffer& b, uint64_t o) { return o == 0 || move_char_before(b, o).c == U'\n'; }

// The start of the run of class k that ends at o, not crossing a line start.
// A run reaching back past `floor` stops at its first character at or after it.
uint64_t move_run_start(const Buffer& b, uint64_t o, CharClass k, std::u32string_view word_chars,
                        uint64_t floor = 0) {
    while (!move_at_line_start(b, o)) {
        const uint64_t g = prev_grapheme(b, o);
        if (g < floor || move_class_of(move_char_at(b, g), word_chars) != k) break;
        o = g;
    }
    return o;
}

// The end of the run of class k that starts at o; a run reaching `ceiling` ends at the first
// character boundary there or after it.
uint64_t move_run_end(const Buffer& b, uint64_t o, CharClass k, std::u32string_view word_chars,
                      uint64_t ceiling = UINT64_MAX) {
    const uint64_t end = std::min(b.len(), ceiling);
    while (o < end && class_at(b, o, word_chars) == k) o = next_grapheme(b, o);
    return o;
}

bool move_only_underscores(const Buffer& b, uint64_t from, uint64_t to) {
    const std::string t = b.slice(from, to);
    return std::all_of(t.begin(), t.end(), [](char c) { return c == '_'; });
}

const language::Pair* move_pair_of(const Brackets& brackets, char32_t c) {
    for (const language::Pair& p : brackets) {
        if (p.open == c || p.close == c) return &p;
    }
    return nullptr;
}

}  // namespace

CharClass class_at(const Buffer& b, uint64_t offset, std::u32string_view word_chars) {
    return move_class_of(move_char_at(b, b.clip(offset)), word_chars);
}

// Two ASCII characters in a row always have a cluster boundary between them (the buffer holds no
// CR, and every character that joins an ASCII one, before or after it, is not ASCII): most steps in
// code are answered from the bytes around them.
uint64_t next_grapheme(const Buffer& b, uint64_t offset) {
    const uint64_t o = b.clip(offset);
    if (o >= b.len()) return b.len();
    if (b.rope().byte_at(o) < 0x80 && (o + 1 == b.len() || b.rope().byte_at(o + 1) < 0x80)) return o + 1;
    if (const auto at = move_boundary(b, o, true); at && *at > o) return *at;
    return o + move_char_at(b, o).len;
}

uint64_t prev_grapheme(const Buffer& b, uint64_t offset) {
    const uint64_t o = b.clip(offset);
    if (o == 0) return 0;
    const rope::Rope& r = b.rope();
    if (r.byte_at(o - 1) < 0x80 && (o == b.len() || r.byte_at(o) < 0x80) && (o == 1 || r.byte_at(o - 2) < 0x80)) {
        return o - 1;
    }
    if (const auto at = move_boundary(b, o, false); at && *at < o) return *at;
    return o - move_char_before(b, o).len;
}

bool is_blank_line(const Buffer& b, uint64_t line) {
    const uint64_t s = b.line_start(line);
    const uint64_t e = b.line_end(line);
    for (uint64_t o = s; o < e;) {
        const MoveChar m = move_char_at(b, o);
        if (!u_hasBinaryProperty(UChar32(m.c), UCHAR_WHITE_SPACE)) return false;
        o += m.len;
    }
    return true;
}

std::pair<uint64_t, uint64_t> word_range(const Buffer& b, uint64_t offset, std::u32string_view word_chars) {
    const uint64_t o = b.clip(offset);
    const CharClass c = class_at(b, o, word_chars);
    const CharClass p = move_at_line_start(b, o) ? CharClass::End : move_class_before(b, o, word_chars);
    CharClass k = c;
    if (move_word_like(c)) {
        k = c;
    } else if (move_word_like(p)) {
        k = p;
    } else if (c == CharClass::End) {
        if (p == CharClass::End) return {o, o};
        k = p;
    }
    // A word of megabytes is taken only as far as WORD_SCAN on either side: a double click or a
    // hover in it answers at once.
    const uint64_t floor = o > WORD_SCAN ? o - WORD_SCAN : 0;
    return {move_run_start(b, o, k, word_chars, floor), move_run_end(b, o, k, word_chars, o + WORD_SCAN)};
}

uint64_t next_word_end(const Buffer& b, uint64_t offset, std::u32string_view word_chars) {
    uint64_t a = b.clip(offset);
    uint64_t line = b.line_of(a);
    if (a >= b.line_end(line)) {
        if (line + 1 >= b.line_count()) return b.len();
        ++line;
        a = b.line_start(line);
    }
    while (class_at(b, a, word_chars) == CharClass::Blank) a = next_grapheme(b, a);
    if (class_at(b, a, word_chars) == CharClass::End) return b.line_end(line);
    const CharClass k = class_at(b, a, word_chars);
    uint64_t f = move_run_end(b, a, k, word_chars);
    const bool single = f == next_grapheme(b, a) &&
                        (move_at_line_start(b, a) || move_class_before(b, a, word_chars) != k);
    if (single && k == CharClass::Punctuation && move_word_like(class_at(b, f, word_chars))) {
        f = move_run_end(b, f, class_at(b, f, word_chars), word_chars);
    }
    return f;
}

uint64_t prev_word_start(const Buffer& b, uint64_t offset, std::u32string_view word_chars) {
    uint64_t a = b.clip(offset);
    uint64_t line = b.line_of(a);
    if (a == b.line_start(line)) {
        if (line == 0) return 0;
        --line;
        a = b.line_end(line);
    }
    const uint64_t s = b.line_start(line);
    while (!move_at_line_start(b, a) && move_class_before(b, a, word_chars) == CharClass::Blank) a = prev_grapheme(b, a);
    if (move_at_line_start(b, a)) return s;
    const CharClass k = move_class_before(b, a, word_chars);
    uint64_t r = move_run_start(b, a, k, word_chars);
    if (k == CharClass::Punctuation && r == prev_grapheme(b, a) && move_word_like(class_at(b, a, word_chars))) {
        while (!move_at_line_start(b, r) && move_class_before(b, r, word_chars) == CharClass::Blank) {
            r = prev_grapheme(b, r);
        }
        if (move_at_line_start(b, r)) return s;
        r = move_run_start(b, r, move_class_before(b, r, word_chars), word_chars);
    }
    return r;
}

std::vector<uint64_t> subword_boundaries(std::string_view word) {
    std::vector<char32_t> cs;
    std::vector<uint64_t> at;
    for (int32_t i = 0; i < int32_t(word.size());) {
        at.push_back(uint64_t(i));
        UChar32 c = 0;
        U8_NEXT(word.data(), i, int32_t(word.size()), c);
        cs.push_back(c < 0 ? U'\uFFFD' : char32_t(c));
    }
    const auto lower = [](char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_LOWERCASE) != 0; };
    const auto upper = [](char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_UPPERCASE) != 0; };
    std::vector<uint64_t> out;
    for (size_t k = 1; k < cs.size(); ++k) {
        const char32_t p = cs[k - 1];
        const char32_t c = cs[k];
        const bool underscore = (p == U'_') != (c == U'_');
        const bool camel = (lower(p) || (p >= U'0' && p <= U'9')) && upper(c);
        const bool acronym = upper(p) && upper(c) && k + 1 < cs.size() && lower(cs[k + 1]);
        if (underscore || camel || acronym) out.push_back(at[k]);
    }
    return out;
}

uint64_t next_subword_end(const Buffer& b, uint64_t offset, std::u32string_view word_chars) {
    const uint64_t o = b.clip(offset);
    uint64_t c = o;
    if (class_at(b, c, word_chars) == CharClass::Blank) c = move_run_end(b, c, CharClass::Blank, word_chars);
    if (class_at(b, c, word_chars) != CharClass::Word) return next_word_end(b, o, word_chars);
    const uint64_t ws = move_run_start(b, c, CharClass::Word, word_chars);
    const uint64_t we = move_run_end(b, c, CharClass::Word, word_chars);
    std::vector<uint64_t> candidates;
    for (const uint64_t k : subword_boundaries(b.slice(ws, we))) candidates.push_back(ws + k);
    candidates.push_back(we);
    for (const uint64_t t : candidates) {
        if (t <= c) continue;
        if (!move_only_underscores(b, c, t)) return t;
        c = t;
    }
    return we;
}

uint64_t prev_subword_start(const Buffer& b, uint64_t offset, std::u32string_view word_chars) {
    const uint64_t o = b.clip(offset);
    if (o == 0) return 0;
    uint64_t f = o;
    if (!move_at_line_start(b, f) && move_class_before(b, f, word_chars) == CharClass::Blank) {
        f = move_run_start(b, f, CharClass::Blank, word_chars);
        if (f == 0) return prev_word_start(b, o, word_chars);
    }
    if (move_at_line_start(b, f) || move_class_before(b, f, word_chars) != CharClass::Word) {
        return prev_word_start(b, o, word_chars);
    }
    const uint64_t ws = move_run_start(b, f, CharClass::Word, word_chars);
    const uint64_t we = move_run_end(b, f, CharClass::Word, word_chars);
    std::vector<uint64_t> candidates;
    for (const uint64_t k : subword_boundaries(b.slice(ws, we))) candidates.push_back(ws + k);
    std::reverse(candidates.begin(), candidates.end());
    candidates.push_back(ws);
    for (const uint64_t t : candidates) {
        if (t >= f) continue;
        if (!move_only_underscores(b, t, f)) return t;
        f = t;
    }
    return ws;
}

uint64_t next_paragraph(const Buffer& b, uint64_t offset) {
    const uint64_t line = b.line_of(b.clip(offset));
    const uint64_t count = b.line_count();
    uint64_t i = line + 1;
    if (is_blank_line(b, line)) {
        while (i < count && is_blank_line(b, i)) ++i;
        if (i >= count) return b.len();
    }
    for (; i < count; ++i) {
        if (is_blank_line(b, i)) return b.line_start(i);
    }
    return b.len();
}

uint64_t prev_paragraph(const Buffer& b, uint64_t offset) {
    uint64_t l = b.line_of(b.clip(offset));
    if (l > 0 && is_blank_line(b, l)) {
        while (l > 0 && is_blank_line(b, l - 1)) --l;
    }
    while (l > 0) {
        --l;
        if (is_blank_line(b, l)) return b.line_start(l);
    }
    return 0;
}

uint64_t first_non_blank(const Buffer& b, uint64_t line) {
    const uint64_t s = b.line_start(line);
    const uint64_t e = b.line_end(line);
    uint64_t o = s;
    while (o < e) {
        const MoveChar m = move_char_at(b, o);
        if (m.c == U'\n' || !u_hasBinaryProperty(UChar32(m.c), UCHAR_WHITE_SPACE)) break;
        o += m.len;
    }
    return std::min(o, e);
}

std::pair<uint64_t, uint64_t> lines_range(const Buffer& b, uint64_t first, uint64_t last) {
    const uint64_t l = std::min(last, b.line_count() - 1);
    const uint64_t f = std::min(first, l);
    if (l + 1 < b.line_count()) return {b.line_start(f), b.line_start(l + 1)};
    return {f > 0 ? b.line_start(f) - 1 : 0, b.len()};
}

std::optional<uint64_t> find_close(const Buffer& b, uint64_t offset, char32_t open, char32_t close) {
    uint64_t o = b.clip(offset);
    int64_t depth = 0;
    for (uint64_t seen = 0; seen < BRACKET_SCAN && o < b.len(); ++seen) {
        const MoveChar m = move_char_at(b, o);
        if (m.c == close) {
            if (depth == 0) return o;
            --depth;
        } else if (m.c == open) {
            ++depth;
        }
        o += m.len;
    }
    return std::nullopt;
}

std::optional<std::pair<uint64_t, uint64_t>> matching_bracket(const Buffer& b, uint64_t offset, const Brackets& brackets) {
    const uint64_t o = b.clip(offset);
    uint64_t at = o;
    MoveChar m = move_char_at(b, o);
    const language::Pair* pair = m.none() ? nullptr : move_pair_of(brackets, m.c);
    if (!pair) {
        m = move_char_before(b, o);
        if (m.none()) return std::nullopt;
        at = o - m.len;
        pair = move_pair_of(brackets, m.c);
        if (!pair) return std::nullopt;
    }
    if (m.c == pair->open) {
        const auto close = find_close(b, at + m.len, pair->open, pair->close);
        if (!close) return std::nullopt;
        return std::make_pair(at, *close);
    }
    // A close bracket: walk back for its open one.
    uint64_t p = at;
    int64_t depth = 0;
    for (uint64_t seen = 0; seen < BRACKET_SCAN && p > 0; ++seen) {
        const MoveChar before = move_char_before(b, p);
        p -= before.len;
        if (before.c == pair->open) {
            if (depth == 0) return std::make_pair(p, at);
            --depth;
        } else if (before.c == pair->close) {
            ++depth;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<uint64_t, uint64_t>> enclosing_brackets(const Buffer& b, uint64_t start, uint64_t end,
                                                                const Brackets& brackets) {
    const uint64_t s = std::min(b.clip(start), b.clip(end));
    const uint64_t e = std::max(b.clip(start), b.clip(end));
    std::vector<int64_t> depth(brackets.size(), 0);
    uint64_t p = s;
    for (uint64_t seen = 0; seen < BRACKET_SCAN && p > 0; ++seen) {
        const MoveChar m = move_char_before(b, p);
        p -= m.len;
        const language::Pair* pair = move_pair_of(brackets, m.c);
        if (!pair) continue;
        int64_t& d = depth[size_t(pair - brackets.data())];
        if (m.c == pair->close) {
            ++d;
        } else if (d > 0) {
            --d;
        } else {
            const auto close = find_close(b, p + m.len, pair->open, pair->close);
            if (close && *close >= e) return std::make_pair(p, *close);
        }
    }
    return std::nullopt;
}

}  // namespace kiv_base::editor::movement
