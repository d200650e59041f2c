#pragma once
// A mount sink for engine tests: keeps every batch in the core's recording sink (so a test reads a
// batch as its short listing) and writes every call, batches included, into one journal in call
// order ("submit 3 items", "resized 800x600", "handled 2", "load_chunk a", "request_frame"...).
// Calls may come from the engine thread while a test waits on the main thread: `wait_for` blocks
// until the journal satisfies a condition, without sleeping.

#include "kiv-core/testing/recording_sink.h"
#include "kiv-engine/driver/sink.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kiv_engine::testing {

class RecordingMountSink : public driver::MountSink {
public:
    // The answers the platform gives to the engine's questions.
    bool tree_order = false;
    bool second_order = false;
    bool loads_chunks = true;

    void submit(kiv_core::mount::MountBatch batch) override;
    bool needs_tree_order() override;
    bool second_order_query() override;
    void report_error(std::string message) override;
    void report(error::AppError error) override;
    void request_frame() override;
    void hot_update_failed() override;
    void run_on_main_thread(kiv_core::main_thread::MainThreadTask task) override;
    void resized(float width, float height) override;
    void handled(uint64_t count) override;
    bool load_chunk(std::string id) override;

    // Every call so far, one line each.
    std::vector<std::string> calls() const;
    // Only the lines that start with one of the prefixes.
    std::vector<std::string> calls(const std::vector<std::string>& prefixes) const;
    void clear_calls();
    std::vector<error::AppError> reports() const;
    // The main-thread tasks handed over, not yet run.
    std::vector<kiv_core::main_thread::MainThreadTask> take_tasks();
    // The batches, read with the core's listing helpers.
    kiv_core::testing::RecordingMountSink batches() const;

    // Blocks until `ready` holds for the journal (checked after every call).
    void wait_for(const std::function<bool(const std::vector<std::string>&)>& ready) const;

    // Runs inside `submit` before it returns: a test can hold the engine thread there.
    std::function<void()> on_submit;

private:
    void note(std::string line);
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::vector<error::AppError> m_reports;
    std::vector<kiv_core::main_thread::MainThreadTask> m_tasks;
    kiv_core::testing::RecordingMountSink m_batches;
};

}  // namespace kiv_engine::testing
