#include "kiv-platform-macos/native/video_host.h"

#include "kiv-core/log/log.h"
#include "kiv-core/url/url.h"
#include "kiv-engine/net/assets.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/layer/layer.h"
#include "kiv-host/loop/run_loop.h"
#include "kiv-host/video/video_player.h"
#include "kiv-platform-macos/image/assets.h"
#include "kiv-platform-macos/native/native.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/native_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_platform_macos::native {

namespace {

using kiv_core::element::SharedString;
using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;
using kiv_core::ops::PayloadValue;

// The shortest time between two progress reports.
constexpr double SHORTEST_PROGRESS_MS = 16;

bool same_video_source(const std::optional<SharedString>& a, const std::optional<SharedString>& b) {
    if (!a || !b) return !a && !b;
    return std::string_view(*a) == std::string_view(*b);
}

// A file path as a file URL, each byte outside the unreserved set and "/" percent-encoded.
std::string file_url(const std::string& path) {
    std::string url = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url.push_back(char(c));
        } else {
            constexpr char HEX[] = "0123456789ABCDEF";
            url.push_back('%');
            url.push_back(HEX[c >> 4]);
            url.push_back(HEX[c & 15]);
        }
    }
    return url;
}

kiv_host::layer::Gravity video_gravity(uint8_t fit) {
    // 0 cover, 2 fill (stretch); everything else is shown whole.
    if (fit == 0) return kiv_host::layer::Gravity::ResizeAspectFill;
    if (fit == 2) return kiv_host::layer::Gravity::Resize;
    return kiv_host::layer::Gravity::ResizeAspect;
}


}  // namespace

// The view that shows the frames: pointer events pass through it to the node.
class VideoFrameView final : public view::NativeView {
public:
    VideoFrameView() : NativeView(view::ViewClass::Foreign) {}
};

std::optional<std::string> video_location(std::string_view source, const std::shared_ptr<kiv_engine::Assets>& assets) {
    if (source.starts_with("asset:/")) {
        auto* reader = dynamic_cast<image::AssetReader*>(assets.get());
        if (!reader || !reader->asset_base()) return std::nullopt;
        const auto& base = *reader->asset_base();
        std::string_view path = source.substr(6);
        while (path.starts_with('/')) path.remove_prefix(1);
        if (base.url) {
            std::string joined = *base.url;
            while (!joined.empty() && joined.back() == '/') joined.pop_back();
            joined += "/";
            joined += path;
            auto parsed = kiv_core::url::parse(joined);
            if (!parsed) return std::nullopt;
            return parsed->href();
        }
        auto found = image::resolve_asset(base, source);
        std::error_code error;
        if (!found || !found->file || !std::filesystem::is_regular_file(*found->file, error)) return std::nullopt;
        return file_url(found->file->string());
    }
    if (source.find("://") != std::string_view::npos) {
        auto parsed = kiv_core::url::parse(source);
        if (!parsed) return std::nullopt;
        return parsed->href();
    }
    if (source.empty()) return std::nullopt;
    std::string path(source);
    if (!path.starts_with('/')) {
        std::error_code error;
        path = std::filesystem::absolute(path, error).string();
        if (error) return std::nullopt;
    }
    return file_url(path);
}

// What the source's status checks share: reported once per source.
struct VideoStatus {
    bool loaded = false;
    bool failed = false;
    bool buffering = false;
};

struct VideoHost::State final : std::enable_shared_from_this<VideoHost::State> {
    std::weak_ptr<view::KivView> view;
    uint32_t node = 0;
    VideoHostContext context;
    std::shared_ptr<kiv_host::video::Player> player;
    std::shared_ptr<VideoFrameView> shown;
    std::shared_ptr<VideoStatus> status = std::make_shared<VideoStatus>();
    std::shared_ptr<const kiv_core::mount::VideoProps> props;
    bool repeat = false;
    bool ended = false;
    // The pending progress tick; bumped to stop the running one.
    uint64_t progress_generation = 0;
    std::optional<uint64_t> progress_timer;
    double progress_ms = 250;
    std::optional<double> last_progress;

    bool listens(EventKind kind) const {
        auto v = view.lock();
        return v && v->state().listeners.has(kind);
    }
    void send(EventKind kind, EventPayload payload) const {
        if (listens(kind) && context.send) context.send(node, kind, std::move(payload));
    }
    double item_duration() const {
        const double d = player ? player->duration() : std::numeric_limits<double>::quiet_NaN();
        return std::isfinite(d) ? d : std::numeric_limits<double>::quiet_NaN();
    }

    // One status check of the current player.
    void report() {
        if (!player) return;
        player->update();
        if (player->status() == kiv_host::video::ItemStatus::Failed && !status->failed) {
            status->failed = true;
            std::string message = player->error();
            if (message.empty()) message = "the video failed to load";
            kiv_core::log::warn("js", "video: {}", message);
            send(EventKind::Error, EventPayload::fields({{SharedString::from_static("message"), PayloadValue::text(message)}}));
        } else if (player->status() == kiv_host::video::ItemStatus::Ready && !status->loaded) {
            status->loaded = true;
            send(EventKind::Load, EventPayload::fields({{SharedString::from_static("duration"), PayloadValue::number(item_duration())},
                                                        {SharedString::from_static("width"), PayloadValue::number(player->width())},
                                                        {SharedString::from_static("height"), PayloadValue::number(player->height())}}));
        }
        const bool buffering = player->waiting() && !status->failed;
        if (buffering != status->buffering) {
            status->buffering = buffering;
            send(EventKind::Buffer, EventPayload::fields({{SharedString::from_static("isBuffering"), PayloadValue::boolean(buffering)}}));
        }
        show_frame();
        if (player->take_end()) end_of_playback();
    }

    void show_frame() {
        if (!player || !shown) return;
        if (auto frame = player->take_frame()) shown->layer()->set_contents(std::move(frame));
    }

    void end_of_playback() {
        send(EventKind::End, EventPayload::fields({}));
        ended = !repeat;
        if (repeat && player) {
            player->seek(0);
            player->play(props ? double(props->rate) : 1.0);
        }
    }

    // Checks a new source's status every 100 ms until it loaded or failed, 301 checks at most.
    static void poll(std::weak_ptr<State> weak, std::weak_ptr<kiv_host::video::Player> weak_player,
                     std::weak_ptr<VideoStatus> weak_status, uint32_t attempt) {
        auto self = weak.lock();
        auto player = weak_player.lock();
        auto status = weak_status.lock();
        if (!self || !player || !status || self->player != player) return;
        self->report();
        if (status->loaded || status->failed || attempt > LAST_POLL_ATTEMPT) return;
        self->context.run_loop->post_after(kiv_core::time::Duration::from_millis(POLL_INTERVAL_MS),
                                           [weak, weak_player, weak_status, attempt] { poll(weak, weak_player, weak_status, attempt + 1); });
    }

    // The periodic progress report, every `progress_ms` while there is a player.
    void start_progress() {
        stop_progress();
        if (!player) return;
        schedule_progress(++progress_generation);
    }
    void stop_progress() {
        ++progress_generation;
        if (progress_timer) context.run_loop->cancel(*progress_timer);
        progress_timer.reset();
    }
    void schedule_progress(uint64_t generation) {
        std::weak_ptr<State> weak = weak_from_this();
        const auto delay = kiv_core::time::Duration::from_millis(uint64_t(std::llround(progress_ms)));
        progress_timer = context.run_loop->post_after(delay, [weak, generation] {
            auto self = weak.lock();
            if (!self || self->progress_generation != generation) return;
            self->progress_timer.reset();
            self->progress_tick();
            if (self->progress_generation == generation) self->schedule_progress(generation);
        });
    }
    void progress_tick() {
        if (!player) return;
        report();
        if (!player) return;
        double at = player->position();
        if (!std::isfinite(at) || at < 0) at = 0;
        // Like a time observer, it reports while time moves (or jumps), not while it stands still.
        if (last_progress && *last_progress == at) return;
        last_progress = at;
        send(EventKind::Progress, EventPayload::fields({{SharedString::from_static("currentTime"), PayloadValue::number(at)},
                                                        {SharedString::from_static("duration"), PayloadValue::number(item_duration())}}));
    }

    void close() {
        stop_progress();
        last_progress.reset();
        if (player) player->pause();
        player.reset();
    }

    void apply(const kiv_core::mount::VideoProps& record) {
        if (!av_foundation()) return;
        const kiv_core::mount::VideoProps old = props ? *props : kiv_core::mount::VideoProps{};
        bool new_player = false;
        bool source_changed = !same_video_source(old.source, record.source);
        if (source_changed) {
            close();
            status = std::make_shared<VideoStatus>();
            ended = false;
            if (record.source) {
                const std::string text(*record.source);
                auto location = video_location(text, context.assets);
                std::unique_ptr<kiv_host::video::Player> made;
                if (location) made = kiv_host::video::make_player(*location);
                if (!made) {
                    status->failed = true;
                    send(EventKind::Error, EventPayload::fields({{SharedString::from_static("message"),
                                                                  PayloadValue::text(text + ": cannot resolve the video's location")}}));
                } else {
                    player = std::move(made);
                    new_player = true;
                    send(EventKind::LoadStart, EventPayload::fields({}));
                    poll(weak_from_this(), player, status, 0);
                }
            }
        }
        // The view goes with its player: made for a new one, gone without one.
        if (new_player || (source_changed && !player) || record.controls != old.controls) {
            auto v = view.lock();
            if (shown && v) v->remove_native(shown.get());
            shown.reset();
            if (player && v) {
                shown = std::make_shared<VideoFrameView>();
                const auto& p = v->state().placement;
                v->set_native(shown, 0, 0, p.width, p.height);
                show_frame();
            }
        }
        if (new_player || record.progress_interval_ms != old.progress_interval_ms || !props) {
            const double interval = double(record.progress_interval_ms);
            progress_ms = std::isnan(interval) ? SHORTEST_PROGRESS_MS : std::max(interval, SHORTEST_PROGRESS_MS);
            if (player) start_progress();
        }
        repeat = record.repeat;
        if (player) {
            if (!record.paused && old.paused && ended) {
                ended = false;
                player->seek(0);
            }
            player->set_muted(record.muted);
            // A volume that is not a number plays at full volume, as the default does.
            const double volume = std::isnan(record.volume) ? 1.0 : std::clamp(double(record.volume), 0.0, 1.0);
            player->set_volume(volume);
            if (record.paused)
                player->pause();
            else
                player->play(double(record.rate));
        }
        if (shown) shown->layer()->set_contents_gravity(video_gravity(record.fit));
        props = std::make_shared<const kiv_core::mount::VideoProps>(record);
    }

    void seek(double seconds) {
        if (!player) return;
        player->seek(std::isnan(seconds) ? 0 : std::max(seconds, 0.0));
        if (ended && props && !props->paused) {
            ended = false;
            player->play(double(props->rate));
        } else {
            ended = false;
        }
    }
};

VideoHost::VideoHost(view::KivView& v, VideoHostContext context) : m_state(std::make_shared<State>()) {
    m_state->view = std::static_pointer_cast<view::KivView>(v.shared_from_this());
    m_state->node = v.id();
    m_state->context = std::move(context);
}

VideoHost::~VideoHost() {
    if (m_state) m_state->close();
}
VideoHost::VideoHost(VideoHost&&) noexcept = default;
VideoHost& VideoHost::operator=(VideoHost&& other) noexcept {
    if (this != &other) {
        if (m_state) m_state->close();
        m_state = std::move(other.m_state);
    }
    return *this;
}

const std::shared_ptr<const kiv_core::mount::VideoProps>& VideoHost::props() const {
    static const std::shared_ptr<const kiv_core::mount::VideoProps> none;
    return m_state ? m_state->props : none;
}
void VideoHost::apply(const kiv_core::mount::VideoProps& props) {
    if (m_state) m_state->apply(props);
}
void VideoHost::seek(double seconds) {
    if (m_state) m_state->seek(seconds);
}
bool VideoHost::has_player() const { return m_state && m_state->player; }
std::shared_ptr<view::NativeView> VideoHost::shown() const { return m_state ? m_state->shown : nullptr; }

}  // namespace kiv_platform_macos::native
