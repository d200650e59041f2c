#include "kiv-core/core/core.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace kiv_core {
namespace kt = kiv_core::testing;
using core::ApplyError;
using ops::Tag;
namespace p = ops::prop;

namespace {

struct Props : ::testing::Test {
    kt::CoreHarness h;

    core::ApplyResult set(uint32_t id, ops::Prop prop) {
        return h.apply(ops::op::SetProp{id, std::make_shared<const ops::Prop>(std::move(prop))});
    }
};

TEST_F(Props, AnUnknownNodeIsRefused) {
    EXPECT_EQ(set(9, p::Horizontal{true}).error(), ApplyError::unknown_node(9));
    EXPECT_EQ(h.core.node_count(), 1u);
}

TEST_F(Props, ShaderPropsOnAViewWarnAndAreDropped) {
    log::Capture capture;
    h.create(2);
    EXPECT_TRUE(set(2, p::Uniforms{}));
    EXPECT_EQ(capture.messages("js"),
              std::vector<std::string>{"shader props are a `<Shader>`'s; node 2 is not one"});
}

TEST_F(Props, RootOnlyPropsDoNothingElsewhere) {
    h.create(2);
    EXPECT_TRUE(set(2, p::LayoutDirectionRtl{true}));
    EXPECT_TRUE(set(2, p::Keymap{}));
    EXPECT_FALSE(h.node(2).rtl);
    EXPECT_TRUE(h.core.mount.empty());
    EXPECT_TRUE(set(1, p::LayoutDirectionRtl{true}));
    EXPECT_TRUE(h.node(1).rtl);
    EXPECT_EQ(h.commit({"RootDirection"}), "RootDirection rtl\n");
}

TEST_F(Props, PropsOnTheWrongKindAreDroppedSilently) {
    h.create(2, Tag::Image);
    h.create(3, Tag::Input);
    ops::ImageProp placeholder = ops::image_prop::Placeholder{};
    EXPECT_TRUE(set(3, p::Image{placeholder}));
    EXPECT_TRUE(set(2, p::Horizontal{true}));
    EXPECT_EQ(h.node(2).dirty & core::dirty::SCROLL, 0u);
    EXPECT_FALSE(h.node(3).image());
}

TEST_F(Props, AHorizontalScrollViewLaysItsContentOutInARow) {
    h.view(2, 1, 100, 100, Tag::Scroll);
    h.commit();
    EXPECT_TRUE(set(2, p::Horizontal{true}));
    const auto& style = h.core.layout.style(*h.node(2).layout_node);
    EXPECT_EQ(style.flex_direction, kiv_layout::FlexDirection::Row);
    EXPECT_EQ(style.overflow.x, kiv_layout::Overflow::Scroll);
    EXPECT_EQ(h.commit({"ScrollConfig"}), "ScrollConfig #2\n");
    EXPECT_TRUE(set(2, p::Horizontal{true}));
    EXPECT_EQ(h.node(2).dirty, 0u) << "an equal value marks nothing";
}

TEST_F(Props, RefreshingIsSentOnItsOwn) {
    h.view(2, 1, 100, 100, Tag::Scroll);
    h.commit();
    EXPECT_TRUE(set(2, p::Refreshing{true}));
    EXPECT_EQ(h.commit(), "Refreshing #2 true\n");
}

TEST_F(Props, AnImageSourceIsSentWithTheImage) {
    h.view(2, 1, 10, 10, Tag::Image);
    h.commit();
    ops::ImageSource source;
    source.uri = element::SharedString("asset:/a.png");
    EXPECT_TRUE(set(2, p::Src{source}));
    EXPECT_EQ(h.commit(), "Image #2\n");
    // The platform hears every source set, equal or not (it may have dropped a failed load).
    EXPECT_TRUE(set(2, p::Src{source}));
    EXPECT_EQ(h.commit(), "Image #2\n");
}

}  // namespace

}  // namespace kiv_core
