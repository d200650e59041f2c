#pragma once
// Laying out the many children of one container side by side: the layout crew's threads, and what
// text measuring uses on each thread that takes part. Text engines and the measurement cache keep
// state of their own, so each crew thread measures with an engine and a cache of its own; the
// engine thread keeps the core's. Each thread's taking part also keeps its own ring of the texts it
// prepared, which the core's ring takes over once the work has ended (`PreparedTexts`).

#include "kiv-core/core/layout/crew.h"
#include "kiv-core/core/text/inline_text.h"
#include "kiv-core/text/measure_cache.h"
#include "kiv-core/text/text_engine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kiv_core::core {

// What text measuring uses.
struct Measuring {
    text::TextEngine* engine = nullptr;
    text::MeasureCache* cache = nullptr;
    PreparedTexts* prepared = nullptr;
};

struct LayoutApart {
    // From this many children on, a container's children are laid out side by side.
    static constexpr std::size_t FROM = 256;
    // At most this many crew threads, and never more than the machine's threads less one.
    static constexpr std::size_t MOST_THREADS = 7;

    struct Worker {
        // None for the engine thread, which measures with the core's engine and cache.
        std::shared_ptr<text::TextEngine> engine;
        text::MeasureCache cache;
        PreparedTexts prepared;
        Measuring measuring;
    };

    std::unique_ptr<LayoutCrew> crew;
    // Worker 0 is the engine thread.
    std::vector<Worker> workers;
    // The core's font registrations when the crew's engines were made.
    uint32_t fonts = 0;
};

}  // namespace kiv_core::core
