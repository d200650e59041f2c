#include "kiv-platform-macos/tests/video_clip.h"

#include <fstream>
#include <string>
#include <vector>

namespace kiv_platform_macos::testing {

void write_test_clip(const std::filesystem::path& path, uint32_t frames) {
    constexpr uint32_t W = 64, H = 48, ROW = W * 3, FRAME = ROW * H;
    std::string out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(char(v & 0xFF));
        out.push_back(char(v >> 8));
    };
    auto tag = [&](const char* t) { out.append(t, 4); };
    auto patch = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    tag("RIFF");
    const size_t riff_size = out.size();
    u32(0);
    tag("AVI ");
    tag("LIST");
    const size_t hdrl_size = out.size();
    u32(0);
    tag("hdrl");
    tag("avih");
    u32(56);
    u32(100000);     // microseconds a frame
    u32(FRAME * 10);  // bytes a second
    u32(0);
    u32(0x10);  // has an index
    u32(frames);
    u32(0);
    u32(1);
    u32(FRAME);
    u32(W);
    u32(H);
    for (int i = 0; i < 4; ++i) u32(0);
    tag("LIST");
    const size_t strl_size = out.size();
    u32(0);
    tag("strl");
    tag("strh");
    u32(56);
    tag("vids");
    tag("DIB ");
    u32(0);
    u16(0);
    u16(0);
    u32(0);
    u32(1);
    u32(10);
    u32(0);
    u32(frames);
    u32(FRAME);
    u32(0xFFFFFFFF);
    u32(0);
    u16(0);
    u16(0);
    u16(uint16_t(W));
    u16(uint16_t(H));
    tag("strf");
    u32(40);
    u32(40);
    u32(W);
    u32(H);  // positive: rows bottom up
    u16(1);
    u16(24);
    u32(0);
    u32(FRAME);
    for (int i = 0; i < 4; ++i) u32(0);
    patch(strl_size, uint32_t(out.size() - strl_size - 4));
    patch(hdrl_size, uint32_t(out.size() - hdrl_size - 4));
    tag("LIST");
    const size_t movi_size = out.size();
    u32(0);
    const size_t movi_start = out.size();
    tag("movi");
    std::vector<uint32_t> offsets;
    for (uint32_t f = 0; f < frames; ++f) {
        offsets.push_back(uint32_t(out.size() - movi_start));
        tag("00db");
        u32(FRAME);
        for (uint32_t row = 0; row < H; ++row) {
            const uint32_t y = H - 1 - row;
            for (uint32_t x = 0; x < W; ++x) {
                uint8_t r = 0, g = 0, b = 0;
                const bool left = x < W / 2, top = y < H / 2;
                if (top && left) r = 0xD0, g = 0x30, b = 0x20;
                if (top && !left) r = 0x20, g = 0xA0, b = 0x40;
                if (!top && left) r = 0x20, g = 0x50, b = 0xC0;
                if (!top && !left) r = g = b = 0xF0;
                if (x >= f * 4 && x < f * 4 + 4) r = g = b = 0;
                out.push_back(char(b));
                out.push_back(char(g));
                out.push_back(char(r));
            }
        }
    }
    patch(movi_size, uint32_t(out.size() - movi_size - 4));
    tag("idx1");
    u32(16 * frames);
    for (uint32_t f = 0; f < frames; ++f) {
        tag("00db");
        u32(0x10);
        u32(offsets[f]);
        u32(FRAME);
    }
    patch(riff_size, uint32_t(out.size() - 8));
    std::ofstream(path, std::ios::binary) << out;
}

}  // namespace kiv_platform_macos::testing
