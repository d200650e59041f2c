#pragma once
// Locale data for number and date formatting: small per-language records instead of a locale
// database. English is built in; an application adds languages at run time in the same JSON shape
// (a "numbers" and a "dates" section, with per-region partial overrides under "regions").

#include "kiv-core/platform/locale.h"

#include "kiv-core/element/json.h"
#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_js::web::format::locale {

using Json = kiv_core::element::Json;

// A suffix of the compact notation: the power of ten it stands for and its text.
struct CompactSuffix {
    uint8_t power = 0;
    std::string suffix;
    bool operator==(const CompactSuffix&) const = default;
};

struct Numbers {
    std::string decimal;
    std::string group;
    // Under locale-driven grouping an integer part is grouped only with at least this + 3 digits.
    uint8_t minGrouping = 1;
    // One group of three next to the decimal separator, then groups of two.
    bool indian = false;
    std::string minus;
    std::string percent;
    bool currencyBefore = true;
    std::string currencySpace;
    std::vector<CompactSuffix> compactShort;
    std::vector<CompactSuffix> compactLong;
};

enum class Field : uint8_t { Year, Month, Day };

// Day, month and year in written order, each with the literal that follows it.
using Pattern = std::vector<std::pair<Field, std::string>>;

struct Names {
    std::array<std::string, 12> months;
    std::array<std::string, 12> monthsShort;
    std::array<std::string, 7> weekdays;
    std::array<std::string, 7> weekdaysShort;
};

struct Dates {
    bool hour12 = false;
    bool padHour24 = true;
    std::string am;
    std::string pm;
    bool periodFirst = false;
    std::string periodSpace;
    std::string hourSuffix;
    Pattern numeric;
    bool shortYear2digit = false;
    std::optional<Pattern> text;
    std::optional<Pattern> textLong;
    bool weekdayFirst = true;
    std::string weekdaySep;
    std::string dateTimeSep;
    std::optional<Names> names;
    bool cjk = false;
};

// A resolved locale: its records, shared by every format made from it, and the chosen tag.
struct Locale {
    std::shared_ptr<const Numbers> numbers;
    std::shared_ptr<const Dates> dates;
    kiv_core::platform::Locale tag;
};

// The built-in English data, parsed once per process.
const Json& english();
// The English month and weekday names, read once per process.
const Names& english_names();

// The records of one language for a region (or "" for a tag without one): the region's overrides
// merged member by member over the base sections. The error names the member that does not read.
tl::expected<std::pair<Numbers, Dates>, std::string> read(const Json& data, std::string_view region);

// The language data a script VM knows beyond English, and the locales resolved from it.
class Languages {
public:
    // Resolved locales kept at most; the records they share stay with the formats made from them.
    static constexpr size_t MAX_CACHED_LOCALES = 256;

    // Whether the tag's language has data: English always, others once added.
    bool supported(std::string_view tag) const;
    // Stores each language's data under its lower-cased name when every region of it reads; English
    // can be neither replaced nor extended. Rejected entries are logged.
    void add(const std::vector<std::pair<std::string, Json>>& languages);
    // The first requested tag whose language has data, else the default, else "en-US", with its
    // records (cached per chosen tag).
    Locale resolve(const std::vector<std::string>& requested, std::string_view fallback);

private:
    std::map<std::string, Json, std::less<>> m_data;
    std::map<std::string, Locale, std::less<>> m_cache;
};

}  // namespace kiv_js::web::format::locale
