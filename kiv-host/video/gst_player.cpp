// GStreamer behind the video players: a `playbin` per player, its video drawn into an application
// sink as BGRx frames (cairo's own layout on little-endian machines), its bus read on the main
// thread when the host asks, so no GLib loop has to run for it.

#include "kiv-host/video/video_player.h"

#include "kiv-host/canvas/image.h"

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kiv_host::video {

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

class GstPlayer final : public Player {
public:
    GstPlayer(GstElement* playbin, GstElement* sink) : m_playbin(playbin), m_sink(sink), m_bus(gst_element_get_bus(playbin)) {}
    ~GstPlayer() override {
        gst_element_set_state(m_playbin, GST_STATE_NULL);
        if (m_bus) gst_object_unref(m_bus);
        if (m_last_buffer) gst_buffer_unref(m_last_buffer);
        gst_object_unref(m_sink);
        gst_object_unref(m_playbin);
    }
    GstPlayer(const GstPlayer&) = delete;
    GstPlayer& operator=(const GstPlayer&) = delete;

    void update() override {
        if (!m_bus) return;
        while (GstMessage* message = gst_bus_pop(m_bus)) {
            switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR: {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                if (m_status != ItemStatus::Failed) {
                    m_status = ItemStatus::Failed;
                    m_error = error && error->message ? error->message : "";
                }
                if (error) g_error_free(error);
                break;
            }
            case GST_MESSAGE_ASYNC_DONE:
                // The pipeline has its first frame: the item can be played.
                if (GST_MESSAGE_SRC(message) == GST_OBJECT(m_playbin) && m_status == ItemStatus::Unknown) {
                    m_status = ItemStatus::Ready;
                    read_size();
                }
                break;
            case GST_MESSAGE_EOS: m_end = true; break;
            case GST_MESSAGE_BUFFERING: {
                gint percent = 100;
                gst_message_parse_buffering(message, &percent);
                m_buffering = percent < 100;
                break;
            }
            default: break;
            }
            gst_message_unref(message);
        }
    }

    ItemStatus status() const override { return m_status; }
    const std::string& error() const override { return m_error; }
    bool waiting() const override { return m_playing && m_buffering; }
    bool take_end() override { return std::exchange(m_end, false); }

    double duration() const override {
        gint64 nanos = 0;
        if (!gst_element_query_duration(m_playbin, GST_FORMAT_TIME, &nanos) || nanos < 0) return NOT_A_NUMBER;
        return double(nanos) / 1e9;
    }
    double position() const override {
        gint64 nanos = 0;
        if (!gst_element_query_position(m_playbin, GST_FORMAT_TIME, &nanos) || nanos < 0) return NOT_A_NUMBER;
        return double(nanos) / 1e9;
    }
    int width() const override { return m_width; }
    int height() const override { return m_height; }

    std::shared_ptr<canvas::Image> take_frame() override {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(m_sink), 0);
        // Paused, nothing new comes: the sink keeps the frame it shows (the one it prerolled with).
        if (!sample) sample = gst_base_sink_get_last_sample(GST_BASE_SINK(m_sink));
        if (!sample) return nullptr;
        std::shared_ptr<canvas::Image> image;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstVideoInfo info;
        if (buffer && buffer != m_last_buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            if (m_last_buffer) gst_buffer_unref(m_last_buffer);
            m_last_buffer = gst_buffer_ref(buffer);
            image = picture(buffer, info);
        }
        gst_sample_unref(sample);
        return image;
    }

    void play(double rate) override {
        m_playing = true;
        if (rate > 0 && rate != m_rate) {
            m_rate = rate;
            const gint64 at = current_nanos();
            gst_element_seek(m_playbin, rate, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                             GST_SEEK_TYPE_SET, at, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
        }
        gst_element_set_state(m_playbin, GST_STATE_PLAYING);
    }
    void pause() override {
        m_playing = false;
        gst_element_set_state(m_playbin, GST_STATE_PAUSED);
    }
    void seek(double seconds) override {
        const gint64 at = gint64(std::llround(std::max(seconds, 0.0) * 1e9));
        gst_element_seek(m_playbin, m_rate, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                         GST_SEEK_TYPE_SET, at, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
        m_end = false;
    }
    void set_volume(double volume) override { g_object_set(m_playbin, "volume", volume, nullptr); }
    void set_muted(bool muted) override { g_object_set(m_playbin, "mute", muted ? TRUE : FALSE, nullptr); }

private:
    gint64 current_nanos() const {
        gint64 nanos = 0;
        return gst_element_query_position(m_playbin, GST_FORMAT_TIME, &nanos) && nanos >= 0 ? nanos : 0;
    }

    void read_size() {
        GstPad* pad = gst_element_get_static_pad(m_sink, "sink");
        if (!pad) return;
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            GstVideoInfo info;
            if (gst_video_info_from_caps(&info, caps)) {
                m_width = GST_VIDEO_INFO_WIDTH(&info);
                m_height = GST_VIDEO_INFO_HEIGHT(&info);
            }
            gst_caps_unref(caps);
        }
        gst_object_unref(pad);
    }

    std::shared_ptr<canvas::Image> picture(GstBuffer* buffer, const GstVideoInfo& info) {
        const int width = GST_VIDEO_INFO_WIDTH(&info);
        const int height = GST_VIDEO_INFO_HEIGHT(&info);
        if (width <= 0 || height <= 0) return nullptr;
        m_width = width;
        m_height = height;
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(&info), buffer, GST_MAP_READ)) return nullptr;
        auto image = std::make_shared<canvas::Image>(width, height);
        const auto* source = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        const int source_stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        for (int y = 0; y < height; ++y) {
            uint32_t* row = image->row(y);
            std::memcpy(row, source + size_t(y) * size_t(source_stride), size_t(width) * 4);
            // BGRx leaves the fourth byte undefined; video is opaque.
            for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;
        }
        gst_video_frame_unmap(&frame);
        image->mark_dirty();
        return image;
    }

    GstElement* m_playbin;
    GstElement* m_sink;
    GstBus* m_bus;
    GstBuffer* m_last_buffer = nullptr;
    ItemStatus m_status = ItemStatus::Unknown;
    std::string m_error;
    double m_rate = 1;
    int m_width = 0;
    int m_height = 0;
    bool m_buffering = false;
    bool m_playing = false;
    bool m_end = false;
};

}  // namespace

bool available() {
    static const bool started = [] {
        GError* error = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &error);
        if (error) g_error_free(error);
        return ok;
    }();
    return started;
}

std::unique_ptr<Player> make_player(const std::string& uri) {
    if (!available()) return nullptr;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!playbin || !sink) {
        if (playbin) gst_object_unref(gst_object_ref_sink(playbin));
        if (sink) gst_object_unref(gst_object_ref_sink(sink));
        return nullptr;
    }
    gst_object_ref_sink(playbin);
    gst_object_ref_sink(sink);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
    g_object_set(sink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, nullptr);
    gst_caps_unref(caps);
    g_object_set(playbin, "uri", uri.c_str(), "video-sink", sink, nullptr);
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    return std::make_unique<GstPlayer>(playbin, sink);
}

}  // namespace kiv_host::video
