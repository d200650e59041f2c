// Handing the platform's answers to whoever waits for them, and the typed form of a clipboard
// answer.

#include "kiv-core/core/events/dispatch.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/events/events_view.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/log/log.h"

#include <cmath>

namespace kiv_core::core {

namespace events {

namespace {

int32_t rounded_size(double value) { return dispatch::round_half_away(value); }

// The decoded size of a data URL's base64 part.
uint64_t decoded_size(std::string_view url) {
    size_t comma = url.find(',');
    if (comma == std::string_view::npos) return 0;
    std::string_view data = url.substr(comma + 1);
    uint64_t n = data.size();
    uint64_t pad = 0;
    for (size_t i = data.size(); i > 0 && data[i - 1] == '='; --i) ++pad;
    uint64_t size = (n / 4) * 3 + ((n % 4) * 3) / 4;
    return size > pad ? size - pad : 0;
}

}  // namespace

ClipboardAnswer ClipboardAnswer::from_payload(const ops::EventPayload& payload) {
    ClipboardAnswer answer;
    const ops::PayloadFields* fields = payload.field_list();
    if (!fields) return answer;
    std::optional<std::string> uri;
    int32_t width = 0, height = 0;
    for (const ops::PayloadField& f : *fields) {
        const std::string_view key = f.name.view();
        if (key == "has") {
            if (auto b = f.value.as_bool()) answer.has = *b;
        } else if (key == "uri") {
            if (const std::string* t = f.value.as_text()) uri = *t;
        } else if (key == "text") {
            if (const std::string* t = f.value.as_text()) answer.text = *t;
        } else if (key == "width") {
            if (auto n = f.value.as_number()) width = rounded_size(*n);
        } else if (key == "height") {
            if (auto n = f.value.as_number()) height = rounded_size(*n);
        } else if (key == "files") {
            if (const std::string* t = f.value.as_text()) {
                answer.files.clear();
                std::string_view rest = *t;
                while (!rest.empty()) {
                    size_t end = rest.find('\n');
                    std::string_view line = rest.substr(0, end);
                    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                    if (!line.empty()) answer.files.emplace_back(line);
                    if (end == std::string_view::npos) break;
                    rest.remove_prefix(end + 1);
                }
            }
        } else if (key == "tooLarge") {
            if (auto n = f.value.as_number())
                answer.too_large = std::isnan(*n) || *n <= 0 ? 0
                                   : *n >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max()
                                                                  : uint64_t(*n);
        }
    }
    if (uri && uri->size() >= 5 && uri->starts_with("data:")) {
        uint64_t size = decoded_size(*uri);
        if (size > CLIPBOARD_IMAGE_LIMIT) answer.too_large = size;
        answer.image = ClipboardImageAnswer{std::move(*uri), width, height};
    }
    return answer;
}

void answer_host(const EventsView& core, uint64_t id, tl::expected<element::Json, element::system::JsError> result) {
    auto entry = core.event_state().host_calls.take(id);
    if (!entry || entry->use_count() <= 1) {
        log::debug("js", "kiv/host: dropped the answer to call {}, which no longer waits", id);
        return;
    }
    (*entry)->deliver(std::move(result));
}

void answer_open_url(const EventsView& core, uint32_t id, bool opened) {
    if (auto entry = core.event_state().open_urls.take(id)) (*entry)->deliver(opened);
}

void answer_clipboard(const EventsView& core, uint32_t id, const events::ClipboardAnswer& answer) {
    if (auto entry = core.event_state().clipboard_reads.take(id))
        if (entry->deliver) entry->deliver(answer);
}

void answer_image_info(const EventsView& core, uint32_t id, tl::expected<element::task::ImageSize, std::string> result) {
    if (auto entry = core.event_state().image_infos.take(id)) (*entry)->deliver(std::move(result));
}

void open_url_on_platform(const EventsView& core, uint32_t id, std::string url) {
    if (!core.event_state().open_urls.contains(id)) return;
    core.commands.emplace_back(ops::ROOT_NODE, ops::Command(ops::command::OpenUrl{id, std::move(url)}));
}

}  // namespace events

}  // namespace kiv_core::core
