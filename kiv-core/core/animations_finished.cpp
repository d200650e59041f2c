// Animations the platform's animator reports ended, and value reads it answered: the core settles
// the waiters its own animated values registered when they started or asked (a completion takes
// the finished flag, a read takes the number); what no waiter of the core takes is left for the
// script.

#include "kiv-core/core/core.h"
#include "kiv-core/core/events.h"

namespace kiv_core::core {

void Core::animations_finished(std::vector<animation::graph::Finished>& records) {
    events::EventState& ev = event_state();
    std::vector<animation::graph::Finished> rest;
    for (const auto& record : records) {
        if (auto read = ev.animation_values.find(record.id); read != ev.animation_values.end()) {
            auto cell = std::move(read->second);
            ev.animation_values.erase(read);
            if (cell) cell->deliver(record.value.value_or(0.0f));
            continue;
        }
        if (auto done = ev.animation_done.find(record.id); done != ev.animation_done.end()) {
            auto cell = std::move(done->second);
            ev.animation_done.erase(done);
            if (cell) cell->deliver(record.finished);
            continue;
        }
        rest.push_back(record);
    }
    records = std::move(rest);
}

}  // namespace kiv_core::core
