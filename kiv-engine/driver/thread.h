#pragma once
// Named threads with a chosen stack size, which std::thread cannot give.

#include <tl/expected.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace kiv_engine::driver {

// A joinable thread: join it, or detach it; dropping a thread that is neither detaches it.
class NamedThread {
public:
    NamedThread(NamedThread&&) noexcept;
    NamedThread& operator=(NamedThread&&) noexcept;
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;
    ~NamedThread();

    void join();
    void detach();
    bool joinable() const;

private:
    friend tl::expected<NamedThread, std::string> spawn_thread(const std::string&, size_t,
                                                               std::function<void()>);
    NamedThread() = default;
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

// Starts `body` on a thread named `name` (at most 15 bytes are kept) with a stack of `stack_bytes`
// (0: the system's default); the error text when the thread cannot be created.
tl::expected<NamedThread, std::string> spawn_thread(const std::string& name, size_t stack_bytes,
                                                    std::function<void()> body);

// The calling thread's name, as the system keeps it.
std::string current_thread_name();
// The calling thread's stack size as created.
size_t current_stack_size();

}  // namespace kiv_engine::driver
