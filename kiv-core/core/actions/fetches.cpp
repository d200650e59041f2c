// The core's share of a component's fetch: the waiting answer cell per request number, the
// response as it arrives, and the queue of requests the network pump has not taken yet.

#include "kiv-core/core/events/events.h"
#include "kiv-core/core/events/events_view.h"

#include <algorithm>

namespace kiv_core::core {

namespace {

bool abandoned(const events::PendingFetch& fetch) { return !fetch.answer || fetch.answer.use_count() <= 1; }

}  // namespace

namespace actions {

void take_fetches(const EventsView& core, std::vector<std::pair<uint32_t, platform::HttpRequest>>& requests,
                  std::vector<uint32_t>& abandoned_ids) {
    events::EventState& ev = core.event_state();
    for (auto& entry : ev.fetch_queue) requests.push_back(std::move(entry));
    ev.fetch_queue.clear();
    std::vector<uint32_t> gone = ev.fetches.erase_if([](const events::PendingFetch& f) { return abandoned(f); });
    if (gone.empty()) return;
    abandoned_ids.insert(abandoned_ids.end(), gone.begin(), gone.end());
    std::erase_if(requests, [&](const auto& r) { return std::find(gone.begin(), gone.end(), r.first) != gone.end(); });
}

bool fetch_event(const EventsView& core, uint32_t id, platform::FetchEvent event) {
    events::EventState& ev = core.event_state();
    events::PendingFetch* fetch = ev.fetches.find(id);
    if (!fetch) return false;
    if (abandoned(*fetch)) {
        ev.fetches.take(id);
        return false;
    }
    using E = platform::FetchEvent;
    if (auto* head = std::get_if<E::Head>(&event.kind)) {
        fetch->head = std::move(head->head);
        return true;
    }
    if (auto* chunk = std::get_if<E::Chunk>(&event.kind)) {
        fetch->body.insert(fetch->body.end(), chunk->bytes.begin(), chunk->bytes.end());
        return true;
    }
    if (std::holds_alternative<E::BodyWanted>(event.kind)) return true;
    events::PendingFetch done = std::move(*ev.fetches.take(id));
    if (std::holds_alternative<E::Finished>(event.kind)) {
        done.answer->deliver(element::services::HttpResponse{std::move(done.head), std::move(done.body)});
    } else if (auto* failed = std::get_if<E::Failed>(&event.kind)) {
        done.answer->deliver(tl::unexpected(
            element::services::FetchFailure{element::services::FetchFailure::Network{std::move(failed->message)}}));
    }
    return false;
}

void fetch_refused(const EventsView& core, uint32_t id, std::string message, std::string url) {
    auto fetch = core.event_state().fetches.take(id);
    if (!fetch || !fetch->answer) return;
    fetch->answer->deliver(tl::unexpected(element::services::FetchFailure{
        element::services::FetchFailure::Refused{std::move(message), std::move(url)}}));
}

}  // namespace actions

}  // namespace kiv_core::core
