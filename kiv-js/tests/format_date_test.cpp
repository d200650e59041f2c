// Locale formatting of dates: the civil fields of a time value, the layout by the locale's patterns
// (weekday, day period, hour cycles, fractional seconds, CJK layouts), fixed zones and the device
// zone's name, and `Intl.DateTimeFormat` / `Date.prototype.toLocale...String` as scripts use them.

#include "kiv-core/testing/temp_dir.h"
#include "kiv-js/tests/web_host.h"
#include "kiv-js/web/format/date.h"
#include "kiv-js/web/format/zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kiv_js::web::format {
namespace {

using date::ABSENT;
using date::DateFieldOptions;

locale::Dates english(const char* region) { return locale::read(locale::english(), region)->second; }

std::string joined_parts(const std::vector<Part>& parts) {
    std::string out;
    for (const Part& part : parts) out += part.text;
    return out;
}

DateFieldOptions fields(auto&& change) {
    DateFieldOptions o;
    change(o);
    return o;
}

// 2024-03-05 13:05:09.007 UTC, a Tuesday.
constexpr double MARCH = 1709643909007.0;

TEST(FormatDate, FieldsAndLayout) {
    const auto ymd = fields([](DateFieldOptions& o) { o.year = o.month_kind = o.day = 0; });
    const auto hm = fields([](DateFieldOptions& o) { o.hour = o.minute = 0; });
    struct Row {
        double time;
        DateFieldOptions options;
        const char* region;
        const char* expected;
    };
    const Row rows[] = {
        {-1, fields([](DateFieldOptions& o) { o.year = o.month_kind = o.day = o.hour = o.minute = o.second = 0; o.fractional_digits = 3; }),
         "GB", "31/12/1969, 23:59:59.999"},
        {MARCH, ymd, "US", "3/5/2024"},
        {MARCH, ymd, "GB", "5/3/2024"},
        {MARCH, ymd, "CA", "2024-3-5"},
        {MARCH, fields([](DateFieldOptions& o) { o.year = 1; o.month_kind = 0; o.month_style = 1; o.day = 1; }), "GB", "05/03/24"},
        {MARCH, fields([](DateFieldOptions& o) { o.month_kind = 0; o.day = 0; }), "GB", "5/3"},
        {MARCH, fields([](DateFieldOptions& o) { o.year = 0; o.month_kind = 1; o.month_style = 0; o.day = 0; o.weekday = 0; }),
         "US", "Tuesday, March 5, 2024"},
        {MARCH, fields([](DateFieldOptions& o) { o.year = 0; o.month_kind = 1; o.month_style = 1; o.day = 0; }), "GB", "5 Mar 2024"},
        {MARCH, fields([](DateFieldOptions& o) { o.month_kind = 1; o.month_style = 2; }), "GB", "M"},
        {MARCH, fields([](DateFieldOptions& o) { o.weekday = 2; }), "GB", "T"},
        {MARCH, hm, "US", "1:05 PM"},
        {MARCH, hm, "GB", "13:05"},
        {MARCH, fields([](DateFieldOptions& o) { o.hour = 0; }), "GB", "13"},
        {MARCH, fields([](DateFieldOptions& o) { o.hour = 0; }), "US", "1 PM"},
        {MARCH, fields([](DateFieldOptions& o) { o.minute = 0; o.second = 0; }), "GB", "5:09"},
        {MARCH, fields([](DateFieldOptions& o) { o.second = 0; o.fractional_digits = 2; }), "GB", "9.00"},
        {MARCH, fields([](DateFieldOptions& o) { o.fractional_digits = 1; }), "GB", "0"},
        {0, fields([](DateFieldOptions& o) { o.hour = o.minute = 0; o.hour_cycle = 1; }), "GB", "12:00 AM"},
        {0, fields([](DateFieldOptions& o) { o.hour = o.minute = 0; o.hour_cycle = 0; }), "GB", "0:00 AM"},
        {0, fields([](DateFieldOptions& o) { o.hour = o.minute = 0; o.hour_cycle = 2; }), "GB", "00:00"},
        {0, fields([](DateFieldOptions& o) { o.hour = 0; o.hour_cycle = 2; }), "GB", "0"},
        {0, fields([](DateFieldOptions& o) { o.hour = o.minute = 0; o.hour_cycle = 3; }), "GB", "24:00"},
        {MARCH, fields([](DateFieldOptions& o) { o.year = o.month_kind = o.day = 0; o.time_zone_name = 1; }), "GB", "5/3/2024, UTC"},
        {MARCH, fields([](DateFieldOptions& o) { o.hour = o.minute = 0; o.time_zone_name = 1; }), "GB", "13:05 UTC"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(joined_parts(date::format(0, FormatZone::Kind::Utc, row.options, english(row.region), row.time)), row.expected)
            << row.expected;

    // Two-digit and negative years.
    const auto year_only = [](uint8_t style, double time) {
        return joined_parts(date::format(0, FormatZone::Kind::Utc, fields([&](DateFieldOptions& o) { o.year = style; }),
                                         english("GB"), time));
    };
    EXPECT_EQ(year_only(1, -61996320000000.0), "05");   // June of the year 5
    EXPECT_EQ(year_only(1, -62185708800000.0), "99");   // June of the year -1
    EXPECT_EQ(year_only(0, -63542707200000.0), "-44");  // June of the year -44
    // An offset moves the civil fields: 23:30 UTC at +05:30 is 05:00 the next day.
    EXPECT_EQ(joined_parts(date::format(330, FormatZone::Kind::Fixed,
                                        fields([](DateFieldOptions& o) { o.day = o.hour = o.minute = 0; o.time_zone_name = 1; }),
                                        english("GB"), 84600000.0)),
              "2, 05:00 GMT+5:30");
}

TEST(FormatDate, CjkLayoutsNarrowNamesAndZoneNames) {
    locale::Dates cjk = english("GB");
    cjk.cjk = true;
    cjk.text = locale::Pattern{{locale::Field::Year, "\u5e74"}, {locale::Field::Month, "\u6708"}, {locale::Field::Day, "\u65e5"}};
    cjk.numeric = locale::Pattern{{locale::Field::Year, "/"}, {locale::Field::Month, "/"}, {locale::Field::Day, ""}};
    const auto year_month = [&](uint8_t kind) {
        return joined_parts(date::format(0, FormatZone::Kind::Utc, fields([&](DateFieldOptions& o) {
                                             o.year = 0;
                                             o.month_kind = kind;
                                         }),
                                         cjk, 1704067200000.0));
    };
    EXPECT_EQ(year_month(1), "2024\u5e741\u6708");
    EXPECT_EQ(year_month(0), "2024/1");

    struct Row {
        const char* name;
        const char* narrow;
    };
    const Row names[] = {{"Thu", "T"}, {"Jan", "J"}, {"\u661f\u671f\u56db", "\u56db"}, {"\u5468\u56db", "\u56db"},
                         {"(\u56db)", "\u56db"}, {"", ""}, {"\u661f\u671f", ""}};
    for (const Row& row : names) EXPECT_EQ(date::narrow(row.name), row.narrow) << row.name;

    EXPECT_EQ(date::zone_name(FormatZone::Kind::Fixed, 330), "GMT+5:30");
    EXPECT_EQ(date::zone_name(FormatZone::Kind::Fixed, -300), "GMT-5");
    EXPECT_EQ(date::zone_name(FormatZone::Kind::Fixed, -30), "GMT-0:30");
    EXPECT_EQ(date::zone_name(FormatZone::Kind::Local, 0), "GMT");
    EXPECT_EQ(date::zone_name(FormatZone::Kind::Utc, 120), "UTC");

    std::vector<Part> parts;
    date::literal(parts, "");
    date::literal(parts, ", ");
    date::literal(parts, "x");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].text, ", x");
}

TEST(FormatZone, FixedFormsAndTheDeviceZone) {
    struct Row {
        const char* text;
        const char* expected;  // "utc", minutes, or "none"
    };
    const Row rows[] = {
        {"utc", "utc"},     {"Etc/GMT", "utc"},  {"z", "utc"},       {"+00:00", "0"},   {"+08:00", "480"},
        {"+0800", "480"},   {"+08", "480"},      {"-05:30", "-330"}, {"\u221205:30", "-330"},
        {"+0:8:00", "480"}, {"+8", "none"},      {"+530", "none"},   {"+24:00", "none"}, {"+05:60", "none"},
        {"+08:00Z", "none"}, {"", "none"},       {"Europe/Berlin", "none"},
    };
    for (const Row& row : rows) {
        const std::optional<FormatZone> zone = fixed_zone(row.text);
        const std::string got = !zone                                  ? "none"
                                : zone->kind == FormatZone::Kind::Utc ? "utc"
                                                                       : std::to_string(zone->offset);
        EXPECT_EQ(got, row.expected) << row.text;
    }

    kiv_core::testing::TempDir dir;
    const std::filesystem::path link = dir.path() / "localtime";
    std::filesystem::create_symlink("/usr/share/zoneinfo/Europe/Berlin", link);
    EXPECT_EQ(system_zone_of(link.c_str())->as_str(), "Europe/Berlin");
    EXPECT_FALSE(system_zone_of((dir.path() / "missing").c_str()));

    const auto berlin = [&] { return system_zone_of(link.c_str()); };
    const auto name = [&](std::optional<std::string_view> tz) {
        const DeviceZone zone = posix_zone(tz, berlin);
        return std::string(zone.zone ? zone.zone->as_str() : "none") + (zone.fell_back ? " fell back" : "");
    };
    EXPECT_EQ(name(std::nullopt), "Europe/Berlin fell back");
    EXPECT_EQ(name(":Asia/Tokyo"), "Asia/Tokyo");
    EXPECT_EQ(name("  "), "UTC");
    EXPECT_EQ(name("CET-1CEST"), "Europe/Berlin fell back");
    EXPECT_EQ(name("EST5EDT"), "EST5EDT");
}

// Sets `TZ` for one test and puts it back.
struct TzScope {
    explicit TzScope(const char* value) {
        if (const char* old = std::getenv("TZ")) saved = old;
        ::setenv("TZ", value, 1);
        ::tzset();
    }
    ~TzScope() {
        if (saved)
            ::setenv("TZ", saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::optional<std::string> saved;
};

TEST(IntlDateTimeFormat, FormatsAsScriptsAsk) {
    TzScope tz(":Asia/Tokyo");
    testing::WebHost f;
    f.clock.advance_by(kiv_core::time::Duration::from_millis(0));
    testing::expect_rows(f, {
        {"new Intl.DateTimeFormat('en-US', { timeZone: 'UTC' }).format(1709643909007)", "3/5/2024"},
        {"Intl.DateTimeFormat('en-GB', { timeZone: 'utc', dateStyle: 'full', timeStyle: 'long' }).format(1709643909007)",
         "Tuesday, 5 March 2024, 13:05:09 UTC"},
        {"new Intl.DateTimeFormat('en', { timeZone: '+05:30', hour: 'numeric', minute: 'numeric', timeZoneName: 'long' })"
         ".format(1709643909007)",
         "6:35 PM GMT+5:30"},
        {"new Intl.DateTimeFormat('en-GB', { timeZoneName: 'long', timeZone: 'UTC' }).format(0)", "1/1/1970, UTC"},
        {"new Intl.DateTimeFormat('en-GB', { hour: 'numeric', minute: 'numeric' }).format(0)", "09:00"},
        {"new Intl.DateTimeFormat('en-GB', { timeZone: 'asia/tokyo', hour: 'numeric' }).resolvedOptions().timeZone",
         "Asia/Tokyo"},
        {"new Intl.DateTimeFormat('en', { timeZone: 'Europe/Paris' })",
         "throws: RangeError: Invalid time zone specified: Europe/Paris (kiv knows the device's zone, UTC and offsets such as +08:00)"},
        {"new Intl.DateTimeFormat('en', { timeZone: '+5' })",
         "throws: RangeError: Invalid time zone specified: +5 (kiv knows the device's zone, UTC and offsets such as +08:00)"},
        {"new Intl.DateTimeFormat('en', { dateStyle: 'short', weekday: 'long' })",
         "throws: TypeError: Can't set option dateStyle or timeStyle with other date-time fields"},
        {"typeof new Intl.DateTimeFormat('en', { dateStyle: 'short', hour12: true, era: 'long' })", "object"},
        {"new Intl.DateTimeFormat('en', { year: 'bogus' })", "throws: RangeError: Value bogus out of range for option year"},
        {"new Intl.DateTimeFormat('en', { fractionalSecondDigits: 4 })",
         "throws: RangeError: fractionalSecondDigits value is out of range."},
        {"new Intl.DateTimeFormat('en', null)", "throws: TypeError: options must be an object"},
        {"new Intl.DateTimeFormat().format(NaN)", "throws: RangeError: Invalid time value"},
        {"new Intl.DateTimeFormat().format(8.64e15 + 1)", "throws: RangeError: Invalid time value"},
        {"(d => d.format === d.format && (0, d.format)(0))(new Intl.DateTimeFormat('en-US', { timeZone: 'UTC' }))",
         "1/1/1970"},
        {"new Intl.DateTimeFormat('en-US', { timeZone: 'UTC' }).format()", "1/1/1970"},
        {"JSON.stringify(new Intl.DateTimeFormat('en-GB', { timeZone: 'UTC', hour: 'numeric', minute: 'numeric' })"
         ".formatToParts(1709643909007))",
         R"([{"type":"hour","value":"13"},{"type":"literal","value":":"},{"type":"minute","value":"05"}])"},
        {"Intl.DateTimeFormat.supportedLocalesOf('en-GB').join()", "en-GB"},
    });
}

TEST(IntlDateTimeFormat, ResolvedOptionsAndDateMethods) {
    TzScope tz("UTC");
    testing::WebHost f;
    const auto resolved = [&](const char* options) {
        return f.value(std::string("JSON.stringify(new Intl.DateTimeFormat('en-GB', ") + options + ").resolvedOptions())");
    };
    EXPECT_EQ(resolved("{ hour: 'numeric', minute: 'numeric' }"),
              R"({"locale":"en-GB","calendar":"gregory","numberingSystem":"latn","timeZone":"UTC","hourCycle":"h23",)"
              R"("hour12":false,"hour":"numeric","minute":"2-digit"})");
    EXPECT_EQ(resolved("{ timeStyle: 'short', timeZone: '+0530' }"),
              R"({"locale":"en-GB","calendar":"gregory","numberingSystem":"latn","timeZone":"+05:30","hourCycle":"h23",)"
              R"("hour12":false,"timeStyle":"short"})");
    EXPECT_EQ(resolved("{ dateStyle: 'long', timeZone: 'etc/utc' }"),
              R"({"locale":"en-GB","calendar":"gregory","numberingSystem":"latn","timeZone":"UTC","dateStyle":"long"})");
    EXPECT_EQ(resolved("{ timeZoneName: 'longGeneric' }"),
              R"({"locale":"en-GB","calendar":"gregory","numberingSystem":"latn","timeZone":"UTC","year":"numeric",)"
              R"("month":"numeric","day":"numeric","timeZoneName":"short"})");
    testing::expect_rows(f, {
        {"new Date(1709643909007).toLocaleString('en-US')", "3/5/2024, 1:05:09 PM"},
        {"new Date(1709643909007).toLocaleDateString('en-GB', { dateStyle: 'medium' })", "5 Mar 2024"},
        {"new Date(1709643909007).toLocaleTimeString('en-GB')", "13:05:09"},
        {"new Date(1709643909007).toLocaleTimeString('en-US', { dateStyle: 'short' })", "3/5/24"},
        {"new Date(1709643909007).toLocaleDateString('en-US', { timeStyle: 'short' })", "1:05 PM"},
        {"new Date(1709643909007).toLocaleDateString('en-GB', { hour: 'numeric' })", "13"},
        {"new Date(NaN).toLocaleString('!!', null)", "Invalid Date"},
        {"Date.prototype.toLocaleString.call({})", "throws: TypeError: this is not a Date object."},
        {"Date.prototype.toLocaleDateString.call(5)", "throws: TypeError: this is not a Date object."},
        {"Object.getOwnPropertyNames(Intl).sort().join()", "DateTimeFormat,NumberFormat,getCanonicalLocales"},
    });
}

}  // namespace
}  // namespace kiv_js::web::format
