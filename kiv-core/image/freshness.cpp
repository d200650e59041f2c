#include "kiv-core/image/freshness.h"

#include <algorithm>
#include <array>
#include <limits>

namespace kiv_core::image {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

void put(std::optional<std::string>& slot, std::string_view value) {
    if (slot)
        slot->append(", ").append(value);
    else
        slot = std::string(value);
}

// Visible text: printable ASCII, tabs and bytes beyond ASCII (as header values may carry).
bool visible(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7f);
    });
}

// --- dates ---

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned month_days(int64_t y, unsigned m) {
    static constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

std::optional<unsigned> month_of(std::string_view name) {
    static constexpr std::array<std::string_view, 12> names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (unsigned i = 0; i < names.size(); ++i)
        if (name == names[i]) return i + 1;
    return std::nullopt;
}

bool short_day(std::string_view name) {
    static constexpr std::array<std::string_view, 7> names = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool long_day(std::string_view name) {
    static constexpr std::array<std::string_view, 7> names = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                              "Friday", "Saturday", "Sunday"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Reads exactly `n` digits.
std::optional<unsigned> digits(std::string_view& s, size_t n) {
    if (s.size() < n) return std::nullopt;
    unsigned v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + unsigned(s[i] - '0');
    }
    s.remove_prefix(n);
    return v;
}

bool take(std::string_view& s, std::string_view literal) {
    if (s.substr(0, literal.size()) != literal) return false;
    s.remove_prefix(literal.size());
    return true;
}

// "HH:MM:SS" into seconds of the day.
std::optional<int64_t> clock_time(std::string_view& s) {
    auto h = digits(s, 2);
    if (!h || !take(s, ":")) return std::nullopt;
    auto m = digits(s, 2);
    if (!m || !take(s, ":")) return std::nullopt;
    auto sec = digits(s, 2);
    // A leap second (60) is read as the last second of the minute before.
    if (!sec || *h > 23 || *m > 59 || *sec > 60) return std::nullopt;
    return int64_t(*h) * 3600 + int64_t(*m) * 60 + std::min(*sec, 59u);
}

std::optional<int64_t> stamp(int64_t year, unsigned month, unsigned day, int64_t seconds) {
    if (day < 1 || day > month_days(year, month)) return std::nullopt;
    return days_from_civil(year, month, day) * 86400 + seconds;
}

}  // namespace

std::optional<int64_t> parse_http_date(std::string_view text) {
    std::string_view s = text;
    const size_t comma = s.find(',');
    if (comma != std::string_view::npos) {
        const std::string_view day = s.substr(0, comma);
        s.remove_prefix(comma + 1);
        if (short_day(day)) {
            // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
            if (!take(s, " ")) return std::nullopt;
            auto d = digits(s, 2);
            if (!d || !take(s, " ")) return std::nullopt;
            auto month = month_of(s.substr(0, 3));
            if (!month) return std::nullopt;
            s.remove_prefix(3);
            if (!take(s, " ")) return std::nullopt;
            auto year = digits(s, 4);
            if (!year || !take(s, " ")) return std::nullopt;
            auto t = clock_time(s);
            if (!t || s != " GMT") return std::nullopt;
            return stamp(*year, *month, *d, *t);
        }
        if (long_day(day)) {
            // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
            if (!take(s, " ")) return std::nullopt;
            auto d = digits(s, 2);
            if (!d || !take(s, "-")) return std::nullopt;
            auto month = month_of(s.substr(0, 3));
            if (!month) return std::nullopt;
            s.remove_prefix(3);
            if (!take(s, "-")) return std::nullopt;
            auto yy = digits(s, 2);
            if (!yy || !take(s, " ")) return std::nullopt;
            auto t = clock_time(s);
            if (!t || s != " GMT") return std::nullopt;
            const int64_t year = *yy < 70 ? 2000 + *yy : 1900 + *yy;
            return stamp(year, *month, *d, *t);
        }
        return std::nullopt;
    }
    // asctime: "Sun Nov  6 08:49:37 1994"
    if (s.size() < 4 || !short_day(s.substr(0, 3))) return std::nullopt;
    s.remove_prefix(3);
    if (!take(s, " ")) return std::nullopt;
    auto month = month_of(s.substr(0, 3));
    if (!month) return std::nullopt;
    s.remove_prefix(3);
    if (!take(s, " ")) return std::nullopt;
    std::optional<unsigned> d;
    if (take(s, " "))
        d = digits(s, 1);
    else
        d = digits(s, 2);
    if (!d || !take(s, " ")) return std::nullopt;
    auto t = clock_time(s);
    if (!t || !take(s, " ")) return std::nullopt;
    auto year = digits(s, 4);
    if (!year || !s.empty()) return std::nullopt;
    return stamp(*year, *month, *d, *t);
}

std::optional<uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = uint64_t(c - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// --- headers ---

const std::vector<std::string_view>& CacheHeaders::names() {
    static const std::vector<std::string_view> list = {"cache-control", "expires", "date", "age",
                                                       "etag",          "last-modified", "vary", "pragma"};
    return list;
}

std::optional<std::string>* CacheHeaders::slot(std::string_view name) {
    name = trim(name);
    std::optional<std::string>* slots[] = {&cache_control, &expires, &date, &age, &etag, &last_modified, &vary, &pragma};
    const auto& list = names();
    for (size_t i = 0; i < list.size(); ++i)
        if (same_ascii(list[i], name)) return slots[i];
    return nullptr;
}

CacheHeaders CacheHeaders::from_pairs(const HeaderPairs& pairs) {
    CacheHeaders headers;
    for (const auto& [name, value] : pairs)
        if (auto* slot = headers.slot(name)) put(*slot, trim(value));
    return headers;
}

CacheHeaders CacheHeaders::from_lookup(const std::function<std::vector<std::string>(std::string_view)>& values) {
    CacheHeaders headers;
    for (std::string_view name : names()) {
        std::string joined;
        bool any = false;
        for (const std::string& value : values(name)) {
            if (!visible(value)) continue;
            if (any) joined += ", ";
            joined += value;
            any = true;
        }
        if (any) *headers.slot(name) = std::string(trim(joined));
    }
    return headers;
}

HeaderPairs Validators::headers() const {
    HeaderPairs out;
    if (etag) out.emplace_back("If-None-Match", *etag);
    if (last_modified) out.emplace_back("If-Modified-Since", *last_modified);
    return out;
}

// --- the verdict ---

namespace {

struct Directives {
    bool no_cache = false, no_store = false, must_revalidate = false;
    std::optional<uint64_t> max_age;
};

Directives directives(const CacheHeaders& headers) {
    Directives d;
    if (!headers.cache_control) {
        d.no_cache = headers.pragma && lowered(*headers.pragma).find("no-cache") != std::string::npos;
        return d;
    }
    std::string_view rest = *headers.cache_control;
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        std::string_view name = piece;
        std::optional<std::string_view> value;
        if (const size_t eq = piece.find('='); eq != std::string_view::npos) {
            name = piece.substr(0, eq);
            std::string_view v = trim(piece.substr(eq + 1));
            while (!v.empty() && v.front() == '"') v.remove_prefix(1);
            while (!v.empty() && v.back() == '"') v.remove_suffix(1);
            value = v;
        }
        const std::string key = lowered(trim(name));
        if (key == "max-age")
            d.max_age = value ? parse_u64(*value) : std::nullopt;
        else if (key == "must-revalidate")
            d.must_revalidate = true;
        else if (key == "no-store")
            d.no_store = true;
        else if (key == "no-cache" && !value)
            d.no_cache = true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return d;
}

// An HTTP date at or after the epoch, in seconds.
std::optional<uint64_t> epoch_date(const std::optional<std::string>& slot) {
    if (!slot) return std::nullopt;
    auto t = parse_http_date(trim(*slot));
    if (!t || *t < 0) return std::nullopt;
    return uint64_t(*t);
}

}  // namespace

Policy Policy::of(const CacheHeaders& headers, uint64_t now) {
    const Directives d = directives(headers);

    bool vary_ok = true;
    if (headers.vary) {
        std::string_view rest = *headers.vary;
        while (vary_ok) {
            const size_t comma = rest.find(',');
            if (trim(rest.substr(0, comma)) == "*") vary_ok = false;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }

    uint64_t base = now, age = 0;
    if (auto date = epoch_date(headers.date)) {
        base = *date;
        age = now > *date ? now - *date : 0;
    }
    if (headers.age) {
        const std::string_view text = trim(*headers.age);
        if (text != "+" && text != "-")
            if (auto a = parse_u64(text)) age = std::max(age, *a);
    }

    uint64_t lifetime = 0;
    if (d.no_cache) {
        lifetime = 0;
    } else if (d.max_age) {
        lifetime = *d.max_age;
    } else if (headers.expires) {
        auto expires = epoch_date(headers.expires);
        lifetime = expires && *expires > base ? *expires - base : 0;
    } else if (auto modified = epoch_date(headers.last_modified)) {
        lifetime = *modified < base ? std::min<uint64_t>((base - *modified) / 10, 604800) : 0;
    }

    Policy policy;
    if (lifetime >= age) {
        const uint64_t left = lifetime - age;
        policy.fresh = left > std::numeric_limits<uint64_t>::max() - now ? std::numeric_limits<uint64_t>::max() : now + left;
    } else {
        policy.fresh = now;
    }
    policy.store = !d.no_store && vary_ok;
    policy.strict = d.must_revalidate || d.no_cache;
    return policy;
}

}  // namespace kiv_core::image
