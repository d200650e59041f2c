#pragma once
// Video playback: a player for one URL that decodes on its own threads and hands its frames to the
// main thread as pictures, for the platform's video hosts to show in their nodes. What the player
// reports (ready, failed, buffering, the end) is read by `update`, on the main thread; nothing calls
// back on its own. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

namespace kiv_host::canvas {
class Image;
}

namespace kiv_host::video {

enum class ItemStatus : uint8_t { Unknown = 0, Ready = 1, Failed = 2 };

class Player {
public:
    virtual ~Player() = default;
    // Takes in what the decoder reported since the last call.
    virtual void update() = 0;
    virtual ItemStatus status() const = 0;
    // The failure's description; empty when none was given.
    virtual const std::string& error() const = 0;
    // Whether playback was asked for but waits for data.
    virtual bool waiting() const = 0;
    // Whether the end was reached since the last call (each end is told once).
    virtual bool take_end() = 0;
    // The duration and position in seconds; not a number when unknown.
    virtual double duration() const = 0;
    virtual double position() const = 0;
    // The presentation size in pixels; 0 before the first frame is known.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The newest frame not handed out yet, or none.
    virtual std::shared_ptr<canvas::Image> take_frame() = 0;

    // Plays at `rate` (1 is normal speed).
    virtual void play(double rate) = 0;
    virtual void pause() = 0;
    // Moves the playhead to `seconds`, exactly.
    virtual void seek(double seconds) = 0;
    virtual void set_volume(double volume) = 0;
    virtual void set_muted(bool muted) = 0;
};

// Whether players can be made (the media framework started); tried once.
bool available();
// A player for `uri`, paused at its start; none when the framework is not available.
std::unique_ptr<Player> make_player(const std::string& uri);

}  // namespace kiv_host::video
