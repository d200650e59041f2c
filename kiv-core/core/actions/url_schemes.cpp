// Links opened with the application, files opened with it and changes of the app URL: checked,
// recorded as the current app URL, and handed to whoever waits or queued within bounds.

#include "kiv-core/core/actions/url_schemes.h"

#include "kiv-core/core/events/events.h"
#include "kiv-core/core/store/queries.h"
#include "kiv-core/file_type/file_type.h"
#include "kiv-core/log/log.h"
#include "kiv-core/url_scheme/checks.h"

#include <algorithm>

namespace kiv_core::core::events {

void set_url_schemes(EventState& ev, std::vector<std::string> schemes) { ev.schemes = lower_schemes(std::move(schemes)); }

void take_reported_url(EventState& ev, std::string url, bool page, bool quiet, uint8_t kind) {
    constexpr std::string_view TARGET = "kiv_core::core::components";
    const bool opened = kind == 255;
    if (page) {
        if (auto checked = url_scheme::check_page_url(url); !checked) {
            log::warn(TARGET, "link dropped: {}", checked.error());
            return;
        }
    } else if (opened && file_type::is_file_url(url)) {
        if (std::find(ev.schemes.begin(), ev.schemes.end(), "file") == ev.schemes.end()) {
            log::warn(TARGET, "file dropped: the app declares no file types (kiv.json `fileTypes`)");
            return;
        }
        auto path = file_type::file_path(url);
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
    } else if (auto checked = url_scheme::check_url(url, ev.schemes); !checked) {
        log::warn(TARGET, "link dropped: {}", checked.error());
        return;
    }
    ev.app_url->url = url;
    if (quiet) return;
    if (opened) {
        if (deliver_or_queue(ev.links, std::move(url), 16))
            log::warn(TARGET, "link dropped: {} came while nothing listened", 16);
        return;
    }
    if (!ev.app_url_changes_observed) return;
    auto change = std::make_shared<url_scheme::AppUrlChange>();
    change->url = std::move(url);
    change->kind = kind;
    deliver_or_queue(ev.app_url_changes, std::shared_ptr<const url_scheme::AppUrlChange>(std::move(change)), 16);
}

}  // namespace kiv_core::core::events
