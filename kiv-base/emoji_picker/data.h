#pragma once
// The emoji catalogue: every emoji the picker can offer, read once per process from the built-in
// table (see make_catalog.py) into rows that the search index, the browse sections and the entries
// handed to scripts all name by their row number.
//
// The table is UTF-8 text, one emoji per line; a line feed ends a line (a carriage return before it
// belongs to the ending), empty lines and lines beginning with "# " are skipped. A row is
// tab-separated: the emoji, its group number (0 to 9 but not 2, an optional "+"), the version that
// introduced it, its light-skin-tone form (empty when it takes no tone), its English name, then one
// field per keyword. Fields are taken as written; only the version is trimmed.

#include "kiv-core/element/shared_string.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv_base::emoji_picker {

using kiv_core::element::SharedString;

// The picker's groups, numbered in the order they are listed and indexed. "recent" holds the
// emoji the picker's owner lists as recently used; no catalogue row belongs to it.
enum class EmojiGroupId : uint8_t {
    Recent = 0,
    SmileysEmotion,
    PeopleBody,
    AnimalsNature,
    FoodDrink,
    TravelPlaces,
    Activities,
    Objects,
    Symbols,
    Flags,
};

inline constexpr size_t GROUP_COUNT = 10;

// "recent", "smileysEmotion", ... as scripts write them.
std::string_view script_name(EmojiGroupId group);
// `Recent`, `SmileysEmotion`, ... as log messages print them.
std::string_view log_name(EmojiGroupId group);

namespace data {

// An emoji version: ordered by the major number, then the minor one (0.6 < 1 < 12 < 12.1 < 13).
struct Version {
    uint16_t major = 0;
    uint16_t minor = 0;

    // "15" is 15.0, "12.1" (white space around allowed) is 12.1; each part is decimal digits with
    // an optional leading "+", at most 65,535; anything else is none.
    static std::optional<Version> parse(std::string_view text);
    // "12.1", and "13" for 13.0.
    std::string text() const;
    auto operator<=>(const Version&) const = default;
};

// One catalogue row.
struct Emoji {
    // As in the table, variation selectors included.
    SharedString emoji;
    // The English short name as written.
    SharedString name;
    // The emoji with U+1F3FB at each place that takes a skin tone; empty when it takes none.
    std::string light_tone;
    std::vector<SharedString> keywords;
    Version version;
    EmojiGroupId group = EmojiGroupId::SmileysEmotion;
};

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept;
};

struct Catalog {
    std::vector<Emoji> rows;
    // The bare form of each row's emoji to its row number.
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> lookup;

    // Reads a whole table; lines it cannot read are logged and skipped.
    static Catalog parse(std::string_view text);
    // One line that is neither empty nor a comment; none when it cannot be read.
    static std::optional<Emoji> line(std::string_view line);
    // The row of an emoji given as text: its bare form, else that form without skin-tone modifiers.
    std::optional<uint32_t> find(std::string_view emoji) const;
};

// The text without U+FE0E and U+FE0F.
std::string bare(std::string_view text);

// The one catalogue of the process, parsed from the built-in table on the first call.
const Catalog& catalog();

// The built-in table as embedded.
std::string_view built_in_table();

}  // namespace data

}  // namespace kiv_base::emoji_picker
