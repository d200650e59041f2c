#include "kiv-core/desktop/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::desktop::window {
namespace {

using Json = kiv_core::element::Json;

std::string error_of(const char* text) {
    auto got = MainWindowOptions::from_json(Json::parse(text));
    return got ? std::string("ok") : got.error();
}

TEST(MainWindowOptions, TheApplicationsOwnOptions) {
    auto got = MainWindowOptions::from_json(Json::parse(
        R"({"title": "Tidings", "defaultSize": {"width": 1180, "height": 760}, "minSize": {"width": 720, "height": 480}})"));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->title, "Tidings");
    EXPECT_EQ(got->default_size,
              (geometry::Size<geometry::Points>{geometry::Points(1180), geometry::Points(760)}));
    ASSERT_TRUE(got->min_size && *got->min_size);
    EXPECT_EQ((*got->min_size)->height.value, 480.0f);
    EXPECT_FALSE(got->max_size);
    EXPECT_TRUE(got->other_attributes.empty());
    EXPECT_FALSE(got->default_position || got->display || got->default_mode || got->default_visible);
    EXPECT_FALSE(got->restore_bounds);
}

TEST(MainWindowOptions, Failures) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {"[]", "\"window\" is an object"},
        {"\"x\"", "\"window\" is an object"},
        {"null", "\"window\" is an object"},
        {R"({"title": 5, "width": 1})", "\"window\": unknown key \"width\""},
        {R"({"id": "a"})", "\"window\": unknown key \"id\""},
        {R"({"kind": "normal"})", "\"window\": unknown key \"kind\""},
        {R"({"title": null})", "\"window\": `title`: expected a string, got null"},
        {R"({"title": 5})", "\"window\": `title`: expected a string, got 5"},
        {R"({"resizable": null})", "\"window\": `resizable`: expected a boolean, got null"},
        {R"({"shadow": 1, "title": 2})", "\"window\": `title`: expected a string, got 2"},
        {R"({"restoreBounds": "yes"})", "\"window.restoreBounds\": expected a boolean, got \"yes\""},
        {R"({"display": 5})", "\"window.display\": expected a display id, got 5"},
        {R"({"display": "0x1a"})", "\"window.display\": expected a display id, got \"0x1a\""},
        {R"({"defaultSize": {"width": -1, "height": 5}})",
         "\"window.defaultSize\": a positive width and height"},
        {R"({"defaultPosition": "middle"})",
         "\"window.defaultPosition\": expected a point, \"center\" or \"parentCenter\", got \"middle\""},
        {R"({"defaultMode": "tiny"})",
         "\"window.defaultMode\": expected one of \"normal\" | \"maximized\" | \"fullScreen\", got \"tiny\""},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.json), c.message) << c.json;
}

TEST(MainWindowOptions, LimitsAreClearedByNullAndDroppedWhenUnusable) {
    auto got = MainWindowOptions::from_json(
        Json::parse(R"({"minSize": null, "maxSize": {"width": -1, "height": 4}})"));
    ASSERT_TRUE(got) << got.error();
    ASSERT_TRUE(got->min_size);
    EXPECT_FALSE(*got->min_size);
    EXPECT_FALSE(got->max_size);
}

TEST(MainWindowOptions, OptionKeys) {
    auto got = MainWindowOptions::from_json(Json::parse(
        R"({"defaultPosition": {"x": 1, "y": 2}, "display": "+1A", "defaultMode": "fullScreen",
            "defaultVisible": false, "restoreBounds": true, "resizable": false})"));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->default_position->kind, WindowPosition::Kind::At);
    EXPECT_EQ(got->default_position->point.y.value, 2.0f);
    EXPECT_EQ(got->display, 26u);
    EXPECT_EQ(got->default_mode, WindowMode::FullScreen);
    EXPECT_EQ(got->default_visible, false);
    EXPECT_TRUE(got->restore_bounds);
    EXPECT_EQ(got->other_attributes.dump(), R"({"resizable":false})");
    auto center = MainWindowOptions::from_json(
        Json::parse(R"({"defaultPosition": "parentCenter", "display": "00000000000000001"})"));
    ASSERT_TRUE(center);
    EXPECT_EQ(center->default_position->kind, WindowPosition::Kind::ParentCenter);
    EXPECT_EQ(center->display, 1u);
}

}  // namespace
}  // namespace kiv_core::desktop::window
