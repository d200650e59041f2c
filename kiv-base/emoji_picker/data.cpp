#include "kiv-base/emoji_picker/data.h"

#include "kiv-core/log/log.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <xxhash.h>

#include <charconv>

namespace kiv_base::emoji_picker {

namespace {

constexpr std::string_view GROUP_SCRIPT_NAMES[GROUP_COUNT] = {
    "recent", "smileysEmotion", "peopleBody", "animalsNature", "foodDrink",
    "travelPlaces", "activities", "objects", "symbols", "flags",
};
constexpr std::string_view GROUP_LOG_NAMES[GROUP_COUNT] = {
    "Recent", "SmileysEmotion", "PeopleBody", "AnimalsNature", "FoodDrink",
    "TravelPlaces", "Activities", "Objects", "Symbols", "Flags",
};

}  // namespace

std::string_view script_name(EmojiGroupId group) { return GROUP_SCRIPT_NAMES[size_t(group) % GROUP_COUNT]; }
std::string_view log_name(EmojiGroupId group) { return GROUP_LOG_NAMES[size_t(group) % GROUP_COUNT]; }

namespace data {

namespace {

constexpr std::string_view CATALOG_TARGET = "kiv_base::emoji_picker::data";

// Decimal digits with one optional leading "+", at most 65,535.
std::optional<uint16_t> catalog_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    uint16_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The text without Unicode white space at either end.
std::string_view catalog_trim(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = int32_t(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t before = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, before, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = before;
    }
    return text.substr(size_t(start), size_t(end - start));
}

// The table's group numbers: emojibase's, whose group 2 (skin-tone and hair components) the picker
// does not offer.
std::optional<EmojiGroupId> table_group(std::string_view field) {
    const auto n = catalog_number(field);
    if (!n || *n > 9 || *n == 2) return std::nullopt;
    return *n < 2 ? EmojiGroupId(*n + 1) : EmojiGroupId(*n);
}

constexpr char32_t FIRST_TONE = 0x1F3FB;
constexpr char32_t LAST_TONE = 0x1F3FF;

// The text without the code points for which `drop` holds; malformed bytes are kept as they are.
template <class Drop>
std::string without(std::string_view text, Drop drop) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = int32_t(text.size());
    int32_t at = 0;
    while (at < length) {
        const int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c >= 0 && drop(char32_t(c))) continue;
        out.append(text.substr(size_t(start), size_t(at - start)));
    }
    return out;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
    text = catalog_trim(text);
    const size_t point = text.find('.');
    const std::string_view major_text = text.substr(0, point);
    const auto major = catalog_number(major_text);
    if (!major) return std::nullopt;
    if (point == std::string_view::npos) return Version{*major, 0};
    const auto minor = catalog_number(text.substr(point + 1));
    if (!minor) return std::nullopt;
    return Version{*major, *minor};
}

std::string Version::text() const {
    std::string out = std::to_string(major);
    if (minor != 0) out += "." + std::to_string(minor);
    return out;
}

size_t TextHash::operator()(std::string_view text) const noexcept { return size_t(XXH3_64bits(text.data(), text.size())); }

std::string bare(std::string_view text) {
    return without(text, [](char32_t c) { return c == 0xFE0E || c == 0xFE0F; });
}

std::optional<Emoji> Catalog::line(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (fields.size() < 5) return std::nullopt;
    const auto group = table_group(fields[1]);
    if (!group) return std::nullopt;
    const auto version = Version::parse(fields[2]);
    if (!version) return std::nullopt;
    Emoji row;
    row.emoji = SharedString(fields[0]);
    row.group = *group;
    row.version = *version;
    row.light_tone = std::string(fields[3]);
    row.name = SharedString(fields[4]);
    row.keywords.reserve(fields.size() - 5);
    for (size_t i = 5; i < fields.size(); ++i) row.keywords.emplace_back(fields[i]);
    return row;
}

Catalog Catalog::parse(std::string_view text) {
    Catalog catalog;
    catalog.rows.reserve(2048);
    size_t at = 0;
    while (at < text.size()) {
        const size_t feed = text.find('\n', at);
        std::string_view line = text.substr(at, feed == std::string_view::npos ? std::string_view::npos : feed - at);
        at = feed == std::string_view::npos ? text.size() : feed + 1;
        if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.starts_with("# ")) continue;
        if (auto row = Catalog::line(line))
            catalog.rows.push_back(std::move(*row));
        else
            kiv_core::log::warn(CATALOG_TARGET, "EmojiPicker: an emoji line it cannot read: {:?}", line);
    }
    catalog.lookup.reserve(catalog.rows.size());
    for (uint32_t r = 0; r < catalog.rows.size(); ++r) catalog.lookup.insert_or_assign(bare(catalog.rows[r].emoji.view()), r);
    catalog.rows.shrink_to_fit();
    return catalog;
}

std::optional<uint32_t> Catalog::find(std::string_view emoji) const {
    const std::string plain = bare(emoji);
    if (const auto found = lookup.find(std::string_view(plain)); found != lookup.end()) return found->second;
    const std::string untoned = without(plain, [](char32_t c) { return c >= FIRST_TONE && c <= LAST_TONE; });
    if (untoned.size() == plain.size()) return std::nullopt;
    if (const auto found = lookup.find(std::string_view(untoned)); found != lookup.end()) return found->second;
    return std::nullopt;
}

const Catalog& catalog() {
    static const Catalog CATALOG = Catalog::parse(built_in_table());
    return CATALOG;
}

}  // namespace data

}  // namespace kiv_base::emoji_picker
