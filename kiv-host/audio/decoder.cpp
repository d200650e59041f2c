#include "kiv-host/audio/decoder.h"

#include <fmt/format.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv_host::audio {

namespace {

// The bytes of a file in memory, as libsndfile's virtual file.
struct Memory {
    std::span<const uint8_t> bytes;
    sf_count_t at = 0;
};

sf_count_t length_of(void* user) { return sf_count_t(static_cast<Memory*>(user)->bytes.size()); }

sf_count_t seek_to(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<Memory*>(user);
    const auto size = sf_count_t(m->bytes.size());
    sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? size : 0;
    // Offsets past either end are clamped, never followed.
    if (offset > 0 && base > size - std::min(offset, size)) return m->at = size;
    const sf_count_t target = base + offset;
    m->at = std::clamp<sf_count_t>(target, 0, size);
    return m->at;
}

sf_count_t read_from(void* out, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    const sf_count_t left = sf_count_t(m->bytes.size()) - m->at;
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, left);
    if (n > 0) std::memcpy(out, m->bytes.data() + m->at, size_t(n));
    m->at += n;
    return n;
}

sf_count_t write_to(const void*, sf_count_t, void*) { return 0; }
sf_count_t tell(void* user) { return static_cast<Memory*>(user)->at; }

}  // namespace

// An open libsndfile handle; a stream keeps one, so it is not private to this file's helpers.
namespace sndfile {
struct Closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
}  // namespace sndfile
using SndFile = std::unique_ptr<SNDFILE, sndfile::Closer>;

namespace {

// The header's rate and channels, refused when out of range.
std::optional<std::string> bad_format(const SF_INFO& info) {
    if (info.samplerate <= 0 || info.frames < 1) return "the sound is empty";
    if (info.samplerate > MAX_RATE)
        return fmt::format("the sound's rate of {} Hz is above {} Hz", info.samplerate, MAX_RATE);
    if (info.channels < 1 || info.channels > MAX_CHANNELS)
        return fmt::format("the sound has {} channels; at most {} are played", info.channels, MAX_CHANNELS);
    return std::nullopt;
}

}  // namespace

tl::expected<Decoded, std::string> decode(std::span<const uint8_t> bytes, const Limits& limits) {
    Memory memory{bytes};
    SF_VIRTUAL_IO io{length_of, seek_to, read_from, write_to, tell};
    SF_INFO info{};
    SndFile file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (!file) return tl::unexpected(fmt::format("the sound cannot be decoded: {}", sf_strerror(nullptr)));
    if (auto bad = bad_format(info)) return tl::unexpected(std::move(*bad));
    // Integer files are scaled into -1 to 1.
    sf_command(file.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);

    const auto claimed = uint64_t(info.frames);
    const double wanted = std::ceil(std::max(0.0, limits.max_seconds) * double(info.samplerate));
    const uint64_t frames = std::min<uint64_t>(claimed, wanted >= 1.8e19 ? UINT64_MAX : uint64_t(wanted));
    const auto channels = uint64_t(info.channels);
    // Checked in frames so that the product cannot overflow.
    if (frames > limits.max_samples / channels)
        return tl::unexpected(fmt::format("the sound would take {} samples decoded; at most {} are kept",
                                          frames >= UINT64_MAX / channels ? UINT64_MAX : frames * channels,
                                          limits.max_samples));
    Decoded out;
    out.pcm.rate = uint32_t(info.samplerate);
    out.pcm.channels = uint16_t(info.channels);
    out.pcm.samples.resize(size_t(frames * channels));
    const sf_count_t got = sf_readf_float(file.get(), out.pcm.samples.data(), sf_count_t(frames));
    if (got < 0) return tl::unexpected(fmt::format("the sound cannot be read: {}", sf_strerror(file.get())));
    if (got == 0) return tl::unexpected(std::string("the sound is empty"));
    out.pcm.samples.resize(size_t(uint64_t(got) * channels));
    out.truncated = frames < claimed;
    return out;
}

struct Stream::File {
    SndFile handle;
};

tl::expected<std::unique_ptr<Stream>, std::string> Stream::open(const std::string& path) {
    SF_INFO info{};
    SndFile handle(sf_open(path.c_str(), SFM_READ, &info));
    if (!handle) return tl::unexpected(fmt::format("the audio cannot be decoded: {}", sf_strerror(nullptr)));
    if (auto bad = bad_format(info)) return tl::unexpected(std::move(*bad));
    sf_command(handle.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    std::unique_ptr<Stream> stream(new Stream());
    stream->m_file = std::make_unique<File>(File{std::move(handle)});
    stream->m_rate = uint32_t(info.samplerate);
    stream->m_channels = uint16_t(info.channels);
    if (info.frames > 0 && info.frames < SF_COUNT_MAX) stream->m_length = uint64_t(info.frames);
    return stream;
}

Stream::~Stream() = default;

uint64_t Stream::read(std::vector<float>& out, uint64_t frames) {
    out.resize(size_t(frames * m_channels));
    const sf_count_t got = sf_readf_float(m_file->handle.get(), out.data(), sf_count_t(frames));
    const uint64_t n = got > 0 ? uint64_t(got) : 0;
    out.resize(size_t(n * m_channels));
    return n;
}

bool Stream::seek(uint64_t frame) {
    if (m_length) frame = std::min(frame, *m_length);
    return sf_seek(m_file->handle.get(), sf_count_t(frame), SEEK_SET) >= 0;
}

}  // namespace kiv_host::audio
