#pragma once
// Shared pieces of the file-system module tests: a temporary tree, a runtime context over it, a
// way to run a future to its end (waiting on its waker, never sleeping) and a one-line form of an
// error with its fields.

#include "kiv-core/element/system.h"
#include "kiv-core/element/task/future.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace kiv_core::runtime::fs::testing {

using element::system::JsError;
using element::system::System;

// "Error: message [code=…, syscall=…]" with the fields in their order.
std::string described(const JsError& error);

class Woken final : public element::task::Waker::Target {
public:
    void wake() override {
        std::lock_guard guard(m_lock);
        m_woken = true;
        m_cv.notify_all();
    }
    void wait() {
        std::unique_lock guard(m_lock);
        m_cv.wait(guard, [&] { return m_woken; });
        m_woken = false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_woken = false;
};

// Polls `future` until it is ready, waiting for its waker between polls.
template <class F>
auto run(F& future) {
    auto woken = std::make_shared<Woken>();
    element::task::Context cx{element::task::Waker(woken)};
    for (;;) {
        auto ready = future->poll(cx);
        if (ready) return std::move(*ready);
        woken->wait();
    }
}

// A directory of its own under the system's temporary directory, removed afterwards; `root` is its
// canonical path.
struct TempTree {
    TempTree();
    ~TempTree();
    std::string at(std::string_view rest) const { return root + "/" + std::string(rest); }
    void file(std::string_view rest, std::string_view content) const;
    std::string read(std::string_view rest) const;
    std::filesystem::path base;
    std::string root;
};

// A runtime on this machine with `granted` (and `ceiling`) and the data directory `data`.
System system_of(access::Capabilities granted, std::optional<access::Capabilities> ceiling = std::nullopt,
                 std::optional<std::string> data = std::nullopt);

}  // namespace kiv_core::runtime::fs::testing
