// Lays out every browser-generated fixture under tests/fixtures and compares each box with the one
// the browser reported, within the browser's own 1/64 px grid.
#include "fixture_style.h"
#include "kiv-layout/tree/node_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kiv_layout {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr float TOLERANCE = 1.0f / 64.0f + 1e-4f;

std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    fs::path root(KIV_LAYOUT_FIXTURES);
    if (!fs::exists(root)) return names;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".json")
            names.push_back(fs::relative(entry.path(), root).replace_extension().generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The stand-in for text of a measured fixture leaf: words of fixed widths, wrapped greedily at the
// room offered (all on one line under max-content, one per line under min-content), each line
// `line` high.
NodeTree::MeasureFunction words_measure(std::vector<float> words, float line) {
    return [words = std::move(words), line](Size<std::optional<float>> known, Size<AvailableSpace> room) {
        float limit = known.width                                    ? *known.width
                      : room.width.is_definite()                     ? room.width.value
                      : room.width.kind == AvailableKind::MinContent ? 0.0f
                                                                     : INFINITY;
        float widest = 0, current = 0;
        int lines = 0;
        for (float w : words) {
            if (lines == 0 || current + w > limit + 1e-3f) {
                ++lines;
                current = 0;
            }
            current += w;
            widest = std::max(widest, current);
        }
        return Size<float>{widest, line * static_cast<float>(lines)};
    };
}

NodeId build(NodeTree& tree, const json& node, std::vector<std::pair<NodeId, const json*>>& all,
             std::string& error) {
    std::vector<NodeId> children;
    for (const json& c : node["children"]) children.push_back(build(tree, c, all, error));
    Style style;
    std::string problem = testing::apply_inline_style(style, node["style"].get<std::string>());
    if (!problem.empty() && error.empty()) error = problem;
    NodeTree::MeasureFunction measure;
    if (node.contains("words"))
        measure = words_measure(node["words"].get<std::vector<float>>(), node["line"].get<float>());
    NodeId id = tree.add(style, children, std::move(measure));
    all.push_back({id, &node});
    return id;
}

class Conformance : public ::testing::TestWithParam<std::string> {};

// Each fixture is laid out fresh, and again after a layout in another room: what the caches kept
// from the first pass must not change the boxes of the second.
TEST_P(Conformance, BoxesMatchTheBrowser) {
    fs::path file = fs::path(KIV_LAYOUT_FIXTURES) / (GetParam() + ".json");
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    json doc = json::parse(in);
    const float width = doc["viewport"]["width"].get<float>();
    const float height = doc["viewport"]["height"].get<float>();
    struct Earlier {
        const char* name;
        float width_scale, height_scale;
    };
    const Earlier earlier_rooms[] = {{"fresh", 0, 0}, {"after a taller room", 1, 2}, {"after a lower room", 1, 0.5f},
                                     {"after a narrower room", 0.5f, 1}};
    for (const Earlier& earlier : earlier_rooms) {
        NodeTree tree;
        std::vector<std::pair<NodeId, const json*>> all;
        std::string error;
        NodeId root = build(tree, doc["root"], all, error);
        ASSERT_TRUE(error.empty()) << error;
        if (earlier.width_scale > 0)
            tree.compute_layout(root, {AvailableSpace::definite(width * earlier.width_scale),
                                       AvailableSpace::definite(height * earlier.height_scale)});
        tree.compute_layout(root, {AvailableSpace::definite(width), AvailableSpace::definite(height)});
        for (auto& [id, node] : all) {
            const Layout& l = tree.layout(id);
            std::string where =
                "node with style \"" + (*node)["style"].get<std::string>() + "\", laid out " + earlier.name;
            if (node->value("hidden", false)) {
                // The browser gives hidden boxes no place; the engine stores them empty.
                EXPECT_EQ(l.size.width, 0.0f) << "width of " << where;
                EXPECT_EQ(l.size.height, 0.0f) << "height of " << where;
                continue;
            }
            EXPECT_NEAR(l.location.x, (*node)["x"].get<float>(), TOLERANCE) << "x of " << where;
            EXPECT_NEAR(l.location.y, (*node)["y"].get<float>(), TOLERANCE) << "y of " << where;
            EXPECT_NEAR(l.size.width, (*node)["width"].get<float>(), TOLERANCE) << "width of " << where;
            EXPECT_NEAR(l.size.height, (*node)["height"].get<float>(), TOLERANCE) << "height of " << where;
        }
    }
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Conformance, ::testing::ValuesIn(fixture_names()), test_name);

}  // namespace
}  // namespace kiv_layout
