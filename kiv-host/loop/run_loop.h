#pragma once
// The main thread's run loop: what the platform code uses in place of the system's main queue, its
// timers and its nested modal loops. Every backend implements this one interface; the headless one only
// runs when its owner tells it to, on a manual clock.

#include "kiv-core/time/time.h"

#include <cstdint>
#include <functional>

namespace kiv_host::loop {

using Task = std::function<void()>;

// Names a delayed task so it can be cancelled; 0 is never handed out.
using TimerId = uint64_t;

class RunLoop {
public:
    virtual ~RunLoop() = default;

    // Any thread. Queues a task to run on the main thread after the tasks already queued; it also runs
    // inside nested modal loops, as the system's main queue does.
    virtual void post(Task task) = 0;
    // Any thread. Queues a task to run once `delay` has passed; tasks due at the same time run in the
    // order they were posted.
    virtual TimerId post_after(kiv_core::time::Duration delay, Task task) = 0;
    // Any thread. Drops a delayed task that has not started; false when it already ran, was cancelled
    // or never existed.
    virtual bool cancel(TimerId id) = 0;
    // Any thread. Queues a task that must not run inside a modal session: with no modal loop running it
    // is an ordinary post, otherwise it waits until the outermost modal loop has returned.
    virtual void post_after_modal(Task task) = 0;

    // Main thread. Runs tasks until `stop()`; a stop requested inside a modal loop takes effect once
    // control is back in this loop.
    virtual void run() = 0;
    virtual void stop() = 0;
    // Main thread. Runs a nested loop (tasks and timers go on running) until `stop_modal`, and answers
    // the response given to it. Modal loops nest; each stop ends the innermost one.
    virtual int run_modal() = 0;
    virtual void stop_modal(int response) = 0;
    // How many modal loops are running.
    virtual int modal_depth() const = 0;

    // Whether the calling thread is the loop's main thread.
    virtual bool is_main_thread() const = 0;
};

}  // namespace kiv_host::loop
