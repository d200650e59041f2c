// Links opened with the application, files opened with it and changes of the app URL: checked,
// recorded as the current app URL, and handed to whoever waits or queued within bounds.

#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/store/queries.h"
#include "kiv-core/log/log.h"

#include <algorithm>

namespace kiv_core::core {

namespace events {

namespace {

constexpr size_t URL_LIMIT = 16'384;

tl::expected<void, std::string> check_page_url(std::string_view url) {
    if (url.size() > URL_LIMIT) return tl::unexpected(std::string("the URL is longer than 16384 bytes"));
    if (!parses_as_url(url)) return tl::unexpected(fmt::format("{} is not a URL", url));
    return {};
}

std::string_view scheme_of(std::string_view url) { return url.substr(0, url.find(':')); }

bool same_scheme(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

}  // namespace

tl::expected<void, std::string> check_url(std::string_view url, const std::vector<std::string>& schemes) {
    if (auto page = check_page_url(url); !page) return page;
    std::string_view scheme = scheme_of(url);
    for (const std::string& s : schemes)
        if (same_scheme(s, scheme)) return {};
    return tl::unexpected(fmt::format("the scheme `{}` is not configured", scheme));
}

std::optional<std::string> file_path(std::string_view url) {
    if (!same_scheme(scheme_of(url), "file")) return std::nullopt;
    std::string_view rest = url.substr(5);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    // Only a local file: no host, or "localhost".
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    std::string_view path = rest.substr(slash);
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit((unsigned char)path[i + 1]) &&
            std::isxdigit((unsigned char)path[i + 2])) {
            out.push_back(char(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(path[i]);
        }
    }
    return out;
}

}  // namespace events

void Core::set_url_schemes(std::vector<std::string> schemes) {
    event_state().schemes = lower_schemes(std::move(schemes));
}

void Core::url_scheme(std::string url, bool page, bool quiet, uint8_t kind) {
    constexpr std::string_view TARGET = "kiv_core::core::components";
    events::EventState& ev = event_state();
    const bool opened = kind == 255;
    if (page) {
        if (auto checked = events::check_page_url(url); !checked) {
            log::warn(TARGET, "link dropped: {}", checked.error());
            return;
        }
    } else if (opened && url.size() >= 5 && std::equal(url.begin(), url.begin() + 5, "file:", [](char a, char b) {
                   return std::tolower((unsigned char)a) == b;
               })) {
        if (std::find(ev.schemes.begin(), ev.schemes.end(), "file") == ev.schemes.end()) {
            log::warn(TARGET, "file dropped: the app declares no file types (kiv.json `fileTypes`)");
            return;
        }
        auto path = events::file_path(url);
        if (!path) {
            log::warn(TARGET, "file dropped: {} is not a local file", url);
            return;
        }
        if (ev.files_waiter) {
            auto waiter = std::move(*ev.files_waiter);
            ev.files_waiter.reset();
            waiter.cell->deliver(std::vector<std::string>{std::move(*path)});
            return;
        }
        if (ev.files.size() >= 64) {
            log::warn(TARGET, "file dropped: {} came while nothing listened", 64);
            ev.files.pop_front();
        }
        ev.files.push_back(std::move(*path));
        return;
    } else if (auto checked = events::check_url(url, ev.schemes); !checked) {
        log::warn(TARGET, "link dropped: {}", checked.error());
        return;
    }
    ev.app_url.url = url;
    if (quiet) return;
    if (opened) {
        if (events::deliver_or_queue(ev.links, std::move(url), 16))
            log::warn(TARGET, "link dropped: {} came while nothing listened", 16);
        return;
    }
    if (!ev.app_url_changes_observed) return;
    auto change = std::make_shared<url_scheme::AppUrlChange>();
    change->url = std::move(url);
    change->kind = kind;
    events::deliver_or_queue(ev.app_url_changes, std::shared_ptr<const url_scheme::AppUrlChange>(std::move(change)), 16);
}

}  // namespace kiv_core::core
