#include "kiv-platform-macos/surface/sink.h"

#include "kiv-core/fatal.h"

#include <utility>

namespace kiv_platform_macos::surface {

Sink::Sink(SinkParts parts) : m_parts(std::move(parts)) {
    if (!m_parts.loop || !m_parts.wake_flag || !m_parts.stamp_batches || !m_parts.on_wake)
        throw kiv_core::Fatal("a mount sink needs a run loop, its flags and a wake handler");
}

void Sink::send(Message message) {
    // A surface that stopped dropped its receiving end: what the engine still says is not wanted.
    if (m_parts.sender.send(std::move(message))) return;
    if (m_parts.wake_flag->exchange(true, std::memory_order_acq_rel)) return;
    m_parts.loop->post([id = m_parts.surface_id, on_wake = m_parts.on_wake] { on_wake(id); });
}

void Sink::submit(kiv_core::mount::MountBatch batch) {
    std::optional<kiv_core::time::Instant> submitted;
    if (m_parts.stamp_batches->load(std::memory_order_acquire)) submitted = kiv_core::time::now();
    send(message::Batch{std::move(batch), submitted});
}

void Sink::report_error(std::string message) { send(message::Error{std::move(message)}); }

void Sink::report(kiv_engine::error::AppError error) { send(message::Error{error.display()}); }

void Sink::request_frame() { send(message::FrameRequest{}); }

void Sink::hot_update_failed() { send(message::HotUpdateFailed{}); }

void Sink::run_on_main_thread(kiv_core::main_thread::MainThreadTask task) {
    send(message::Task{std::move(task)});
}

void Sink::resized(float width, float height) { send(message::Resized{width, height}); }

bool Sink::load_chunk(std::string id) {
    if (!m_parts.chunk_dir) return false;
    send(message::ChunkLoad{std::move(id)});
    return true;
}

}  // namespace kiv_platform_macos::surface
