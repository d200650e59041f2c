// What nodes built alike share instead of each holding a copy: their style records and the entry
// lists their elements' styles keep, and the rare records a node allocates only while they are set.

#include "kiv-core/core/store/boxed.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/testing/row_stage.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::core {
namespace {

using element::SharedString;
using element::builder::ElNode;
using style::StyleKey;

// A row: a view of the given opacity holding a text in 20 points.
ElNode faded_row(float opacity, const std::string& text) {
    ElNode row;
    row.style.number(StyleKey::Opacity, opacity);
    ElNode label;
    label.tag = ops::Tag::Text;
    label.text = SharedString(text);
    label.style.number(StyleKey::FontSize, 20);
    row.children.push_back(std::move(label));
    return row;
}

struct SharedRecordsTest : ::testing::Test {
    testing::RowStage s;
    std::vector<float> opacities{0.5f, 0.5f, 0.5f};

    SharedRecordsTest() {
        s.view = [this] {
            ElNode list;
            for (size_t i = 0; i < opacities.size(); ++i)
                list.children.push_back(faded_row(opacities[i], "row " + std::to_string(i)));
            return list;
        };
        s.render();
    }
    std::vector<uint32_t> rows() { return s.children(2); }
    const Node& node(uint32_t id) { return s.h.node(id); }
    // The retained records of the rows, in order.
    const std::vector<components::Expanded>& row_records() {
        return s.h.core.comps().instance(2)->expanded->children;
    }
};

TEST_F(SharedRecordsTest, RowsBuiltAlikeShareTheirStyleRecordsAndEntryLists) {
    const std::vector<uint32_t> ids = rows();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(node(ids[0]).view_style, default_view_style());
    EXPECT_EQ(node(ids[0]).view_style->opacity, 0.5f);
    const uint32_t first_text = s.children(ids[0]).at(0);
    ASSERT_TRUE(node(first_text).text_style.shared());
    EXPECT_EQ(node(first_text).text_style->font_size, 20.0f);
    for (size_t i = 1; i < ids.size(); ++i) {
        EXPECT_EQ(node(ids[i]).view_style, node(ids[0]).view_style) << i;
        EXPECT_EQ(node(s.children(ids[i]).at(0)).text_style.shared(), node(first_text).text_style.shared()) << i;
    }

    const auto& records = row_records();
    ASSERT_EQ(records.size(), 3u);
    // Each record keeps the class list its style lowered to: rows built alike keep one list.
    ASSERT_TRUE(records[0].lowered);
    EXPECT_EQ(records[1].lowered, records[0].lowered);
    EXPECT_EQ(records[2].lowered, records[0].lowered);
    ASSERT_TRUE(records[0].children.at(0).lowered);
    EXPECT_EQ(records[1].children.at(0).lowered, records[0].children.at(0).lowered);
}

TEST_F(SharedRecordsTest, ARestyledRowTakesItsOwnRecordAndLeavesTheSharedOneAlone) {
    const std::vector<uint32_t> ids = rows();
    opacities[1] = 0.25f;
    s.render();
    EXPECT_EQ(node(ids[1]).view_style->opacity, 0.25f);
    EXPECT_NE(node(ids[1]).view_style, node(ids[0]).view_style);
    EXPECT_EQ(node(ids[0]).view_style->opacity, 0.5f);
    EXPECT_EQ(node(ids[2]).view_style, node(ids[0]).view_style);
    EXPECT_NE(row_records()[1].lowered, row_records()[0].lowered);
    EXPECT_EQ(row_records()[2].lowered, row_records()[0].lowered);

    // Back to the common opacity, the row shares again; fully opaque, it holds the default.
    opacities[1] = 0.5f;
    opacities[2] = 1.0f;
    s.render();
    EXPECT_EQ(node(ids[1]).view_style, node(ids[0]).view_style);
    EXPECT_EQ(node(ids[2]).view_style, default_view_style());
}

TEST_F(SharedRecordsTest, AnUnstyledTextReadsTheEmptyTextStyleWithoutARecord) {
    s.view = [] {
        ElNode label;
        label.tag = ops::Tag::Text;
        label.text = SharedString("plain");
        ElNode list;
        list.children.push_back(std::move(label));
        return list;
    };
    s.render();
    const Node& text = node(s.children(2).at(0));
    EXPECT_FALSE(text.text_style.shared());
    EXPECT_EQ(text.text_style.get(), style::TextStyle{});
    EXPECT_FALSE(text.text_style->font_size.has_value());
}

TEST_F(SharedRecordsTest, RowsBuiltAlikeShareOneAttributeSetAndPlainElementsKeepNone) {
    std::vector<std::string> labels{"entry", "entry", "entry"};
    s.view = [&labels] {
        ElNode list;
        for (const std::string& label : labels) {
            ElNode row = faded_row(0.5f, label);
            row.attrs.mut().label = SharedString(label);
            list.children.push_back(std::move(row));
        }
        return list;
    };
    s.render();
    const auto& records = row_records();
    ASSERT_EQ(records.size(), 3u);
    ASSERT_TRUE(records[0].attrs()->label);
    EXPECT_EQ(records[0].attrs()->label->view(), "entry");
    EXPECT_EQ(&records[1].attrs().get(), &records[0].attrs().get());
    EXPECT_EQ(&records[2].attrs().get(), &records[0].attrs().get());
    // The texts set no attribute: they keep no set at all.
    EXPECT_EQ(&records[0].children.at(0).attrs().get(), &element::builder::SharedAttrs::none());

    // A row given other attributes takes its own set; the others keep sharing theirs.
    labels[1] = "other";
    s.render();
    ASSERT_TRUE(row_records()[1].attrs()->label);
    EXPECT_EQ(row_records()[1].attrs()->label->view(), "other");
    EXPECT_NE(&row_records()[1].attrs().get(), &row_records()[0].attrs().get());
    EXPECT_EQ(&row_records()[2].attrs().get(), &row_records()[0].attrs().get());
    EXPECT_EQ(row_records()[0].attrs()->label->view(), "entry");
}

TEST_F(SharedRecordsTest, NodesWithoutRareSettingsKeepNoExtraRecordThroughARestyle) {
    auto plain = [this] {
        for (uint32_t id : rows()) {
            EXPECT_FALSE(node(id).has_extras()) << id;
            EXPECT_FALSE(node(s.children(id).at(0)).has_extras()) << id;
        }
    };
    plain();
    opacities[1] = 0.25f;
    s.render();
    EXPECT_EQ(node(rows()[1]).view_style->opacity, 0.25f);
    plain();
}

TEST(BoxedRecord, ReadsAndWritesLikeAnOptionalAndAllocatesOnlyWhileSet) {
    using Box = std::array<float, 4>;
    Boxed<Box> boxed;
    EXPECT_FALSE(boxed.has_value());
    EXPECT_TRUE(boxed == std::nullopt);
    EXPECT_EQ(boxed.value_or(Box{9, 9, 9, 9}), (Box{9, 9, 9, 9}));

    boxed = Box{1, 2, 3, 4};
    ASSERT_TRUE(boxed);
    EXPECT_EQ((*boxed)[2], 3.0f);
    EXPECT_TRUE(boxed == std::optional<Box>(Box{1, 2, 3, 4}));
    EXPECT_FALSE(boxed == std::optional<Box>(Box{1, 2, 3, 5}));
    EXPECT_FALSE(boxed == std::optional<Box>());

    // Copies are independent.
    Boxed<Box> copy = boxed;
    (*copy)[0] = 7;
    EXPECT_EQ((*boxed)[0], 1.0f);
    EXPECT_FALSE(copy == boxed);

    boxed = std::optional<Box>();
    EXPECT_FALSE(boxed.has_value());
    EXPECT_EQ(copy.as_optional(), std::optional<Box>(Box{7, 2, 3, 4}));
    copy.reset();
    EXPECT_TRUE(copy == boxed);
}

TEST(RecentShare, HandsOutTheEqualRecordItMadeLastAndANewOneOtherwise) {
    RecentShare<std::array<int, 2>, 2> share;
    auto a = share.share(std::array<int, 2>{1, 1});
    auto b = share.share(std::array<int, 2>{2, 2});
    EXPECT_EQ(share.share(std::array<int, 2>{1, 1}), a);
    EXPECT_EQ(share.share(std::array<int, 2>{2, 2}), b);
    // A third record pushes out the oldest: an equal one is made anew, equal but not the same.
    auto c = share.share(std::array<int, 2>{3, 3});
    auto a_again = share.share(std::array<int, 2>{1, 1});
    EXPECT_NE(a_again, a);
    EXPECT_EQ(*a_again, *a);
    EXPECT_EQ(share.share(std::array<int, 2>{3, 3}), c);
}

}  // namespace
}  // namespace kiv_core::core
