#include "kiv-platform-macos/surface/inbox.h"

#include "kiv-core/log/log.h"

#include <type_traits>
#include <utility>

namespace kiv_platform_macos::surface {

namespace {
constexpr std::string_view TARGET = "kiv_platform_macos::surface";
}  // namespace

Inbox::Inbox(kiv_host::loop::Receiver<Message> receiver, std::shared_ptr<std::atomic<bool>> wake_flag)
    : m_receiver(std::move(receiver)), m_wake_flag(std::move(wake_flag)) {}

std::vector<Message> Inbox::take_all() {
    // Cleared before reading: a message sent from here on posts a wake-up of its own, so nothing
    // sent during this drain can be left waiting with nobody coming for it.
    m_wake_flag->store(false, std::memory_order_release);
    // Only what is queued now: a task that makes the engine talk again must not keep this drain
    // going; its messages come with their own wake-up.
    std::vector<Message> taken;
    while (auto got = m_receiver.try_receive()) taken.push_back(std::move(*got.value));
    return taken;
}

kiv_host::loop::Received<Message> Inbox::receive_until(kiv_core::time::Instant deadline) {
    return m_receiver.receive_until(deadline);
}

bool Inbox::drain(view::SurfaceLink& surface, mount::Mounter& mounter) {
    std::vector<Message> taken = take_all();
    bool mounted = false;
    for (auto& message : taken) mounted = handle(std::move(message), surface, mounter) || mounted;
    return mounted;
}

bool Inbox::handle(Message message, view::SurfaceLink& surface, mount::Mounter& mounter) {
    return std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, message::Batch>) {
                mounter.apply_batch(&surface, std::move(m.batch));
                if (m.submitted) m_notices.last_submitted = m.submitted;
                return true;
            } else {
                if constexpr (std::is_same_v<M, message::Error>) {
                    kiv_core::log::error(TARGET, "{}", m.text);
                    m_notices.errors.push_back(std::move(m.text));
                } else if constexpr (std::is_same_v<M, message::FrameRequest>) {
                    m_notices.frame_requested = true;
                } else if constexpr (std::is_same_v<M, message::HotUpdateFailed>) {
                    m_notices.hot_update_failed = true;
                } else if constexpr (std::is_same_v<M, message::Resized>) {
                    m_notices.resized = std::pair{m.width, m.height};
                } else if constexpr (std::is_same_v<M, message::ChunkLoad>) {
                    m_notices.chunk_loads.push_back(std::move(m.id));
                } else {
                    static_assert(std::is_same_v<M, message::Task>);
                    std::move(m.task).run();
                }
                return false;
            }
        },
        message);
}

Connection connect(std::optional<std::string> chunk_dir, std::shared_ptr<std::atomic<bool>> stamp_batches,
                   uint64_t surface_id, kiv_host::loop::RunLoop& loop, WakeHandler on_wake,
                   kiv_core::time::Clock clock) {
    auto [sender, receiver] = kiv_host::loop::channel<Message>(std::move(clock));
    auto wake_flag = std::make_shared<std::atomic<bool>>(false);
    auto sink =
        std::make_shared<Sink>(SinkParts{std::move(sender), std::move(chunk_dir), wake_flag,
                                         std::move(stamp_batches), surface_id, &loop, std::move(on_wake)});
    return Connection{std::move(sink), Inbox(std::move(receiver), std::move(wake_flag))};
}

}  // namespace kiv_platform_macos::surface
