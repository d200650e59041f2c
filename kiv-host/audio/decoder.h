#pragma once
// Decoding sound files (WAV, AIFF, FLAC, Ogg Vorbis and Opus, MP3) into 32-bit float samples with
// libsndfile. Nothing is allocated from what a file's header claims before it was checked against
// the caller's limits: a header may claim any length, rate or channel count.

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiv_host::audio {

// Interleaved samples at one rate and channel count.
struct Pcm {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<float> samples;
    uint64_t frames() const { return channels ? samples.size() / channels : 0; }
};

// The most channels and the highest rate a file may have.
inline constexpr int MAX_CHANNELS = 32;
inline constexpr int MAX_RATE = 768'000;

struct Limits {
    // The longest stretch decoded, in seconds; the rest of a longer file is left out.
    double max_seconds = 0;
    // The most samples (frames × channels) held in memory.
    uint64_t max_samples = 0;
};

struct Decoded {
    Pcm pcm;
    // Whether the file is longer than what was decoded.
    bool truncated = false;
};

// Decodes a whole sound file held in memory, within `limits`. Errors are lower-case sentences.
tl::expected<Decoded, std::string> decode(std::span<const uint8_t> bytes, const Limits& limits);

// A sound file read a block at a time, for playback of any length.
class Stream {
public:
    // Opens the file at `path`; the error is a sentence naming what is wrong.
    static tl::expected<std::unique_ptr<Stream>, std::string> open(const std::string& path);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    uint32_t rate() const { return m_rate; }
    uint16_t channels() const { return m_channels; }
    // Frames in the file; none when the format cannot tell.
    std::optional<uint64_t> length() const { return m_length; }
    // Reads up to `frames` frames into `out` (interleaved); answers the frames read, 0 at the end.
    uint64_t read(std::vector<float>& out, uint64_t frames);
    // Moves to `frame` (clamped to the length); false when the file cannot seek.
    bool seek(uint64_t frame);

private:
    Stream() = default;
    struct File;
    std::unique_ptr<File> m_file;
    uint32_t m_rate = 0;
    uint16_t m_channels = 0;
    std::optional<uint64_t> m_length;
};

}  // namespace kiv_host::audio
