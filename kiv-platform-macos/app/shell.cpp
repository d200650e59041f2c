#include "kiv-platform-macos/app/shell.h"

#include "kiv-platform-apple/notifications/notifications.h"
#include "kiv-core/audio/payload.h"
#include "kiv-platform-apple/audio/speaker.h"
#include "kiv-platform-apple/speech/speech.h"
#include "kiv-platform-macos/global_shortcut/global_shortcut.h"
#include "kiv-platform-macos/image/assets.h"

namespace kiv_platform_macos::app {

Shell::Shell(HostServices services, window::SurfaceLink& link, uint64_t id)
    : m_services(services),
      m_link(link),
      m_id(id),
      m_windows(std::make_shared<window::Windows>(window::Services{services.host, services.system}, link, id)),
      m_shortcuts(services.hot_keys ? std::make_unique<global_shortcut::GlobalShortcuts>(*services.hot_keys)
                                    : nullptr),
      m_notifications(std::make_unique<kiv_platform_apple::notifications::Center>(services.notifications)) {}

Shell::~Shell() = default;

kiv_platform_apple::audio::Speaker& Shell::speaker() {
    if (m_speaker) return *m_speaker;
    std::weak_ptr<Shell> weak = weak_from_this();
    kiv_platform_apple::audio::Services services{
        run_loop(), m_services.host.background(), m_services.host.media_clock(), m_services.audio,
        [weak](uint32_t id, kiv_core::audio::AudioEvent event) {
            if (auto shell = weak.lock())
                shell->link().event(1, kiv_core::ops::EventKind::Audio, kiv_core::audio::event_payload(id, event));
        },
        // The engine has granted the source; here it only becomes a file.
        [weak](std::string_view source) -> std::optional<std::string> {
            auto shell = weak.lock();
            if (!shell) return std::nullopt;
            if (source.starts_with("asset:")) {
                if (!shell->assets) return std::nullopt;
                auto found = image::resolve_asset(image::AssetBase::directory(*shell->assets), source);
                if (!found || !found->file) return std::nullopt;
                return found->file->string();
            }
            if (source.starts_with("file://")) source.remove_prefix(7);
            if (source.starts_with("localhost/")) source.remove_prefix(9);
            if (!source.starts_with("/")) return std::nullopt;
            return std::string(source);
        }};
    m_speaker = std::make_unique<kiv_platform_apple::audio::Speaker>(std::move(services));
    return *m_speaker;
}

kiv_platform_apple::speech::Recognition& Shell::speech() {
    if (!m_speech) m_speech = std::make_unique<kiv_platform_apple::speech::Recognition>(m_services.speech, run_loop());
    return *m_speech;
}

std::shared_ptr<Shell> Shell::make(HostServices services, window::SurfaceLink& link, uint64_t id) {
    return std::shared_ptr<Shell>(new Shell(services, link, id));
}

void Shell::later(std::function<void(Shell&)> step) {
    std::weak_ptr<Shell> weak = weak_from_this();
    run_loop().post([weak, step = std::move(step)] {
        if (auto shell = weak.lock()) step(*shell);
    });
}

}  // namespace kiv_platform_macos::app
