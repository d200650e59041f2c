// Navigation bookkeeping: pops, reconciling with what the application declares, and reports of a
// stack's size and insets.

#include "kiv-core/navigation/stack.h"
#include "kiv-core/ops/payload.h"

#include <gtest/gtest.h>

namespace kiv_core::navigation {
namespace {

using Ids = std::vector<uint32_t>;

TEST(NavigationStack, TheRootScreenCannotBePopped) {
    Stack stack;
    stack.reconcile({1});
    EXPECT_EQ(stack.pop(), std::nullopt);
    EXPECT_EQ(stack.entries, Ids{1});
    EXPECT_TRUE(stack.popped.empty());
    Stack empty;
    EXPECT_EQ(empty.pop(), std::nullopt);
}

TEST(NavigationStack, AUserPopStaysUntilTheApplicationCatchesUp) {
    Stack stack;
    EXPECT_EQ(stack.reconcile({1, 4, 7}), Ids{});
    EXPECT_EQ(stack.pop(), std::optional<uint32_t>(7));
    EXPECT_EQ(stack.entries, (Ids{1, 4}));
    // Still declared: 7 stays off the stack.
    EXPECT_EQ(stack.reconcile({1, 4, 7}), (Ids{1, 4}));
    EXPECT_EQ(stack.entries, (Ids{1, 4}));
    EXPECT_EQ(stack.popped, Ids{7});
    // The application catches up and forgets the popped screen.
    stack.reconcile({1, 4});
    EXPECT_TRUE(stack.popped.empty());
    // Declared again later, it shows again.
    stack.reconcile({1, 4, 7});
    EXPECT_EQ(stack.entries, (Ids{1, 4, 7}));
}

TEST(NavigationReports, OnlyChangesAreReported) {
    using Change = Reported::Change;
    Reported r;
    struct Step {
        const char* name;
        float width, height;
        Insets insets;
        Change want;
    };
    const Step steps[] = {
        {"no width yet", 0, 100, {}, Change::Unchanged},
        {"first report", 320, 480, {20, 0, 0, 0}, Change::InsetsChanged},
        {"the same again", 320, 480, {20, 0, 0, 0}, Change::Unchanged},
        {"a new size", 480, 320, {20, 0, 0, 0}, Change::SizeChanged},
        {"new insets", 480, 320, {0, 44, 0, 44}, Change::InsetsChanged},
        {"a width of 0 keeps what was reported", 0, 320, {1, 1, 1, 1}, Change::Unchanged},
        {"the last report again", 480, 320, {0, 44, 0, 44}, Change::Unchanged},
    };
    for (const Step& s : steps) EXPECT_EQ(r.update(s.width, s.height, s.insets), s.want) << s.name;
    EXPECT_EQ(r.width, 480);
}

TEST(NavigationReports, InsetsPayloadAndEasing) {
    const ops::EventPayload payload = insets_payload({1, 2, 3, 4});
    const auto* fields = payload.get_if<ops::payload::Fields>();
    ASSERT_NE(fields, nullptr);
    ASSERT_EQ(fields->fields.size(), 4u);
    const char* names[] = {"top", "right", "bottom", "left"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(fields->fields[i].name.view(), names[i]);
    EXPECT_EQ(ease(0.5), 0.875);
    EXPECT_EQ(ease(-0.5), 0);
    EXPECT_EQ(ease(3), 1);
}

}  // namespace
}  // namespace kiv_core::navigation
