#include "kiv-core/element/renderer/render_place.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kiv_core::element::renderer {
namespace {

// A rendered value that is the same as another when their numbers match.
class Numbered final : public RenderValue {
public:
    explicit Numbered(int n) : m_n(n) {}
    bool same(const RenderValue& other) const override {
        const auto* o = dynamic_cast<const Numbered*>(&other);
        return o && o->m_n == m_n;
    }

private:
    int m_n;
};

RenderAt place(const char* key, int value, uint32_t owner = 3, std::string_view name = "renderItem") {
    return std::make_shared<const RenderPlace>(
        RenderPlace{SharedString(key), name, std::make_shared<Numbered>(value), owner});
}

TEST(RenderPlace, SlotTextIsTheNameAUnitSeparatorAndTheKey) {
    SharedString slot = place("a", 1)->slot();
    EXPECT_EQ(slot.size(), 12u);
    EXPECT_EQ(slot.view(), std::string_view("renderItem\x1f"
                                            "a"));
}

TEST(RenderPlace, EqualityComparesOwnerNameKeyAndValue) {
    RenderAt a = place("k", 1);
    EXPECT_TRUE(same_place(a, a));
    EXPECT_TRUE(same_place(a, place("k", 1)));
    EXPECT_FALSE(same_place(a, place("k", 2)));
    EXPECT_FALSE(same_place(a, place("j", 1)));
    EXPECT_FALSE(same_place(a, place("k", 1, 4)));
    EXPECT_FALSE(same_place(a, place("k", 1, 3, "renderHeader")));
    EXPECT_FALSE(same_place(a, nullptr));
    EXPECT_TRUE(same_place(nullptr, nullptr));
}

TEST(Decoding, TheOuterIdComesBackWhenAStepFails) {
    EXPECT_EQ(decoding(), 0u);
    EXPECT_THROW(decoding_props_of(5, []() -> int { throw std::runtime_error("bad props"); }),
                 std::runtime_error);
    EXPECT_EQ(decoding(), 0u);
    EXPECT_EQ(decoding_props_of(6, [] { return decoding(); }), 6u);
}

}  // namespace
}  // namespace kiv_core::element::renderer
