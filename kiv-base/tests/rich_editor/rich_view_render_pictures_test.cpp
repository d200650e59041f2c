// The rich editor's rendering on the widget stage (real driver on its engine thread, headless
// host, pinned fonts): the mounted views in order; images by their sizes and under the
// application's grants; the caret's and the gap cursor's blink, the selection's colour and the
// link hint; pictures of nested lists, tasks, an image and the gap cursor. Without a stage: where
// the input sink stands.

#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/render.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-base/tests/rich_editor/rich_render_stage_support.h"
#include "kiv-base/theme/theme.h"
#include "kiv-core/element/style/adaptive_color.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-platform-macos/image/loader.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/cache_home.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rich_render_stage_test {

namespace {

// The mounted views of the editor as an outline, one line per view (its test id, or "view"),
// indented by depth under the editor's root; what the block column holds is left out.
std::vector<std::string> render_outline(const std::vector<kiv_base::testing::WidgetView>& views) {
    std::vector<std::string> out;
    int root = -1, skip_below = -1;
    for (const auto& v : views) {
        if (root < 0) {
            if (v.test_id == "rich-editor") root = v.depth;
            else continue;
        } else if (v.depth <= root) {
            break;
        }
        if (skip_below >= 0 && v.depth > skip_below) continue;
        skip_below = v.test_id == "rich-blocks" ? v.depth : -1;
        out.push_back(std::string(size_t(v.depth - root), ' ') + v.test_id.value_or("view"));
    }
    return out;
}

// The editor's views in their order: the root, the frame around the scroll container and the
// input sink beside it, the content in the scroll container with the block column first and the
// layers above it after (the caret or the gap cursor, then the bubble menu's anchor).
TEST(RichEditorRenderStage, TheMountedViewsInTheirOrder) {
    SessionStage s(render_doc({render_para("ab"), Json{{"type", "horizontal_rule"}}}), {}, {}, rich_model_test::rich_schema());
    ASSERT_TRUE(s.stage->started());
    const auto outline = [](std::string_view layer) {
        return std::vector<std::string>{"rich-editor", " view", "  rich-scroll", "   rich-content", "    rich-blocks",
                                        "    " + std::string(layer), "    rich-bubble-anchor", "  rich-sink"};
    };
    EXPECT_EQ(render_outline(s.stage->views()), outline("rich-caret")) << s.stage->listing();
    // The rule selected, then a step right: a gap cursor after it, and no caret.
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) {
        rv.set_selection(rst::NodeSelection::create(rv.state().doc(), 4), false);
        rv.move_caret({1, rvc::MoveUnit::Char, false});
    }));
    ASSERT_EQ(rich_editor_stage::selection_of(*s.stage), "G5");
    EXPECT_EQ(render_outline(s.stage->views()), outline("rich-gap-cursor")) << s.stage->listing();
}

// A 400 by 300 picture.
std::string render_test_png() {
    kiv_host::canvas::Image image(400, 300);
    kiv_host::canvas::Canvas2D c(image);
    c.set_fill_color({0.15, 0.35, 0.85, 1});
    c.fill_rect({0, 0, 400, 300});
    image.flush();
    auto png = *image.encode_png();
    return {png.begin(), png.end()};
}

// Images in the document take their given sizes (a number, or a string that is a decimal number),
// and the picture's natural size for what is not given, keeping its ratio; without a source an
// image is 0 by 0 and asks nothing; sized on both sides it never asks for its natural size.
TEST(RichEditorRenderStage, ImagesTakeTheirGivenAndNaturalSizes) {
    kiv_platform_macos::testing::ScopedCacheHome cache("kiv-rich-render-images");
    kiv_host::testing::LoopbackServer server;
    const std::string png = render_test_png();
    server.route("/natural.png", kiv_host::testing::LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, png));
    server.route("/given.png", kiv_host::testing::LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, png));
    const std::string natural = server.url("/natural.png");
    const auto image = [](std::string alt, Json src, Json width = nullptr, Json height = nullptr) {
        Json attrs{{"alt", std::move(alt)}, {"src", std::move(src)}};
        if (!width.is_null()) attrs["width"] = std::move(width);
        if (!height.is_null()) attrs["height"] = std::move(height);
        return Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "image"}, {"attrs", std::move(attrs)}}})}};
    };
    struct Row {
        const char* alt;
        Json block;
        double width, height;
    };
    const std::vector<Row> rows = {
        {"natural", image("natural", natural), 400, 300},
        {"width only", image("width only", natural, 200), 200, 150},
        {"height only", image("height only", natural, nullptr, 150), 200, 150},
        {"a width as a decimal string", image("a width as a decimal string", natural, "120"), 120, 90},
        {"a width with a unit is none", image("a width with a unit is none", natural, "12px"), 400, 300},
        {"both given", image("both given", server.url("/given.png"), 60, "25.5"), 60, 25.5},
        {"no source", image("no source", nullptr, 30), 30, 0},
        {"an empty source", image("an empty source", ""), 0, 0},
    };
    std::vector<Json> blocks;
    for (const Row& row : rows) blocks.push_back(row.block);
    RenderStage s(render_doc(blocks), {}, 460, 1500);
    ASSERT_TRUE(s.stage->started());
    kiv_platform_macos::image::loader::Loader::shared().wait_idle();
    ASSERT_TRUE(s.stage->app().settle());
    for (const Row& row : rows) {
        std::optional<kiv_base::testing::WidgetView> shown;
        for (const auto& v : s.stage->views())
            if (v.access.label && v.access.label->view() == row.alt) shown = v;
        ASSERT_TRUE(shown) << row.alt << s.stage->listing();
        EXPECT_NEAR(shown->frame.width, row.width, 0.51) << row.alt;
        EXPECT_NEAR(shown->frame.height, row.height, 0.51) << row.alt;
    }
    size_t given = 0;
    for (const auto& r : server.requests()) given += r.target == "/given.png";
    EXPECT_LE(given, 1u) << "an image sized on both sides is read for its picture only";
}

const kiv_platform_macos::view::KivView* render_kiv_view(const kiv_platform_macos::view::NativeView& native, uint32_t id) {
    using kiv_platform_macos::view::KivView;
    if (const auto* kiv = KivView::from(const_cast<kiv_platform_macos::view::NativeView*>(&native)))
        if (kiv->id() == id) return kiv;
    for (const auto& sub : native.subviews())
        if (sub)
            if (const auto* found = render_kiv_view(*sub, id)) return found;
    return nullptr;
}

// The mounted view of a test id: its id and its layer's opacity; none when it is not mounted.
std::optional<std::pair<uint32_t, float>> render_layer(WidgetStage& stage, std::string_view test_id) {
    const auto v = stage.view(test_id);
    const auto& root = stage.app().root_view();
    if (!v || !root) return std::nullopt;
    const auto* kiv = render_kiv_view(*root, v->id);
    if (!kiv) return std::nullopt;
    return std::pair{v->id, kiv->layer_opacity()};
}

// The caret and the gap cursor blink by their mounted opacity, 530 ms a phase, the same views
// throughout; blurred they stay mounted and hidden. The gap cursor is a bar 20 points wide and 1.5
// high.
TEST(RichEditorRenderStage, TheCaretAndTheGapCursorBlinkByOpacity) {
    SessionStage s(render_doc({render_para("ab"), Json{{"type", "horizontal_rule"}}}), [](rve::RichEditorProps& p) {
        p.auto_focus = Prop<bool>(true);
    }, {}, rich_model_test::rich_schema());
    ASSERT_TRUE(s.stage->started());
    const auto blink = [&](std::string_view id) {
        std::vector<float> seen;
        std::optional<uint32_t> view;
        for (int phase = 0; phase < 4; ++phase) {
            const auto layer = render_layer(*s.stage, id);
            if (!layer) {
                ADD_FAILURE() << id << " is not mounted " << s.stage->listing();
                return seen;
            }
            if (view) {
                EXPECT_EQ(layer->first, *view) << id << " was built again";
            }
            view = layer->first;
            seen.push_back(layer->second);
            EXPECT_TRUE(s.stage->app().advance(kiv_core::time::Duration::from_millis(530)));
        }
        return seen;
    };
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { rv.select_range(2, 2); }));
    EXPECT_EQ(blink("rich-caret"), (std::vector<float>{1, 0, 1, 0}));
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) {
        rv.set_selection(rst::NodeSelection::create(rv.state().doc(), 4), false);
        rv.move_caret({1, rvc::MoveUnit::Char, false});
    }));
    ASSERT_EQ(rich_editor_stage::selection_of(*s.stage), "G5");
    EXPECT_EQ(s.stage->view("rich-caret"), std::nullopt);
    EXPECT_EQ(blink("rich-gap-cursor"), (std::vector<float>{1, 0, 1, 0}));
    const auto gap = s.stage->view("rich-gap-cursor");
    ASSERT_TRUE(gap);
    // Mounted frames stand on whole device pixels (a ratio of 1 here).
    EXPECT_NEAR(gap->frame.width, 20, 0.51);
    EXPECT_NEAR(gap->frame.height, 1.5, 0.51);
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { (void)rv.sink_ref().blur(); }));
    EXPECT_EQ(blink("rich-gap-cursor"), (std::vector<float>{0, 0, 0, 0}));
}

// Where the input sink stands for a caret: its bottom on the caret's bottom (its top at the caret's
// in the character-cell idiom), moved by the scroll, kept inside the viewport.
TEST(RichEditorRender, SinkPoints) {
    using rve::geometry::Point;
    using rve::geometry::Rect;
    struct Row {
        const char* name;
        std::optional<Rect> caret;
        float scroll_y;
        Point viewport;
        bool cells;
        Point at;
    };
    const std::vector<Row> rows = {
        {"a tall caret: the bottoms line up", Rect{10, 100, 2, 24}, 0, {300, 200}, false, {10, 108}},
        {"cells: the caret's top", Rect{10, 100, 2, 24}, 0, {300, 200}, true, {10, 100}},
        {"a short caret", Rect{10, 100, 2, 14}, 0, {300, 200}, false, {10, 100}},
        {"scrolled", Rect{10, 100, 2, 24}, 50, {300, 200}, false, {10, 58}},
        {"scrolled past the caret", Rect{10, 100, 2, 24}, 150, {300, 200}, false, {10, 0}},
        {"past the viewport's edges", Rect{400, 300, 2, 16}, 0, {300, 200}, false, {299, 199}},
        {"no caret", std::nullopt, 20, {300, 200}, false, {0, 0}},
        {"no viewport yet", Rect{10, 100, 2, 24}, 0, {0, 0}, false, {0, 0}},
    };
    for (const Row& row : rows) EXPECT_EQ(rve::render::sink_point(row.caret, row.scroll_y, row.viewport, row.cells), row.at) << row.name;
}

// The picture against its reference once the stage has settled far enough (each settle waits for
// the engine's next frames, never for a clock).
kiv_host::testing::ImageMatch render_match(WidgetStage& stage, std::string_view name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto m = stage.matches(name);
    while (!m && std::chrono::steady_clock::now() < until) {
        if (!stage.app().settle()) break;
        m = stage.matches(name);
    }
    return m;
}

Json render_item(std::string type, std::string text, std::vector<Json> nested = {}, std::optional<bool> checked = std::nullopt) {
    Json item{{"type", std::move(type)}, {"content", Json::array({render_para(std::move(text))})}};
    if (checked) item["attrs"] = Json{{"checked", *checked}};
    for (auto& n : nested) item["content"].push_back(std::move(n));
    return item;
}
Json render_list_of(std::string type, std::vector<Json> items) { return Json{{"type", std::move(type)}, {"content", std::move(items)}}; }

// Pictures of nested bullet and ordered lists (their markers by level) and of a task list with a
// checked and an unchecked box (drawn by the box's part class, its checked variant filled).
TEST(RichEditorRenderStage, PicturesOfNestedListsAndTasks) {
    const Json content = render_doc({
        render_list_of("bulletList", {render_item("listItem", "one", {render_list_of("bulletList", {render_item("listItem", "two", {
                                          render_list_of("bulletList", {render_item("listItem", "three")})})})}),
                                      render_item("listItem", "four")}),
        render_list_of("orderedList", {render_item("listItem", "first", {render_list_of("orderedList", {render_item("listItem", "inner"),
                                                                                                       render_item("listItem", "next", {
                                          render_list_of("orderedList", {render_item("listItem", "deep")})})})}),
                                       render_item("listItem", "second")}),
        render_list_of("taskList", {render_item("taskItem", "done", {}, true), render_item("taskItem", "open", {}, false)}),
    });
    RenderStage s(content, [](rve::RichEditorProps& p) {
        rve::RichEditorClasses classes;
        classes.nodes = rve::parts::ClassTable{{"bulletList", "pl-[28px]"}, {"orderedList", "pl-[28px]"}, {"taskList", "pl-[4px]"}};
        classes.entries[size_t(rve::parts::Part::TaskCheckbox)] = SharedString("w-[14px] h-[14px] mr-[6px] mt-[2px] rounded-[3px] border border-foreground checked:bg-primary");
        classes.entries[size_t(rve::parts::Part::Content)] = SharedString("p-[6px]");
        p.classes = Prop<rve::RichEditorClasses>(classes);
        p.auto_focus = Prop<bool>(false);
    }, 240, 220);
    ASSERT_TRUE(s.stage->started());
    EXPECT_EQ(s.text(), "one|two|three|four|first|inner|next|deep|second|done|open");
    EXPECT_TRUE(render_match(*s.stage, "rich_editor_lists_tasks"));
}

// With no classes at all, a marked list keeps its hanging markers inside the editor (its start
// padding holds the marker's box), nested lists indent further, and a task item's box has its
// size; a press on the box checks the item through the document, and the picture shows it.
TEST(RichEditorRenderStage, DefaultListsShowEveryMarkerAndATaskBoxTakesAPress) {
    const Json content = render_doc({
        render_list_of("bulletList", {render_item("listItem", "one", {render_list_of("bulletList", {render_item("listItem", "two", {
                                          render_list_of("bulletList", {render_item("listItem", "three")})})})}),
                                      render_item("listItem", "four")}),
        render_list_of("orderedList", {render_item("listItem", "first", {render_list_of("orderedList", {render_item("listItem", "inner")})}),
                                       render_item("listItem", "second")}),
        render_list_of("taskList", {render_item("taskItem", "open", {}, false), render_item("taskItem", "done", {}, true)}),
    });
    RenderStage s(content, [](rve::RichEditorProps& p) { p.auto_focus = Prop<bool>(false); }, 240, 260);
    ASSERT_TRUE(s.stage->started());
    EXPECT_EQ(s.text(), "one|two|three|four|first|inner|second|open|done");
    // Every marker lies inside the editor (which starts at the page's left edge), each nesting level
    // further right than the one holding it.
    std::vector<double> lefts;
    for (const auto& v : s.stage->views())
        if (v.test_id == "rich-marker") lefts.push_back(v.frame.x);
    ASSERT_EQ(lefts.size(), 7u);
    for (double x : lefts) EXPECT_GE(x, 0.0);
    EXPECT_LT(lefts[0], lefts[1]);
    EXPECT_LT(lefts[1], lefts[2]);
    EXPECT_EQ(lefts[0], lefts[3]);
    EXPECT_LT(lefts[4], lefts[5]);
    std::optional<kiv_host::geometry::Rect> box;
    for (const auto& v : s.stage->views())
        if (!box && v.test_id == "rich-task-box") box = v.frame;
    ASSERT_TRUE(box);
    EXPECT_GE(box->width, 12.0);
    EXPECT_GE(box->height, 12.0);
    EXPECT_TRUE(render_match(*s.stage, "rich_editor_default_lists"));

    ASSERT_TRUE(s.stage->click("rich-task-box"));
    bool checked = false;
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
        const auto& doc = rv.state().doc();
        const auto& task = doc.child(doc.child_count() - 1).type().name() == "taskList" ? doc.child(doc.child_count() - 1)
                                                                                         : doc.child(doc.child_count() - 2);
        const auto* value = task.child(0).attrs().get("checked");
        checked = value && value->is_boolean() && value->get<bool>();
    }));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(render_match(*s.stage, "rich_editor_default_lists_checked"));
}

// A picture of a served image in a paragraph, and of the gap cursor after a rule that ends the
// document (the rule drawn by its node class).
TEST(RichEditorRenderStage, PicturesOfAnImageAndTheGapCursor) {
    kiv_platform_macos::testing::ScopedCacheHome cache("kiv-rich-render-picture");
    kiv_host::testing::LoopbackServer server;
    kiv_host::canvas::Image picture(80, 40);
    {
        kiv_host::canvas::Canvas2D c(picture);
        c.set_fill_color({0.15, 0.35, 0.85, 1});
        c.fill_rect({0, 0, 80, 40});
        c.set_fill_color({0.95, 0.55, 0.1, 1});
        c.fill_rect({10, 10, 20, 20});
        picture.flush();
    }
    const auto png = *picture.encode_png();
    server.route("/picture.png", kiv_host::testing::LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, std::string(png.begin(), png.end())));
    const Json image{{"type", "image"}, {"attrs", {{"src", server.url("/picture.png")}, {"alt", "picture"}}}};
    const Json content = render_doc({Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", "An image "}}, image})}},
                                     Json{{"type", "horizontalRule"}}});
    SessionStage s(content, [](rve::RichEditorProps& p) {
        rve::RichEditorClasses classes;
        classes.nodes = rve::parts::ClassTable{{"horizontalRule", "h-[2px] my-[8px] bg-muted-foreground"}};
        classes.entries[size_t(rve::parts::Part::Content)] = SharedString("p-[6px]");
        p.classes = Prop<rve::RichEditorClasses>(classes);
        p.auto_focus = Prop<bool>(true);
    });
    ASSERT_TRUE(s.stage->started());
    kiv_platform_macos::image::loader::Loader::shared().wait_idle();
    ASSERT_TRUE(s.stage->app().settle());
    // The rule (after "An image " and the image: at 11) selected, then a step right.
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) {
        rv.set_selection(rst::NodeSelection::create(rv.state().doc(), 12), false);
        rv.move_caret({1, rvc::MoveUnit::Char, false});
    }));
    ASSERT_EQ(rich_editor_stage::selection_of(*s.stage), "G13");
    const auto gap = render_layer(*s.stage, "rich-gap-cursor");
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->second, 1.0f);  // the picture shows the visible phase
    EXPECT_TRUE(render_match(*s.stage, "rich_editor_image_gap_cursor"));
}

// A pasted picture loads under the application's grants: of two images pasted as HTML, the one
// whose address kiv.json grants is read, the other is asked for nothing (neither its picture nor
// its size); both stand in the document.
TEST(RichEditorRenderStage, PastedImagesFetchNothingPastTheGrants) {
    kiv_platform_macos::testing::ScopedCacheHome cache("kiv-rich-render-grants");
    kiv_host::testing::LoopbackServer server;
    const std::string png = render_test_png();
    server.route("/granted.png", kiv_host::testing::LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, png));
    server.route("/denied.png", kiv_host::testing::LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, png));
    static std::atomic<int> serial{0};
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kiv-rich-render-grants-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "kiv.json")
        << R"({"capabilities": {"network": {"http": [{"host": "127.0.0.1", "paths": ["/granted.png"]}]}}})";
    struct Removed {
        std::filesystem::path dir;
        ~Removed() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } removed{dir};
    RenderStage s(render_doc({render_para("ab")}), {}, 460, 400, kiv_base::testing::WidgetStageOptions{.app_dir = dir});
    ASSERT_TRUE(s.stage->started());
    const std::string html = "<p><img src=\"" + server.url("/granted.png") + "\" alt=\"granted\"><img src=\"" +
                             server.url("/denied.png") + "\" alt=\"denied\"></p>";
    const std::string text = "pictures";
    s.stage->app().services().clipboard.write(
        {{std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>(text.begin(), text.end())},
         {std::string(kiv_host::system::HTML_TYPE), std::vector<uint8_t>(html.begin(), html.end())}});
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(s.stage->app().window());
    kiv_host::headless::HeadlessEditor* editor = nullptr;
    for (const auto& e : window.editors())
        if (!static_cast<kiv_host::headless::HeadlessEditor*>(e.get())->removed()) editor = static_cast<kiv_host::headless::HeadlessEditor*>(e.get());
    ASSERT_NE(editor, nullptr);
    editor->paste(u"");
    ASSERT_TRUE(s.stage->app().settle());
    kiv_platform_macos::image::loader::Loader::shared().wait_idle();
    ASSERT_TRUE(s.stage->app().settle());
    size_t images = 0;
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
        const rmodel::Node& d = rv.state().doc();
        d.nodes_between(0, d.content_size(), [&](const rmodel::Node& n, size_t, const rmodel::Node*, size_t) {
            images += n.type().name() == "image";
            return true;
        });
    }));
    EXPECT_EQ(images, 2u);
    size_t granted = 0, denied = 0;
    for (const auto& r : server.requests()) {
        granted += r.target == "/granted.png";
        denied += r.target == "/denied.png";
    }
    EXPECT_GE(granted, 1u);
    EXPECT_EQ(denied, 0u);
}

// The straight red, green and blue of a shown pixel.
std::array<int, 3> render_rgb(uint32_t argb) {
    const uint32_t rgba = kiv_host::canvas::unpremultiply_argb(argb);
    return {int(rgba >> 24), int((rgba >> 16) & 0xFF), int((rgba >> 8) & 0xFF)};
}

// The selection is drawn in the theme's "selection" colour when its tokens name one, else in its
// primary colour at 0.22 over what lies beneath; a blurred editor keeps the same colour.
TEST(RichEditorRenderStage, TheSelectionColourComesFromTheTheme) {
    RenderStage s(render_doc({render_para("a          b")}), {}, 300, 100);
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { rv.select_range(3, 10); }));
    // A pixel in the middle of the highlighted spaces, and one of the page beside the text.
    const auto sample = [&] {
        const auto sel = s.stage->view("rich-selection");
        const auto shot = s.stage->screenshot();
        EXPECT_TRUE(sel && shot);
        if (!sel || !shot) return std::pair<std::array<int, 3>, std::array<int, 3>>{};
        const double k = shot->scale();
        const auto at = [&](double x, double y) { return render_rgb(shot->pixel(int(x * k), int(y * k))); };
        return std::pair{at(sel->frame.x + sel->frame.width / 2, sel->frame.y + sel->frame.height / 2),
                         at(sel->frame.x + sel->frame.width / 2, sel->frame.y + sel->frame.height + 30)};
    };
    const auto [primary_shown, page] = sample();
    const auto primary = kiv_base::theme::Theme::standard()->primary.packed(false).value;
    for (int c = 0; c < 3; ++c) {
        const int channel = int((primary >> (24 - 8 * c)) & 0xFF);
        EXPECT_NEAR(primary_shown[size_t(c)], page[size_t(c)] * 0.78 + channel * 0.22, 3) << c;
    }
    ASSERT_TRUE(rich_editor_stage::set_color_token(*s.stage, "selection",
                                                   kiv_core::element::style::AdaptiveColor::rgb(0x22CC44, 0x22CC44)));
    ASSERT_TRUE(s.stage->app().settle());
    EXPECT_EQ(sample().first, (std::array<int, 3>{0x22, 0xCC, 0x44}));
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { (void)rv.sink_ref().blur(); }));
    EXPECT_EQ(sample().first, (std::array<int, 3>{0x22, 0xCC, 0x44}));
}

// A link's hint opens under the pointer resting on the linked text, 500 ms after it came to rest,
// with the link's title and its address below the text; a link whose address is blank has none.
TEST(RichEditorRenderStage, TheLinkHintOpensUnderTheRestingPointer) {
    const auto link = [](std::string text, std::string href) {
        return Json{{"type", "text"}, {"text", std::move(text)},
                    {"marks", Json::array({Json{{"type", "link"}, {"attrs", {{"href", std::move(href)}, {"title", "Example"}}}}})}};
    };
    const Json content = render_doc({Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", "go "}},
                                                                                        link("there", "https://example.com")})}},
                                     Json{{"type", "paragraph"}, {"content", Json::array({link("blank", "   ")})}}});
    RenderStage s(content, [](rve::RichEditorProps& p) { p.auto_focus = Prop<bool>(false); }, 300, 200);
    ASSERT_TRUE(s.stage->started());
    const auto shows = [&](std::string_view text) {
        for (const auto& v : s.stage->views())
            if (v.text == text && !v.hidden) return std::optional<kiv_host::geometry::Rect>(v.frame);
        return std::optional<kiv_host::geometry::Rect>();
    };
    // The middle of the text at a position, in the window.
    const auto at = [&](size_t pos) {
        std::optional<rve::geometry::Rect> r;
        rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) { r = rv.geometry().caret_rect(pos, true); }, false);
        const auto content_view = s.stage->view("rich-content");
        EXPECT_TRUE(r && content_view) << pos;
        if (!r || !content_view) return std::pair<float, float>{0, 0};
        return std::pair{float(content_view->frame.x + r->x + 2), float(content_view->frame.y + r->y + r->height / 2)};
    };
    const auto there = at(6);
    ASSERT_TRUE(s.stage->hover(there.first, there.second));
    ASSERT_TRUE(s.stage->app().advance(kiv_core::time::Duration::from_millis(400)));
    EXPECT_FALSE(shows("https://example.com")) << "not before its delay";
    ASSERT_TRUE(s.stage->app().advance(kiv_core::time::Duration::from_millis(100)));
    const auto address = shows("https://example.com");
    ASSERT_TRUE(address) << s.stage->listing();
    EXPECT_TRUE(shows("Example"));
    EXPECT_GT(address->y, there.second) << "below the link";
    ASSERT_TRUE(s.stage->leave());
    EXPECT_FALSE(shows("https://example.com")) << "the pointer left";
    // The blank address: the pointer rests, and nothing opens.
    const auto blank = at(12);
    ASSERT_TRUE(s.stage->hover(blank.first, blank.second));
    ASSERT_TRUE(s.stage->app().advance(kiv_core::time::Duration::from_millis(600)));
    EXPECT_FALSE(shows("Example")) << s.stage->listing();
}

}  // namespace

}  // namespace rich_render_stage_test
