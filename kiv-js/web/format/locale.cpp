#include "kiv-js/web/format/locale.h"

#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_js::web::format::locale {

namespace {

// The built-in English data. English without a region, and the United States and the Philippines,
// write dates month first on a 12-hour clock; Canada writes numeric dates year first; every other
// English region takes the base: day first, 24-hour clock.
constexpr std::string_view ENGLISH_TEXT = R"({
  "numbers": {
    "decimal": ".", "group": ",", "minGrouping": 1, "indian": false, "minus": "-", "percent": "%",
    "currencyBefore": true, "currencySpace": "",
    "compactShort": [[3, "K"], [6, "M"], [9, "B"], [12, "T"]],
    "compactLong": [[3, " thousand"], [6, " million"], [9, " billion"], [12, " trillion"]]
  },
  "dates": {
    "hour12": false, "padHour24": true, "am": "AM", "pm": "PM", "periodFirst": false,
    "periodSpace": " ", "hourSuffix": "",
    "numeric": [["day", "/"], ["month", "/"], ["year", ""]],
    "shortYear2digit": false,
    "text": [["day", " "], ["month", " "], ["year", ""]],
    "textLong": null,
    "weekdayFirst": true, "weekdaySep": ", ", "dateTimeSep": ", ", "cjk": false,
    "names": {
      "months": ["January", "February", "March", "April", "May", "June", "July", "August",
                 "September", "October", "November", "December"],
      "monthsShort": ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"],
      "weekdays": ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"],
      "weekdaysShort": ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"]
    }
  },
  "regions": {
    "": {"dates": {"hour12": true, "numeric": [["month", "/"], ["day", "/"], ["year", ""]],
                   "shortYear2digit": true, "text": [["month", " "], ["day", ", "], ["year", ""]]}},
    "US": {"dates": {"hour12": true, "numeric": [["month", "/"], ["day", "/"], ["year", ""]],
                     "shortYear2digit": true, "text": [["month", " "], ["day", ", "], ["year", ""]]}},
    "PH": {"dates": {"hour12": true, "numeric": [["month", "/"], ["day", "/"], ["year", ""]],
                     "shortYear2digit": true, "text": [["month", " "], ["day", ", "], ["year", ""]]}},
    "CA": {"dates": {"hour12": true, "numeric": [["year", "-"], ["month", "-"], ["day", ""]],
                     "text": [["month", " "], ["day", ", "], ["year", ""]]}},
    "AU": {"dates": {"hour12": true}},
    "NZ": {"dates": {"hour12": true}},
    "IN": {"numbers": {"indian": true}, "dates": {"hour12": true}},
    "ZA": {"numbers": {"group": "\u00a0", "decimal": ","}}
  }
}
)";

using Failure = tl::unexpected<std::string>;

// Reads the members of one JSON object, naming the member in every error.
class Members {
public:
    Members(const Json& object, std::string_view where) : m_object(object), m_where(where) {}

    bool is_object() const { return m_object.is_object(); }

    tl::expected<std::string, std::string> text(const char* name) const {
        const Json* value = find(name);
        if (!value) return missing(name);
        if (!value->is_string()) return wrong(name, "a string");
        return value->get<std::string>();
    }
    tl::expected<bool, std::string> flag(const char* name) const {
        const Json* value = find(name);
        if (!value) return missing(name);
        if (!value->is_boolean()) return wrong(name, "a boolean");
        return value->get<bool>();
    }
    tl::expected<uint8_t, std::string> byte(const char* name) const {
        const Json* value = find(name);
        if (!value) return missing(name);
        return byte_of(*value, name);
    }
    tl::expected<std::vector<CompactSuffix>, std::string> suffixes(const char* name) const {
        const Json* value = find(name);
        if (!value) return missing(name);
        if (!value->is_array()) return wrong(name, "an array of [power, suffix] pairs");
        std::vector<CompactSuffix> out;
        for (const Json& pair : *value) {
            if (!pair.is_array() || pair.size() != 2 || !pair[1].is_string())
                return wrong(name, "an array of [power, suffix] pairs");
            auto power = byte_of(pair[0], name);
            if (!power) return Failure(power.error());
            out.push_back({*power, pair[1].get<std::string>()});
        }
        return out;
    }
    tl::expected<Pattern, std::string> pattern(const char* name) const {
        const Json* value = find(name);
        if (!value) return missing(name);
        return pattern_of(*value, name);
    }
    // Absent or null gives none.
    tl::expected<std::optional<Pattern>, std::string> optional_pattern(const char* name) const {
        const Json* value = find(name);
        if (!value || value->is_null()) return std::optional<Pattern>();
        auto read = pattern_of(*value, name);
        if (!read) return Failure(read.error());
        return std::optional<Pattern>(std::move(*read));
    }
    template <size_t N>
    tl::expected<std::array<std::string, N>, std::string> texts(const char* name) const {
        const Json* value = find(name);
        if (!value) return missing(name);
        if (!value->is_array() || value->size() != N || !std::all_of(value->begin(), value->end(), [](const Json& item) {
                return item.is_string();
            }))
            return wrong(name, fmt::format("an array of {} strings", N));
        std::array<std::string, N> out;
        for (size_t i = 0; i < N; ++i) out[i] = (*value)[i].get<std::string>();
        return out;
    }
    const Json* find(const char* name) const {
        if (!m_object.is_object()) return nullptr;
        auto at = m_object.find(name);
        return at == m_object.end() ? nullptr : &*at;
    }
    std::string path(std::string_view name) const { return fmt::format("{}.{}", m_where, name); }

private:
    Failure missing(const char* name) const { return Failure(fmt::format("`{}` is missing", path(name))); }
    Failure wrong(const char* name, std::string_view expected) const {
        return Failure(fmt::format("`{}` must be {}", path(name), expected));
    }
    tl::expected<uint8_t, std::string> byte_of(const Json& value, const char* name) const {
        if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 255)
            return wrong(name, "a whole number from 0 to 255");
        return uint8_t(value.get<int64_t>());
    }
    tl::expected<Pattern, std::string> pattern_of(const Json& value, const char* name) const {
        if (!value.is_array()) return wrong(name, "an array of [field, literal] pairs");
        Pattern out;
        for (const Json& pair : value) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return wrong(name, "an array of [field, literal] pairs");
            const std::string field = pair[0].get<std::string>();
            Field read;
            if (field == "year")
                read = Field::Year;
            else if (field == "month")
                read = Field::Month;
            else if (field == "day")
                read = Field::Day;
            else
                return Failure(fmt::format("`{}`: unknown field \"{}\", expected one of \"year\", \"month\", \"day\"",
                                           path(name), field));
            out.emplace_back(read, pair[1].get<std::string>());
        }
        return out;
    }

    const Json& m_object;
    std::string_view m_where;
};

#define KIV_READ(target, expr)                    \
    do {                                          \
        auto kiv_read_value = (expr);             \
        if (!kiv_read_value) return Failure(kiv_read_value.error()); \
        target = std::move(*kiv_read_value);      \
    } while (0)

tl::expected<Numbers, std::string> read_numbers(const Json& value) {
    const Members in(value, "numbers");
    if (!in.is_object()) return Failure("`numbers` must be an object");
    Numbers out;
    KIV_READ(out.decimal, in.text("decimal"));
    KIV_READ(out.group, in.text("group"));
    KIV_READ(out.minGrouping, in.byte("minGrouping"));
    KIV_READ(out.indian, in.flag("indian"));
    KIV_READ(out.minus, in.text("minus"));
    KIV_READ(out.percent, in.text("percent"));
    KIV_READ(out.currencyBefore, in.flag("currencyBefore"));
    KIV_READ(out.currencySpace, in.text("currencySpace"));
    KIV_READ(out.compactShort, in.suffixes("compactShort"));
    KIV_READ(out.compactLong, in.suffixes("compactLong"));
    return out;
}

tl::expected<Names, std::string> read_names(const Json& value) {
    const Members in(value, "dates.names");
    if (!in.is_object()) return Failure("`dates.names` must be an object");
    Names out;
    KIV_READ(out.months, in.texts<12>("months"));
    KIV_READ(out.monthsShort, in.texts<12>("monthsShort"));
    KIV_READ(out.weekdays, in.texts<7>("weekdays"));
    KIV_READ(out.weekdaysShort, in.texts<7>("weekdaysShort"));
    return out;
}

tl::expected<Dates, std::string> read_dates(const Json& value) {
    const Members in(value, "dates");
    if (!in.is_object()) return Failure("`dates` must be an object");
    Dates out;
    KIV_READ(out.hour12, in.flag("hour12"));
    KIV_READ(out.padHour24, in.flag("padHour24"));
    KIV_READ(out.am, in.text("am"));
    KIV_READ(out.pm, in.text("pm"));
    KIV_READ(out.periodFirst, in.flag("periodFirst"));
    KIV_READ(out.periodSpace, in.text("periodSpace"));
    KIV_READ(out.hourSuffix, in.text("hourSuffix"));
    KIV_READ(out.numeric, in.pattern("numeric"));
    KIV_READ(out.shortYear2digit, in.flag("shortYear2digit"));
    KIV_READ(out.text, in.optional_pattern("text"));
    KIV_READ(out.textLong, in.optional_pattern("textLong"));
    KIV_READ(out.weekdayFirst, in.flag("weekdayFirst"));
    KIV_READ(out.weekdaySep, in.text("weekdaySep"));
    KIV_READ(out.dateTimeSep, in.text("dateTimeSep"));
    if (const Json* names = in.find("names"); names && !names->is_null()) KIV_READ(out.names, read_names(*names));
    KIV_READ(out.cjk, in.flag("cjk"));
    return out;
}

#undef KIV_READ

// A copy of the section with the override's members written over it (a shallow merge).
Json merged(const Json& data, const Json* overrides, const char* section) {
    auto base = data.find(section);
    Json out = base == data.end() ? Json(nullptr) : *base;
    if (!out.is_object() || !overrides) return out;
    auto patch = overrides->find(section);
    if (patch == overrides->end() || !patch->is_object()) return out;
    for (auto it = patch->begin(); it != patch->end(); ++it) out[it.key()] = it.value();
    return out;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The language of a tag: the text up to the first "-" or "_", lower-cased.
std::string language_of(std::string_view tag) { return lower_ascii(tag.substr(0, tag.find_first_of("-_"))); }

}  // namespace

const Json& english() {
    static const Json data = [] {
        Json parsed = Json::parse(ENGLISH_TEXT, nullptr, false);
        if (parsed.is_discarded()) kiv_core::fatal("English data");
        return parsed;
    }();
    return data;
}

const Names& english_names() {
    static const Names names = [] {
        const Json& dates = english().contains("dates") ? english()["dates"] : Json(nullptr);
        auto read = read_names(dates.contains("names") ? dates["names"] : Json(nullptr));
        if (!read) kiv_core::fatal("English data");
        return std::move(*read);
    }();
    return names;
}

tl::expected<std::pair<Numbers, Dates>, std::string> read(const Json& data, std::string_view region) {
    const Json* overrides = nullptr;
    if (data.is_object()) {
        auto regions = data.find("regions");
        if (regions != data.end() && regions->is_object()) {
            auto at = regions->find(std::string(region));
            if (at != regions->end()) overrides = &*at;
        }
    }
    const Json null_data;
    const Json& from = data.is_object() ? data : null_data;
    auto numbers = read_numbers(merged(from, overrides, "numbers"));
    if (!numbers) return Failure(numbers.error());
    if (numbers->compactLong.empty()) numbers->compactLong = numbers->compactShort;
    auto dates = read_dates(merged(from, overrides, "dates"));
    if (!dates) return Failure(dates.error());
    return std::pair<Numbers, Dates>(std::move(*numbers), std::move(*dates));
}

bool Languages::supported(std::string_view tag) const {
    const std::string language = language_of(tag);
    return language == "en" || m_data.contains(language);
}

void Languages::add(const std::vector<std::pair<std::string, Json>>& languages) {
    for (const auto& [name, value] : languages) {
        const std::string key = lower_ascii(name);
        if (key == "en") continue;
        std::optional<std::string> failure;
        std::string failed_region;
        if (auto base = read(value, ""); !base) failure = base.error();
        if (!failure && value.is_object()) {
            auto regions = value.find("regions");
            if (regions != value.end() && regions->is_object()) {
                for (auto it = regions->begin(); it != regions->end(); ++it) {
                    if (auto one = read(value, it.key()); !one) {
                        failure = one.error();
                        failed_region = it.key();
                        break;
                    }
                }
            }
        }
        if (failure) {
            const std::string where = failed_region.empty() ? std::string() : fmt::format(" (region {})", failed_region);
            kiv_core::log::warn("kiv_js::web::format::locale", "language data of `{}`{}: {}", key, where, *failure);
            continue;
        }
        m_data.insert_or_assign(key, value);
    }
    m_cache.clear();
}

Locale Languages::resolve(const std::vector<std::string>& requested, std::string_view fallback) {
    using Tag = kiv_core::platform::Locale;
    std::optional<Tag> chosen;
    for (const std::string& text : requested) {
        auto parsed = Tag::parse(text);
        if (parsed && supported(parsed->as_str())) {
            chosen = *parsed;
            break;
        }
    }
    if (!chosen) {
        auto parsed = Tag::parse(fallback);
        if (parsed && supported(parsed->as_str())) chosen = *parsed;
    }
    if (!chosen) chosen = Tag();
    const std::string_view text = chosen->as_str();
    if (auto hit = m_cache.find(text); hit != m_cache.end()) return hit->second;

    const std::string language = language_of(text);
    std::string region, script;
    size_t start = text.find_first_of("-_");
    while (start != std::string_view::npos) {
        const size_t end = text.find_first_of("-_", start + 1);
        const std::string_view subtag = text.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
        if ((subtag.size() == 2 || subtag.size() == 3) && region.empty()) {
            for (char c : subtag) region.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
        } else if (subtag.size() == 4 && script.empty()) {
            script = lower_ascii(subtag);
        }
        start = end;
    }
    if (region.empty() && script == "hant") region = "TW";

    auto data = m_data.find(language);
    auto records = read(data != m_data.end() ? data->second : english(), region);
    if (!records) records = read(english(), region);
    if (!records) kiv_core::fatal("English data");
    Locale made{std::make_shared<const Numbers>(std::move(records->first)),
                std::make_shared<const Dates>(std::move(records->second)), *chosen};
    // Scripts choose the tags, and every region or script of a known language is a new entry: the
    // cache starts again rather than grow without end.
    if (m_cache.size() >= MAX_CACHED_LOCALES) m_cache.clear();
    m_cache.emplace(std::string(text), made);
    return made;
}

}  // namespace kiv_js::web::format::locale
