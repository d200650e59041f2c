#include "kiv-host/x11/edid.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kiv_host::x11 {
namespace {

// A base block with the fixed header, manufacturer "DEL" (0x10AC), product 0xA0C5, serial 0x12345678,
// and the checksum that makes it sum to zero.
std::vector<uint8_t> edid_block() {
    std::vector<uint8_t> block(128, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), block.begin());
    block[8] = 0x10;
    block[9] = 0xAC;
    block[10] = 0xC5;
    block[11] = 0xA0;
    block[12] = 0x78;
    block[13] = 0x56;
    block[14] = 0x34;
    block[15] = 0x12;
    block[18] = 1;
    block[19] = 4;
    uint8_t sum = 0;
    for (size_t i = 0; i < 127; ++i) sum = uint8_t(sum + block[i]);
    block[127] = uint8_t(0x100 - sum);
    return block;
}

TEST(Edid, ReadsTheMonitorsIds) {
    auto ids = parse_edid(edid_block());
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->vendor, 0x10ACu);
    EXPECT_EQ(ids->model, 0xA0C5u);
    EXPECT_EQ(ids->serial, 0x12345678u);
    // Extension blocks after the base block change nothing.
    auto longer = edid_block();
    longer.resize(256, 0xEE);
    EXPECT_EQ(parse_edid(longer), ids);
}

TEST(Edid, RefusesBlocksThatAreNotEdid) {
    auto short_block = edid_block();
    short_block.resize(127);
    auto bad_header = edid_block();
    bad_header[0] = 0xFF;
    auto bad_sum = edid_block();
    bad_sum[20] ^= 1;
    for (const auto& block : {short_block, bad_header, bad_sum, std::vector<uint8_t>{}})
        EXPECT_FALSE(parse_edid(block));
}

}  // namespace
}  // namespace kiv_host::x11
