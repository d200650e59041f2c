#include "kiv-platform-macos/image/gif_lzw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kiv_platform_macos::image::formats {

namespace {

constexpr uint32_t MAX_CODES = 4096;
constexpr unsigned MAX_WIDTH = 12;

// Codes packed least significant bit first across the data sub-blocks, read up to the terminator.
class Codes {
public:
    Codes(std::span<const uint8_t> bytes, size_t at) : m_bytes(bytes), m_at(at), m_block_end(at) {}

    bool next(unsigned width, uint32_t& code) {
        if (m_count < width) refill();
        if (m_count < width) return false;
        code = uint32_t(m_bits & ((1u << width) - 1));
        m_bits >>= width;
        m_count -= width;
        return true;
    }

    // The offset just past the terminator, skipping whatever data the frame did not need.
    std::optional<size_t> finish() {
        if (m_broken) return std::nullopt;
        if (m_ended) return m_at;
        m_at = m_block_end;
        for (;;) {
            if (m_at >= m_bytes.size()) return std::nullopt;
            const size_t length = m_bytes[m_at++];
            if (length == 0) return m_at;
            if (length > m_bytes.size() - m_at) return std::nullopt;
            m_at += length;
        }
    }

private:
    void refill() {
        while (m_count <= 56) {
            if (m_at < m_block_end) {
                m_bits |= uint64_t(m_bytes[m_at++]) << m_count;
                m_count += 8;
                continue;
            }
            if (m_ended || m_broken) return;
            if (m_at >= m_bytes.size()) {
                m_broken = true;
                return;
            }
            const size_t length = m_bytes[m_at++];
            if (length == 0) {
                m_ended = true;
                return;
            }
            if (length > m_bytes.size() - m_at) {
                m_broken = true;
                return;
            }
            m_block_end = m_at + length;
        }
    }

    std::span<const uint8_t> m_bytes;
    size_t m_at, m_block_end;
    uint64_t m_bits = 0;
    unsigned m_count = 0;
    bool m_ended = false, m_broken = false;
};

// Pixels gathered into rows and handed on as each row fills.
class Rows {
public:
    Rows(uint32_t width, uint32_t height, const GifRowSink& sink, std::vector<uint8_t>& line)
        : m_width(width), m_height(height), m_sink(sink), m_line(line) {
        m_line.resize(width);
    }

    bool done() const { return m_row == m_height; }
    bool stopped() const { return m_stopped; }

    void put(const uint8_t* pixels, size_t count) {
        while (count > 0 && !done()) {
            const size_t take = std::min<size_t>(count, m_width - m_x);
            std::memcpy(m_line.data() + m_x, pixels, take);
            m_x += uint32_t(take);
            pixels += take;
            count -= take;
            if (m_x == m_width) {
                m_x = 0;
                if (!m_sink(m_row++, m_line.data())) {
                    m_stopped = true;
                    m_row = m_height;
                }
            }
        }
    }

private:
    uint32_t m_width, m_height, m_x = 0, m_row = 0;
    const GifRowSink& m_sink;
    std::vector<uint8_t>& m_line;
    bool m_stopped = false;
};

}  // namespace

std::optional<size_t> GifFrameDecoder::decode(std::span<const uint8_t> bytes, size_t at, uint32_t width,
                                              uint32_t height, const GifRowSink& sink) {
    if (width == 0 || height == 0 || at >= bytes.size()) return std::nullopt;
    const unsigned minimum = bytes[at];
    if (minimum < 2 || minimum > 8) return std::nullopt;
    const uint32_t clear = 1u << minimum, end = clear + 1;

    // Every string a code stands for lies in `written`: the literals first, then each string as it was
    // given out since the last clear code. A new code is the last string given out and the first
    // pixel of the one after it, which `written` holds right there. Once the table is full nothing is
    // added until the next clear, so what is written stays within what the table's strings span (and
    // within the frame's pixels).
    std::vector<uint8_t>& written = m_written;
    if (written.size() < 4096) written.resize(4096);
    for (uint32_t i = 0; i < clear; ++i) written[i] = uint8_t(i);
    std::array<uint32_t, MAX_CODES> start{};
    std::array<uint16_t, MAX_CODES> length{};
    for (uint32_t i = 0; i < clear; ++i) {
        start[i] = i;
        length[i] = 1;
    }

    Codes codes(bytes, at + 1);
    Rows rows(width, height, sink, m_line);
    size_t used = clear;
    uint32_t next = end + 1;
    unsigned code_width = minimum + 1;
    bool have_last = false;
    size_t last_at = 0, last_length = 0;

    while (!rows.done()) {
        uint32_t code = 0;
        if (!codes.next(code_width, code)) return std::nullopt;
        if (code == clear) {
            used = clear;
            next = end + 1;
            code_width = minimum + 1;
            have_last = false;
            continue;
        }
        // A code may be the one the table is about to make only when there is a last string to make it of.
        if (code == end || code > next || (code == next && !have_last)) return std::nullopt;
        const bool room = next < MAX_CODES;
        if (have_last && room) {
            start[next] = uint32_t(last_at);
            length[next] = uint16_t(last_length + 1);
            ++next;
            if (next == (1u << code_width) && code_width < MAX_WIDTH) ++code_width;
        }
        const size_t from = start[code], count = length[code];
        if (!room) {
            rows.put(written.data() + from, count);
        } else {
            if (used + count > written.size()) written.resize(std::max(written.size() * 2, used + count));
            // All but the last pixel come from before `used`; the last may be the one just written
            // (a code made from the string given out just before and its own first pixel).
            std::memcpy(written.data() + used, written.data() + from, count - 1);
            written[used + count - 1] = written[from + count - 1];
            last_at = used;
            last_length = count;
            used += count;
            rows.put(written.data() + last_at, count);
        }
        have_last = true;
    }
    if (rows.stopped()) return std::nullopt;
    return codes.finish();
}

}  // namespace kiv_platform_macos::image::formats
