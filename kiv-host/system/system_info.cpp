#include "kiv-host/system/system_info.h"

#include "kiv-core/platform/zone_offset.h"
#include "kiv-host/system/zone.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>
#include <unicode/unistr.h>

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

extern char** environ;

namespace kiv_host::system {

SystemInfo::~SystemInfo() = default;

namespace {

// "de_DE.UTF-8@euro" → an ICU locale; the POSIX "C" locale and empty text give none.
std::optional<icu::Locale> icu_locale(std::string_view id) {
    std::string text(id.substr(0, id.find_first_of(".@")));
    if (text.empty() || text == "C" || text == "POSIX") return std::nullopt;
    for (char& c : text)
        if (c == '-') c = '_';
    icu::Locale locale(text.c_str());
    if (locale.isBogus() || std::string_view(locale.getLanguage()).empty()) return std::nullopt;
    return locale;
}

std::string tag_of(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::string tag = locale.toLanguageTag<std::string>(status);
    return U_SUCCESS(status) && !tag.empty() && tag != "und" ? tag : std::string();
}

}  // namespace

LocaleFacts locale_facts(std::string_view locale_id, std::vector<std::string> languages,
                         std::string time_zone) {
    LocaleFacts facts;
    icu::Locale locale = icu_locale(locale_id).value_or(icu::Locale("en", "US"));
    if (std::string tag = tag_of(locale); !tag.empty()) facts.locale = tag;
    facts.languages = languages.empty() ? std::vector<std::string>{facts.locale} : std::move(languages);
    if (!time_zone.empty()) facts.time_zone = std::move(time_zone);

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    if (U_SUCCESS(status)) facts.first_weekday = uint8_t(calendar->getFirstDayOfWeek(status));

    status = U_ZERO_ERROR;
    UMeasurementSystem system = ulocdata_getMeasurementSystem(locale.getName(), &status);
    if (U_SUCCESS(status))
        facts.measurement = system == UMS_US   ? MeasurementSystem::Us
                            : system == UMS_UK ? MeasurementSystem::Uk
                                               : MeasurementSystem::Metric;

    status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_SUCCESS(status)) {
        icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"j"), status);
        if (U_SUCCESS(status)) {
            facts.hour_pattern.clear();
            pattern.toUTF8String(facts.hour_pattern);
        }
    }
    return facts;
}

std::vector<std::string> languages_of(std::string_view language_list) {
    std::vector<std::string> out;
    while (!language_list.empty()) {
        size_t colon = language_list.find(':');
        std::string_view entry = language_list.substr(0, colon);
        if (auto locale = icu_locale(entry)) {
            std::string tag = tag_of(*locale);
            if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
        }
        if (colon == std::string_view::npos) break;
        language_list.remove_prefix(colon + 1);
    }
    return out;
}

LocaleFacts host_locale_facts() {
    std::string zone;
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    if (host) {
        icu::UnicodeString id;
        host->getID(id);
        id.toUTF8String(zone);
        if (zone == "Etc/Unknown") zone.clear();
    }
    const char* language = std::getenv("LANGUAGE");
    return locale_facts(icu::Locale::getDefault().getName(), languages_of(language ? language : ""), zone);
}

namespace {

OsVersion parse_version(std::string_view text) {
    OsVersion version;
    size_t i = 0;
    auto number = [&] {
        unsigned value = 0;
        bool any = false;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + unsigned(text[i++] - '0');
            any = true;
            if (value > 0xffff) value = 0xffff;
        }
        return any ? std::optional<uint16_t>(uint16_t(value)) : std::nullopt;
    };
    if (auto major = number()) {
        version.major = *major;
        if (i < text.size() && text[i] == '.') {
            ++i;
            version.minor = number().value_or(0);
        }
    }
    return version;
}

}  // namespace

OsVersion os_version_of(std::string_view os_release, std::string_view kernel_release) {
    std::istringstream lines{std::string(os_release)};
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("VERSION_ID=", 0) != 0) continue;
        std::string_view value = std::string_view(line).substr(11);
        if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
        OsVersion version = parse_version(value);
        if (version.major > 0) return version;
    }
    return parse_version(kernel_release);
}

OsVersion host_os_version() {
    std::ifstream file("/etc/os-release");
    std::stringstream text;
    text << file.rdbuf();
    utsname name{};
    ::uname(&name);
    return os_version_of(text.str(), name.release);
}

bool is_openable_url(std::string_view url) {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(url[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = url[i];
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

bool open_with_desktop_handler(std::string_view url) {
    if (!is_openable_url(url)) return false;
    std::string program = "xdg-open";
    std::string argument(url);
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // The handler may run for as long as it likes; a detached waiter only keeps it from lingering as a
    // zombie once it ends.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}


std::optional<int64_t> zone_offset_ms(std::string_view zone, double unix_ms) {
    if (!std::isfinite(unix_ms)) return std::nullopt;
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), int32_t(zone.size())));
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(id));
    if (!tz || *tz == icu::TimeZone::getUnknown()) return std::nullopt;
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    tz->getOffset(unix_ms, false, raw, dst, status);
    if (U_FAILURE(status)) return std::nullopt;
    return int64_t(raw) + int64_t(dst);
}

void install_zone_offsets() { kiv_core::platform::install_zone_offsets(&zone_offset_ms); }

}  // namespace kiv_host::system
