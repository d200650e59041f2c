#pragma once
// What the emoji picker shows: the search index built once per annotations value (each row's
// lowercased name, annotation label and keywords, one line each), the ranking of a row against a
// search text, the matches of a search (narrowed from the previous search while the text only
// grows), the browse sections, and the grid made from either.

#include "kiv-base/emoji_picker/data.h"
#include "kiv-base/emoji_picker/grid.h"
#include "kiv-base/emoji_picker/values.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_base::emoji_picker {

struct Annotated {
    SharedString label;
    std::vector<SharedString> keywords;
};

struct Index {
    // Per catalogue row: the lowercased name, then a line feed and the annotation's label when the
    // row is annotated, then a line feed before each keyword (the catalogue's, then the annotation's).
    std::vector<std::string> texts;
    // Per catalogue row: the bytes of the name and label part at the start of its text.
    std::vector<uint32_t> name_ends;
    // The annotations by catalogue row; a later annotation of a row replaces an earlier one.
    std::unordered_map<uint32_t, Annotated> annotations;

    Index(const data::Catalog& catalog, std::span<const EmojiAnnotation> annotations);

    // 0: the text starts a word of the name or label; 1: it starts a keyword's word; 2: it stands
    // inside a word; none: it does not occur. `query` is not empty.
    std::optional<uint8_t> rank(uint32_t row, std::string_view query) const;
    const Annotated* annotation(uint32_t row) const;
};

// The index memo's value: equal only to itself, so every rebuild counts as a change.
struct Indexed {
    std::shared_ptr<const Index> index;
    bool operator==(const Indexed& o) const { return index == o.index; }
};

// The rows among `candidates` (all rows when none) that match `query`, by rank then row number.
std::vector<uint32_t> matching(const Index& index, std::string_view query,
                               std::optional<std::span<const uint32_t>> candidates = std::nullopt);

// The last search, kept so the next one can rank only its matches.
struct Narrow {
    std::string searched;
    std::vector<uint32_t> matches;
    std::shared_ptr<const Index> index;
};

// The search text: white space trimmed at both ends, then lowercased.
std::string normalise_search(std::string_view text);

// Every group, in their order: what an absent `groups` prop offers.
std::vector<EmojiGroupId> all_groups();

// The browse sections, one per listed group: "recent" from `recent` (each catalogue emoji once, at
// its first mention), any other group its catalogue rows, all at or below `limit`.
std::vector<grid::Section> sections(const data::Catalog& catalog, std::span<const EmojiGroupId> groups,
                                    std::span<const SharedString> recent, const EmojiGroupLabels& labels,
                                    bool group_renderer, std::optional<data::Version> limit);

// The shown memo's value: equal when it is the same grid or an equal one.
struct Shown {
    std::shared_ptr<const grid::Grid> grid;
    bool operator==(const Shown& o) const { return grid == o.grid || (grid && o.grid && *grid == *o.grid); }
};

// Everything the grid is made from.
struct ShownInputs {
    std::shared_ptr<const Index> index;
    uint32_t columns = 8;
    std::optional<data::Version> limit;
    std::optional<std::span<const EmojiGroupId>> groups;
    // The normalised search text; empty browses.
    std::string_view search;
    std::span<const SharedString> recent;
    const EmojiGroupLabels* labels = nullptr;
    bool group_renderer = false;
};

// The grid for `in`: the ranked matches of the search in one section without header (narrowed
// from `narrow` when it was made on the same index for a text contained in this one; `narrow` then
// holds this search), or the browse sections (`narrow` cleared).
grid::Grid make_shown(const data::Catalog& catalog, const ShownInputs& in, std::optional<Narrow>& narrow);

// The version limit of the `emojiVersion` prop: none without text; a text that is no version is
// logged and limits nothing.
std::optional<data::Version> version_limit(const std::optional<SharedString>& text);

}  // namespace kiv_base::emoji_picker
