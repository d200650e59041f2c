// Sound files decoded from memory, as sounds and players get them (WAV, AIFF, FLAC, Ogg, MP3):
// libsndfile reads the bytes through the decoder's virtual-file callbacks (length, seek, read,
// tell), which keep every read and seek inside them whatever the library asks. A file that decodes
// keeps within the limits given and the format's bounds.
#include "kiv-host/audio/decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace audio = kiv_host::audio;
    for (const audio::Limits limits : {audio::Limits{1.0, 1u << 20}, audio::Limits{0.01, 64}}) {
        auto decoded = audio::decode(std::span<const uint8_t>(data, size), limits);
        if (!decoded) {
            if (decoded.error().empty()) std::abort();
            continue;
        }
        const audio::Pcm& pcm = decoded->pcm;
        if (pcm.channels == 0 || pcm.channels > audio::MAX_CHANNELS || pcm.rate == 0 || pcm.rate > audio::MAX_RATE)
            std::abort();
        if (pcm.samples.size() > limits.max_samples || pcm.samples.size() % pcm.channels != 0) std::abort();
        if (double(pcm.frames()) > limits.max_seconds * pcm.rate + 1) std::abort();
    }
    return 0;
}
