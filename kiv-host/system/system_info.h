#pragma once
// What the application shell asks about the machine: regional conventions, the desktop's appearance
// and accessibility settings, the system's version, whether the application is in front; and the few
// things it asks of the system: a beep, opening a URL in the user's handler.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_host::system {

enum class MeasurementSystem : uint8_t { Metric, Us, Uk };

// Regional conventions of a locale, as the system's locale data gives them.
struct LocaleFacts {
    // A BCP 47 tag, e.g. "de-DE".
    std::string locale = "en-US";
    // BCP 47 tags, most preferred first; never empty.
    std::vector<std::string> languages = {"en-US"};
    // An IANA zone name, e.g. "Europe/Berlin".
    std::string time_zone = "UTC";
    // 1 Sunday, 2 Monday … 7 Saturday.
    uint8_t first_weekday = 1;
    MeasurementSystem measurement = MeasurementSystem::Us;
    // The locale's preferred pattern for an hour ("h a", "HH", …); its letter tells the hour cycle.
    std::string hour_pattern = "h a";
    bool operator==(const LocaleFacts&) const = default;
};

struct OsVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    bool operator==(const OsVersion&) const = default;
};

// Whether the application is the one the user works in, in the background, or not shown at all.
enum class AppState : uint8_t { Active, Inactive, Hidden };

// What changed, for the listener to know what to read again.
enum class SystemChange : uint8_t { Locale, TimeZone, Appearance, Accessibility, AppState };

class SystemInfo {
public:
    virtual ~SystemInfo();

    virtual LocaleFacts locale() = 0;
    // Dark appearance, reduced motion and a running screen reader: false where the desktop does not say.
    virtual bool dark() = 0;
    virtual bool reduce_motion() = 0;
    virtual bool screen_reader() = 0;
    virtual OsVersion os_version() = 0;
    virtual AppState app_state() = 0;
    virtual void beep() = 0;
    // Hands the URL to the user's handler for its scheme; false when it is not an absolute URL or no
    // handler could be started.
    virtual bool open_url(std::string_view url) = 0;
    // The application hides all its windows (its Hide command) or shows them again: while hidden, the
    // application state is `Hidden`; a change is told to the listener.
    virtual void set_hidden(bool hidden) = 0;
    // One listener (the shell's system module); called on the main thread after a change.
    virtual void set_change_listener(std::function<void(SystemChange)> listener) = 0;
};

// The locale facts of a locale id ("de_DE", "en-GB", "fr_CH.UTF-8"), with the given languages and zone.
LocaleFacts locale_facts(std::string_view locale_id, std::vector<std::string> languages,
                         std::string time_zone);

// The facts of this process's environment: ICU's default locale (from LC_ALL, LC_MESSAGES, LANG),
// the languages of LANGUAGE, and the host's time zone.
LocaleFacts host_locale_facts();

// BCP 47 tags of a LANGUAGE value ("de_DE:en:fr"), in order; unusable entries are left out.
std::vector<std::string> languages_of(std::string_view language_list);

// The distribution's version from os-release text ("VERSION_ID=\"12\"" gives 12.0); else the kernel's.
OsVersion os_version_of(std::string_view os_release, std::string_view kernel_release);
OsVersion host_os_version();

// Whether `url` starts with a URL scheme and has no whitespace or control characters; such a text
// can never be read as an option by the program it is handed to.
bool is_openable_url(std::string_view url);

// Starts `xdg-open url` as a separate process (an argument vector, no shell) and does not wait for it.
bool open_with_desktop_handler(std::string_view url);

}  // namespace kiv_host::system
