#pragma once
// What the process tests share: the child program built next to the test binary, a runtime's
// `System` granting it, a scratch directory, waiting on a child's events without sleeping, and the
// text form of an error for tables.

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kiv-core/element/js.h"
#include "kiv-core/element/system.h"
#include "kiv-core/runtime/process/native.h"
#include "kiv-core/runtime/process/supervise.h"
#include "kiv-core/time/time.h"

namespace kiv_core::runtime::process::testing {

namespace fs = std::filesystem;
using element::Json;
using element::JsRaw;
using element::system::JsError;
using element::system::System;

// The child program of the tests (see runtime/process/tests/process_child.cpp).
inline std::string child_program() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "kiv_process_child").string();
}

// A directory removed with everything in it when the test ends.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "kiv-process-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_path = fs::canonical(pattern);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return m_path; }
    std::string operator/(std::string_view name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// A Linux runtime whose rules grant the given commands, environment names and write roots.
inline System linux_system(std::vector<std::string> execute, std::optional<std::string> data_dir,
                           std::vector<std::string> write_roots = {}, std::vector<std::string> env = {},
                           std::optional<access::Capabilities> ceiling = std::nullopt) {
    access::Capabilities granted;
    granted.process.execute = std::move(execute);
    granted.process.env = std::move(env);
    granted.fs.write = std::move(write_roots);
    System system(std::make_shared<const access::Access>(std::move(granted), std::move(ceiling)), std::move(data_dir), {},
                  element::system::Quotas());
    system.os = 4;
    return system;
}

// "Class|message|{fields}" of an error, for tables of refusals.
inline std::string error_text(const JsError& error) {
    static constexpr const char* CLASSES[] = {"TypeError", "RangeError", "Error"};
    std::string text = std::string(CLASSES[error.error_class()]) + "|" + error.message();
    if (const auto* fields = error.fields()) {
        Json object = Json::object();
        for (const auto& [name, value] : fields->fields) object[std::string(name)] = value;
        text += "|" + object.dump();
    }
    return text;
}

// A waker that a blocking test thread waits on: woken means "poll again".
class WakeSignal {
public:
    WakeSignal() : m_state(std::make_shared<State>()) {}
    element::task::Context context() const { return element::task::Context{element::task::Waker(m_state)}; }
    // Waits until woken since the last wait; a bound (when given) ends the wait early.
    bool wait(std::optional<std::chrono::milliseconds> bound = std::nullopt) const {
        std::unique_lock guard(m_state->lock);
        auto woken = [&] { return m_state->woken; };
        bool got = true;
        if (bound)
            got = m_state->changed.wait_for(guard, *bound, woken);
        else
            m_state->changed.wait(guard, woken);
        m_state->woken = false;
        return got;
    }

private:
    struct State final : element::task::Waker::Target {
        std::mutex lock;
        std::condition_variable changed;
        bool woken = false;
        void wake() override {
            {
                std::lock_guard guard(lock);
                woken = true;
            }
            changed.notify_all();
        }
    };
    std::shared_ptr<State> m_state;
};

// Polls a future on this thread until it is ready, waiting for wakes in between.
template <class T>
T block_on(element::task::Future<T>& future) {
    WakeSignal signal;
    for (;;) {
        auto cx = signal.context();
        if (auto ready = future.poll(cx)) return std::move(*ready);
        signal.wait();
    }
}

// The events of one child as the engine thread takes them (taking an output gives its bytes back
// to the runtime's budget, as every consumer does).
class EventReader {
public:
    explicit EventReader(native::Control& control) : m_control(control) {}

    // The next event; none when the channel ended, or when `bound` passed without one.
    std::optional<native::Event> next(std::optional<std::chrono::milliseconds> bound = std::nullopt) {
        for (;;) {
            auto cx = m_signal.context();
            auto got = m_control.events.poll(cx);
            if (got.kind == Received<native::Event>::Kind::Closed) return std::nullopt;
            if (got.kind == Received<native::Event>::Kind::Value) {
                if (auto* out = std::get_if<native::Output>(&*got.value))
                    m_control.children->pending()->fetch_sub(out->text.size());
                return std::move(*got.value);
            }
            if (!m_signal.wait(bound) && bound) return std::nullopt;
        }
    }
    // Output until `text` has appeared on `stream` (everything read so far on that stream).
    std::string until(std::string_view text, uint8_t stream = 0) {
        while (m_seen[stream].find(text) == std::string::npos) {
            auto event = next();
            if (!event) break;
            take(*event);
        }
        return m_seen[stream];
    }
    // Everything up to the exit, which it answers.
    native::Exit exit() {
        for (;;) {
            auto event = next();
            if (!event) throw std::runtime_error("the events ended without an exit");
            if (auto* e = std::get_if<native::Exit>(&*event)) {
                m_control.children->finished(m_control.id);
                return std::move(*e);
            }
            take(*event);
        }
    }
    const std::string& seen(uint8_t stream = 0) const { return m_seen[stream]; }
    const std::vector<std::string>& chunks(uint8_t stream = 0) const { return m_chunks[stream]; }

private:
    void take(native::Event& event) {
        if (auto* out = std::get_if<native::Output>(&event)) {
            m_seen[out->stream] += out->text;
            m_chunks[out->stream].push_back(out->text);
        }
    }
    native::Control& m_control;
    WakeSignal m_signal;
    std::string m_seen[2];
    std::vector<std::string> m_chunks[2];
};

// Sets an environment variable for the test's length, restoring what was there.
class EnvGuard {
public:
    EnvGuard(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str())) m_old = old;
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ~EnvGuard() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}  // namespace kiv_core::runtime::process::testing
