#pragma once
// How the loader's threads hand results back to the main thread without outliving it: an outlet posts
// to one run loop until the main thread closes it, and drops every post after. Whoever keeps a read
// (a load, a surface's image context) closes its outlets before the loop can go away, so a read that
// finishes late never reaches a destroyed loop.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kiv_host::loop {
class RunLoop;
}

namespace kiv_platform_macos::image {

class Outlet {
public:
    explicit Outlet(kiv_host::loop::RunLoop* loop) : m_loop(loop) {}
    Outlet(const Outlet&) = delete;
    Outlet& operator=(const Outlet&) = delete;

    // Any thread. Queues the task on the loop while the outlet is open; false when it was dropped.
    bool post(std::function<void()> task);
    // Main thread. Once this returns, nothing more reaches the loop through this outlet; the work
    // given to `when_closed` runs then (here, on the main thread), unless the outlet was closed before.
    void close();
    void when_closed(std::function<void()> work);

private:
    std::mutex m_lock;
    kiv_host::loop::RunLoop* m_loop;
    std::function<void()> m_closed;
};

// The outlets opened under one image context, closed together when the context's owner ends.
class Outlets {
public:
    std::shared_ptr<Outlet> open(kiv_host::loop::RunLoop* loop);
    void close_all();

private:
    std::mutex m_lock;
    bool m_closed = false;
    std::vector<std::weak_ptr<Outlet>> m_open;
};

}  // namespace kiv_platform_macos::image
