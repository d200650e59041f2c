#pragma once
// Measuring many element references at once: one request to the engine instead of one for each
// reference (a menu's page step measures every item of its level).

#include "kiv-core/core/round/measure.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/task/executor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_core::element::element_ref {

// The measurements of a batch, one for each reference in the order they were added; none for a
// reference that could not be reached or whose node has no measurement.
using Measurements = std::vector<std::optional<core::measure::Measurement>>;

namespace action {
// The cell a batch of measurements shares: every engine the batch reached fills the places of its
// nodes, and the last one to finish delivers the answer.
struct MeasuredPlaces {
    Measurements values;
    size_t parts = 0;
    task::Answer<Measurements> answer;
    void part_done() {
        if (parts > 0 && --parts == 0) answer.deliver(std::move(values));
    }
};
// One engine's share of a batch: (place in the answer, node) pairs, measured after the same layout
// as `Measure`.
struct MeasureMany {
    std::vector<std::pair<uint32_t, uint32_t>> nodes;
    std::shared_ptr<MeasuredPlaces> places;
};
// The batches an engine has taken and answers after its next layout; kept in its executor's
// registries.
struct MeasureBatches {
    std::vector<MeasureMany> waiting;
};
}  // namespace action

// Measures many references with one request to each engine they reach (one, as a rule): the answer
// holds every reference's measurement, in the order added, once all of them are measured after the
// same layout a single `ElementRef::measure` waits for. References that cannot be reached answer
// none without a request.
class Measuring {
public:
    void reserve(size_t count) { m_first.reserve(count); }
    // Adds a reference; its measurement is the answer's entry at the returned index.
    size_t add(const ElementRef& ref);
    // Sends the requests; with nothing to send the answer is ready at once.
    task::Answer<Measurements> send();

private:
    struct Part {
        std::shared_ptr<task::Executor> executor;
        std::vector<std::pair<uint32_t, uint32_t>> nodes;
    };
    // The first executor's share, and those of any further executors.
    std::shared_ptr<task::Executor> m_executor;
    std::vector<std::pair<uint32_t, uint32_t>> m_first;
    std::vector<Part> m_others;
    uint32_t m_count = 0;
};

}  // namespace kiv_core::element::element_ref
