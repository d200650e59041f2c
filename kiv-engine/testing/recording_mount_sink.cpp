#include "kiv-engine/testing/recording_mount_sink.h"

#include <fmt/format.h>

namespace kiv_engine::testing {

void RecordingMountSink::note(std::string line) {
    {
        std::lock_guard guard(m_lock);
        m_calls.push_back(std::move(line));
    }
    m_changed.notify_all();
}

void RecordingMountSink::submit(kiv_core::mount::MountBatch batch) {
    const size_t items = batch.items.size();
    {
        std::lock_guard guard(m_lock);
        m_batches.submit(std::move(batch));
    }
    note(fmt::format("submit {} items", items));
    if (on_submit) on_submit();
}

bool RecordingMountSink::needs_tree_order() {
    note("needs_tree_order");
    return tree_order;
}

bool RecordingMountSink::second_order_query() {
    note("second_order_query");
    return second_order;
}

void RecordingMountSink::report_error(std::string message) { note("report_error " + message); }

void RecordingMountSink::report(error::AppError error) {
    note(fmt::format("report {} {}", error.kind, error.message));
    std::lock_guard guard(m_lock);
    m_reports.push_back(std::move(error));
}

void RecordingMountSink::request_frame() { note("request_frame"); }

void RecordingMountSink::hot_update_failed() { note("hot_update_failed"); }

void RecordingMountSink::run_on_main_thread(kiv_core::main_thread::MainThreadTask task) {
    {
        std::lock_guard guard(m_lock);
        m_tasks.push_back(std::move(task));
    }
    note("run_on_main_thread");
}

void RecordingMountSink::resized(float width, float height) {
    note(fmt::format("resized {}x{}", width, height));
}

void RecordingMountSink::handled(uint64_t count) { note(fmt::format("handled {}", count)); }

bool RecordingMountSink::load_chunk(std::string id) {
    note("load_chunk " + id);
    return loads_chunks;
}

std::vector<std::string> RecordingMountSink::calls() const {
    std::lock_guard guard(m_lock);
    return m_calls;
}

std::vector<std::string> RecordingMountSink::calls(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (auto& line : calls())
        for (const auto& prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
                break;
            }
    return out;
}

void RecordingMountSink::clear_calls() {
    std::lock_guard guard(m_lock);
    m_calls.clear();
}

std::vector<error::AppError> RecordingMountSink::reports() const {
    std::lock_guard guard(m_lock);
    return m_reports;
}

std::vector<kiv_core::main_thread::MainThreadTask> RecordingMountSink::take_tasks() {
    std::lock_guard guard(m_lock);
    return std::exchange(m_tasks, {});
}

kiv_core::testing::RecordingMountSink RecordingMountSink::batches() const {
    std::lock_guard guard(m_lock);
    return m_batches;
}

void RecordingMountSink::wait_for(const std::function<bool(const std::vector<std::string>&)>& ready) const {
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [&] { return ready(m_calls); });
}

}  // namespace kiv_engine::testing
