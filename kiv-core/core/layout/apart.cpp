#include "kiv-core/core/layout/apart.h"

#include "kiv-core/core/core.h"

#include <algorithm>
#include <thread>

namespace kiv_core::core {

namespace {

// The core this thread lays out side by side for, and what it measures with meanwhile.
struct ApartThread {
    const Core* core = nullptr;
    Measuring measuring;
};
thread_local ApartThread apart_thread;

// Takes part for `core` until it goes out of scope.
class TakingPart {
public:
    TakingPart(const Core& core, const Measuring& measuring) { apart_thread = {&core, measuring}; }
    ~TakingPart() { apart_thread = {}; }
    TakingPart(const TakingPart&) = delete;
    TakingPart& operator=(const TakingPart&) = delete;
};

std::size_t crew_threads() {
    const std::size_t machine = std::thread::hardware_concurrency();
    return machine > 1 ? std::min(machine - 1, LayoutApart::MOST_THREADS) : 0;
}

}  // namespace

Measuring Core::text_measuring() {
    if (apart_thread.core == this) return apart_thread.measuring;
    return {text_engine.get(), &measure_cache, &prepared_texts};
}

LayoutApart* Core::layout_apart() {
    if (m_apart && m_apart->fonts == font_registrations) return m_apart.get();
    const std::size_t threads = crew_threads();
    if (threads == 0) return nullptr;
    // Each crew thread measures with an engine of its own; a font registered since they were made
    // is one they would not know, so they are made again.
    std::vector<LayoutApart::Worker> workers(threads + 1);
    for (std::size_t w = 1; w < workers.size(); ++w) {
        workers[w].engine = text_engine_maker();
        if (!workers[w].engine) return nullptr;
    }
    if (!m_apart) m_apart = std::make_unique<LayoutApart>();
    m_apart->workers = std::move(workers);
    m_apart->fonts = font_registrations;
    if (!m_apart->crew) m_apart->crew = std::make_unique<LayoutCrew>(threads);
    return m_apart.get();
}

void Core::run_apart(std::size_t count, kiv_layout::ApartBody body) {
    // Work handed out from a thread already taking part is done by that thread.
    LayoutApart* apart = count >= LayoutApart::FROM && text_engine && text_engine_maker && !apart_thread.core
                             ? layout_apart()
                             : nullptr;
    if (!apart) {
        body(0, count);
        return;
    }
    std::vector<LayoutApart::Worker>& workers = apart->workers;
    workers[0].measuring = {text_engine.get(), &measure_cache, &workers[0].prepared};
    for (std::size_t w = 1; w < workers.size(); ++w) {
        // A crew thread starts from what the core's cache holds; what it adds stays its own.
        workers[w].cache = measure_cache;
        workers[w].measuring = {workers[w].engine.get(), &workers[w].cache, &workers[w].prepared};
    }
    auto chunk_body = [&](std::size_t worker, std::size_t begin, std::size_t end) {
        const TakingPart taking_part(*this, workers[worker].measuring);
        body(begin, end);
    };
    // Chunks small enough that the threads finish close together, large enough that taking one
    // costs nothing beside laying it out.
    const std::size_t chunk = std::clamp<std::size_t>(count / (workers.size() * 8), 16, 512);
    auto hand_over = [&] {
        // The texts prepared meanwhile join the core's ring, so that it keeps only the latest.
        for (LayoutApart::Worker& w : workers) w.prepared.hand_to(*this, prepared_texts);
    };
    try {
        apart->crew->run(count, chunk, chunk_body);
    } catch (...) {
        hand_over();
        throw;
    }
    hand_over();
}

}  // namespace kiv_core::core
