#pragma once
// A few threads that take part in one piece of work at a time beside the thread that hands it out:
// the work is a range of indices cut into chunks, each chunk done by whichever thread takes it
// next. The layout pass uses it to lay out the many children of one container side by side.

#include <cstddef>
#include <memory>

namespace kiv_core::core {

// What a chunk runs: `call(context, worker, begin, end)`, where `worker` is 0 for the thread that
// called `LayoutCrew::run` and 1 to `threads()` for the crew's own.
struct CrewBody {
    void (*call)(void* context, std::size_t worker, std::size_t begin, std::size_t end) = nullptr;
    void* context = nullptr;
};

class LayoutCrew {
public:
    // Starts `threads` threads, which wait for work.
    explicit LayoutCrew(std::size_t threads);
    // Stops the threads and waits for them to end.
    ~LayoutCrew();
    LayoutCrew(const LayoutCrew&) = delete;
    LayoutCrew& operator=(const LayoutCrew&) = delete;

    std::size_t threads() const;
    // Runs the body over [0, count) in chunks of at most `chunk` indices, on the calling thread and
    // the crew's together, and returns once every chunk has ended. After a chunk throws, chunks not
    // yet begun are skipped, and the first exception is thrown from here.
    void run(std::size_t count, std::size_t chunk, CrewBody body);

    // `run` with any callable taking (worker, begin, end).
    template <typename F>
    void run(std::size_t count, std::size_t chunk, F& body) {
        run(count, chunk,
            CrewBody{[](void* context, std::size_t worker, std::size_t begin, std::size_t end) {
                         (*static_cast<F*>(context))(worker, begin, end);
                     },
                     &body});
    }

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace kiv_core::core
