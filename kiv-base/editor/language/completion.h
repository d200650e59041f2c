#pragma once
// The completion model: the records exchanged with the application (items, kinds, triggers) and
// the pure functions the controller runs over them: where a query starts, whether a completion
// still applies at the caret, the fuzzy match of a query against one candidate, and the filtering
// and ranking of a list of items.

#include "kiv-base/editor/data.h"

#include "kiv-core/element/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::editor::state {
class State;
}

namespace kiv_base::editor::completion {

using kiv_core::element::SharedString;

// Only the first this many characters of a candidate are matched.
inline constexpr size_t MATCHED_CHARS = 256;
// At most this many items of one answer are taken; the rest are dropped (and logged).
inline constexpr size_t MAX_ITEMS = 100000;

enum class EditorCompletionKind : uint8_t {
    Text, Method, Function, Constructor, Field, Variable, Class, Interface, Module, Property, Unit, Value, Enum,
    Keyword, Snippet, Color, File, Reference, Folder, EnumMember, Constant, Struct, Event, Operator, TypeParameter,
};
inline constexpr size_t KIND_COUNT = 25;
std::string_view kind_name(EditorCompletionKind kind);

enum class EditorCompletionTrigger : uint8_t { Typing = 0, Character = 1, Invoked = 2 };
std::string_view trigger_name(EditorCompletionTrigger trigger);

struct EditorCompletionItem {
    SharedString label;
    std::optional<EditorCompletionKind> kind;
    std::optional<SharedString> detail;
    std::optional<SharedString> documentation;
    std::optional<SharedString> insert_text;
    std::optional<SharedString> filter_text;
    std::optional<SharedString> sort_text;
    std::optional<data::EditorRange> range;
    bool operator==(const EditorCompletionItem&) const = default;
};

// One candidate's match of a query.
struct Match {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;  // byte ranges of the matched characters
    uint64_t first = 0;                                 // character index where the match starts
    uint64_t gaps = 0;
    uint64_t case_misses = 0;
    bool operator==(const Match&) const = default;
};

// One item that matches the query, in display order.
struct Hit {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    size_t index = 0;
    bool operator==(const Hit&) const = default;
};

std::optional<Match> fuzzy(std::string_view text, std::string_view query);
std::vector<Hit> filter(const std::vector<EditorCompletionItem>& items, std::string_view query);
// The same over only the items at `among` (in any order; all when null): as a query grows by
// characters, the hits of the longer query are among those of the shorter one. `ranks`, when given,
// is `sort_ranks` of the items, made once for an answer instead of at every refinement.
std::vector<Hit> filter_among(const std::vector<EditorCompletionItem>& items, std::string_view query,
                              const std::vector<size_t>* among, const std::vector<uint32_t>* ranks);
// The hits `filter_among` finds over the items of the `previous` hits (all when null), in the same
// order but without their ranges, which the popup finds for the rows it shows (`hit_ranges`); and
// whether any hit has a kind.
struct Refined {
    std::vector<Hit> hits;
    bool has_kinds = false;
};
// What refining reads of each item, made once for an answer and packed in the items' order: the
// start of its filter text as far as a match looks (`MATCHED_CHARS` characters, so at most 1 KiB
// of it), whether that start is plain ASCII, and whether the item has a kind. Refining then reads
// one buffer from end to end instead of every item's own strings.
struct FilterTexts {
    std::string bytes;
    std::vector<uint32_t> ends;  // item i's text ends at ends[i] and starts where item i - 1's ends
    std::vector<uint8_t> flags;  // FILTER_ASCII, FILTER_KIND
    std::string_view text(size_t i) const {
        const uint32_t from = i ? ends[i - 1] : 0;
        return std::string_view(bytes).substr(from, ends[i] - from);
    }
};
inline constexpr uint8_t FILTER_ASCII = 1;
inline constexpr uint8_t FILTER_KIND = 2;
FilterTexts filter_texts(const std::vector<EditorCompletionItem>& items);
// `texts`, when given, is `filter_texts` of the items.
Refined refine(const std::vector<EditorCompletionItem>& items, std::string_view query, const std::vector<Hit>* previous,
               const std::vector<uint32_t>* ranks, const FilterTexts* texts = nullptr);
// The ranges a hit of `query` on the item shows on its label: a hit's `ranges` from `filter`.
std::vector<std::pair<uint64_t, uint64_t>> hit_ranges(const EditorCompletionItem& item, std::string_view query);
// Each item's place in the order of the sort texts (case-folded, then as given, then by index).
std::vector<uint32_t> sort_ranks(const std::vector<EditorCompletionItem>& items);
// The query start for a caret: back over word characters, never across the line start.
uint64_t word_start(const state::State& st, uint64_t offset);
// Whether a completion begun at `start` still applies at the primary caret.
bool holds(const state::State& st, uint64_t start);

}  // namespace kiv_base::editor::completion

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::editor::completion::EditorCompletionKind> {
    static Decoded<kiv_base::editor::completion::EditorCompletionKind> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::editor::completion::EditorCompletionItem> {
    static Decoded<kiv_base::editor::completion::EditorCompletionItem> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
