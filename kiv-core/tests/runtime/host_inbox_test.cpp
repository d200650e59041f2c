// The events an embedding app posts while no engine listens: at most 256, the oldest dropped first.

#include "kiv-core/host_channel/host_inbox.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_core::host_channel {
namespace {

TEST(HostInboxTest, KeepsTheNewest256AndHandsBackTheOneItDropped) {
    HostInbox inbox;
    for (int i = 0; i < 256; ++i) EXPECT_FALSE(inbox.push({fmt::format("e{}", i), i}));
    auto dropped = inbox.push({"e256", 256});
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->name, "e0");
    auto all = inbox.take_all();
    ASSERT_EQ(all.size(), 256u);
    EXPECT_EQ(all.front().name, "e1");
    EXPECT_EQ(inbox.size(), 0u);
}

}  // namespace
}  // namespace kiv_core::host_channel
