#pragma once
// The token diff both the line model and the inline marks run: tokens interned to numbers (XXH3,
// then byte equality), a change mark per token on each side, found by the histogram diff or by
// linear-space Myers, then compacted so each ambiguous run of changes sits in one chosen place.
//
// Both searches are bounded. Each Myers search stops at a cost limit (256, growing as the square
// root of the range) and splits at the furthest point it reached, so the script stays valid and the
// work stays O((N + M) x limit). The histogram recursion has a work budget; the regions left when it
// runs out go to Myers.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kiv_base::diff::model {

// Equal texts get equal numbers, starting at 0, in order of first appearance.
class TokenTable {
public:
    uint32_t intern(std::string_view text);
    size_t size() const { return m_texts.size(); }

private:
    void grow();
    std::vector<std::string_view> m_texts;
    std::vector<uint64_t> m_hashes;
    // Open addressing: id + 1, 0 for a free slot.
    std::vector<uint32_t> m_slots;
};

// A change script as marks: `old_changed[i]` when old token i is removed, `new_changed[j]` when new
// token j is added. Outside the marks the unmarked tokens correspond one to one in order.
struct Marks {
    std::vector<uint8_t> old_changed;
    std::vector<uint8_t> new_changed;
};

// One run of changes: removed old tokens [old_begin, old_end), added new tokens [new_begin, new_end).
struct TokenHunk {
    uint32_t old_begin = 0;
    uint32_t old_end = 0;
    uint32_t new_begin = 0;
    uint32_t new_end = 0;
    bool operator==(const TokenHunk&) const = default;
};

// Marks by Myers over all of both sequences.
Marks myers_marks(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
// Marks by the histogram diff (Myers for the regions it leaves).
Marks histogram_marks(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

// The line texts the indent heuristic measures, one per token of that side: the lines of `text`
// at `starts`, each with its terminator, read where they are.
struct IndentLines {
    std::string_view text;
    const std::vector<size_t>* starts = nullptr;

    size_t size() const { return starts ? starts->size() : 0; }
    std::string_view operator[](size_t i) const {
        const size_t end = i + 1 < starts->size() ? (*starts)[i + 1] : text.size();
        return text.substr((*starts)[i], end - (*starts)[i]);
    }
};

// Slides each run of changes of one side up as far as it goes and then down, keeping it beside a
// change on the other side when one can be reached; otherwise (with `lines`) the place the
// indentation of the surrounding lines prefers, else the lowest place.
void compact(const std::vector<uint32_t>& ids, std::vector<uint8_t>& changed,
             std::vector<uint8_t>& other_changed, const IndentLines* lines);

// The runs of the marks, in order.
std::vector<TokenHunk> hunks_of(const Marks& marks);

}  // namespace kiv_base::diff::model
