#pragma once
// A core with component instances whose listeners record their calls, for the event tests.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::core::events_test {

using ops::EventKind;
using ops::EventPayload;
using ops::PayloadValue;

inline EventPayload fields(std::initializer_list<std::pair<const char*, PayloadValue>> pairs) {
    ops::PayloadFields out;
    for (const auto& [name, value] : pairs) out.push_back({element::SharedString(name), value});
    return EventPayload::fields(std::move(out));
}

// An expected answer as a poll gives it.
template <typename T>
std::optional<T> opt(T value) {
    return std::optional<T>(std::move(value));
}

// What an answer holds now, polled once outside any task.
template <typename T>
std::optional<T> take(const element::task::Answer<T>& answer) {
    element::task::Context cx;
    return answer.poll(cx);
}

inline EventPayload number(double n) { return EventPayload(ops::payload::Value{PayloadValue::number(n)}); }

class EventsTest : public ::testing::Test {
public:
    testing::CoreHarness h;
    components::Components& c = h.core.comps();
    element::reactive::Entered entered{c.runtime.enter()};
    element::reactive::Owner owner = element::reactive::create_root([] {});
    events::EventState& ev = h.core.event_state();
    std::vector<std::string> calls;

    element::Registries& registries() { return *c.executor->registry<element::Registries>(); }

    // An instance whose listeners run under a live owner.
    components::Instance& instance(uint32_t id) {
        auto made = std::make_unique<components::Instance>(components::inner::Empty{}, nullptr, nullptr);
        made->row_owner = owner;
        components::Instance& ref = *made;
        c.instances[id] = std::move(made);
        return ref;
    }
    // A listener of the instance for (node, kind) that records `name`.
    void listen(uint32_t inst, uint32_t node, EventKind kind, std::string name) {
        c.instance(inst)->listeners.emplace_back(
            node, kind, element::builder::Listener<EventPayload>::of_event([this, name](const EventPayload&) {
                calls.push_back(name);
            }));
    }
    std::vector<std::pair<uint32_t, std::string>> command_names() const {
        std::vector<std::pair<uint32_t, std::string>> out;
        for (const auto& [node, command] : h.core.commands) out.emplace_back(node, std::string(ops::command_name(command.number())));
        return out;
    }
};

// The fixture of the action tests (actions_test.cpp, actions_media_test.cpp).
class Actions : public EventsTest {};

}  // namespace kiv_core::core::events_test
