#pragma once
// Platform work the engine queues for the main thread: made on the engine thread, moved to the
// main thread inside a mount-sink message, and run there at most once.

#include <functional>
#include <type_traits>
#include <utility>

namespace kiv_core::main_thread {

class MainThreadTask {
public:
    MainThreadTask() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, MainThreadTask> &&
                                                std::is_invocable_v<F&>>>
    MainThreadTask(F f) : m_function(std::move(f)) {}
    MainThreadTask(MainThreadTask&& other) noexcept : m_function(std::exchange(other.m_function, nullptr)) {}
    MainThreadTask& operator=(MainThreadTask&& other) noexcept {
        m_function = std::exchange(other.m_function, nullptr);
        return *this;
    }
    MainThreadTask(const MainThreadTask&) = delete;
    MainThreadTask& operator=(const MainThreadTask&) = delete;

    explicit operator bool() const { return m_function != nullptr; }

    // Runs the work, then releases it; a task already run (or empty) does nothing.
    void run() && {
        std::function<void()> function = std::exchange(m_function, nullptr);
        if (function) function();
    }

private:
    std::function<void()> m_function;
};

}  // namespace kiv_core::main_thread
