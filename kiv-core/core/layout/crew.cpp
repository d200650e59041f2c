#include "kiv-core/core/layout/crew.h"

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kiv_core::core {

struct LayoutCrew::State {
    std::mutex mutex;
    // Signalled when work is handed out or the crew stops.
    std::condition_variable work;
    // Signalled when the last thread leaves a piece of work.
    std::condition_variable done;
    bool stopping = false;
    // Counts the pieces of work handed out, so that a thread joins each one once.
    uint64_t round = 0;
    // Crew threads still inside the current piece.
    std::size_t inside = 0;

    // The current piece: valid while `inside` is positive or its caller is in `run`.
    CrewBody body;
    std::size_t count = 0;
    std::size_t chunk = 1;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr thrown;

    std::vector<std::thread> threads;

    // Takes chunks until none is left.
    void take_chunks(std::size_t worker) {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) return;
            const std::size_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= count) return;
            const std::size_t end = count - begin < chunk ? count : begin + chunk;
            try {
                body.call(body.context, worker, begin, end);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!thrown) thrown = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    }

    void serve(std::size_t worker) {
        uint64_t seen = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return stopping || round != seen; });
            if (stopping) return;
            seen = round;
            lock.unlock();
            take_chunks(worker);
            lock.lock();
            if (--inside == 0) done.notify_one();
        }
    }
};

LayoutCrew::LayoutCrew(std::size_t threads) : m_state(std::make_unique<State>()) {
    m_state->threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        m_state->threads.emplace_back([state = m_state.get(), worker = i + 1] { state->serve(worker); });
}

LayoutCrew::~LayoutCrew() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->work.notify_all();
    for (std::thread& t : m_state->threads) t.join();
}

std::size_t LayoutCrew::threads() const { return m_state->threads.size(); }

void LayoutCrew::run(std::size_t count, std::size_t chunk, CrewBody body) {
    State& s = *m_state;
    {
        std::lock_guard lock(s.mutex);
        s.body = body;
        s.count = count;
        s.chunk = chunk == 0 ? 1 : chunk;
        s.next.store(0, std::memory_order_relaxed);
        s.failed.store(false, std::memory_order_relaxed);
        s.thrown = nullptr;
        s.inside = s.threads.size();
        ++s.round;
    }
    s.work.notify_all();
    s.take_chunks(0);
    std::exception_ptr thrown;
    {
        std::unique_lock lock(s.mutex);
        s.done.wait(lock, [&] { return s.inside == 0; });
        thrown = std::exchange(s.thrown, nullptr);
    }
    if (thrown) std::rethrow_exception(thrown);
}

}  // namespace kiv_core::core
