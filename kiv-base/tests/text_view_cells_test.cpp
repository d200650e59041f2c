// The text view's props record (the spec's rows in their order, the decoders and their refusals,
// set by name with the defaults put back, the caret slot), its events' script payloads, and its character-cell forms: blank
// blocks dropped with a blank line between the others, headings as flat bold text with a rule
// under the first level, padded numbers, task boxes, quotes, math as readable text, and tables
// drawn with box-drawing rules.

#include "kiv-base/text_view/view.h"

#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/terminal_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace kiv_base::text_view::view {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::ScriptValues;
using kiv_core::element::call::AnyValue;

TEST(TextViewProps, RowsFollowThePropTableAndTheEventsTheirOrder) {
    component::TsTypes types;
    const auto rows = TextViewProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (std::vector<std::string>{"markdown", "html", "document", "options", "extensions", "classes", "styles",
                                        "selectable", "links", "codeBlockScrollbar", "tableScrollbar", "streamingCaret",
                                        "renderCustom", "renderCodeBlock", "renderCodeBlockAction", "codeBlockActions",
                                        "renderTableActions", "renderMath", "renderImage"}));
    for (const auto& row : rows) {
        EXPECT_TRUE(row.optional) << row.name;
        const bool slot = row.name == "streamingCaret";
        const bool render = row.name.starts_with("render");
        EXPECT_EQ(row.kind, slot ? component::PropKind::Slot : render ? component::PropKind::Render : component::PropKind::Value)
            << row.name;
        EXPECT_EQ(bool(row.decode), !slot) << row.name;
        if (!slot && !render) {
            EXPECT_EQ(row.ts, "") << row.name;
        }
    }
    const auto spec = component::ComponentSpec::of<TextView>();
    EXPECT_EQ(spec->name, "TextView");
    EXPECT_EQ(spec->type_name, "kiv_base::text_view::view::TextView");
    EXPECT_FALSE(spec->takes_children());
    EXPECT_EQ(kiv_base::testing::event_names(spec->events),
              (std::vector<std::string>{"linkPress", "imagePress", "codeBlockAction", "selectionChange"}));
    ASSERT_EQ(spec->methods.size(), 1u);
    EXPECT_EQ(spec->methods[0].name, "selectedText");
}

TEST(TextViewProps, EventsHandScriptsTheirPayloads) {
    ScriptValues js;
    using Points = kiv_core::geometry::Points;
    const selection::Rect rect{{Points(1), Points(2.5f)}, {Points(30), Points(12)}};
    Image image;
    image.src = "a.png";
    image.alt = "A";
    CodeBlock code;
    code.language = "c";
    code.code = "int x;";
    struct Case {
        TextViewEvent event;
        const char* data;
    };
    const Case cases[] = {
        {TextViewEvent::link_press({SharedString("https://a.example/"), true, false, true, false}),
         R"({"url":"https://a.example/","modifiers":{"control":true,"alt":false,"shift":true,"platform":false}})"},
        {TextViewEvent::image_press(image), R"({"image":{"src":"a.png","alt":"A"}})"},
        {TextViewEvent::code_block_action({SharedString("copy"), code}), R"({"id":"copy","code":{"language":"c","code":"int x;"}})"},
        {TextViewEvent::selection_change({SharedString("two words"), 4, rect, std::nullopt}), R"({"text":"two words","start":4,"bounds":{"origin":{"x":1,"y":2.5},"size":{"width":30,"height":12}},)"
         R"("pageBounds":null})"},
        {TextViewEvent::selection_change({SharedString(""), std::nullopt, std::nullopt, std::nullopt}), R"({"text":"","start":null,"bounds":null,"pageBounds":null})"},
    };
    for (const Case& c : cases) EXPECT_EQ(js.data(c.event), c.data) << c.event.name();
}

TEST(TextViewProps, DecodersRefuseWithTheirMessages) {
    component::TsTypes types;
    const auto rows = TextViewProps::spec(types);
    auto row = [&](std::string_view name) -> const component::PropSpec& {
        return *std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.name == name; });
    };
    ScriptValues js;
    struct RefusalCase {
        const char* prop;
        std::string value;
        std::string message;
    };
    const std::string big = "\"" + std::string(MAX_SOURCE_BYTES + 1, 'a') + "\"";
    std::string actions = "[";
    for (size_t i = 0; i <= MAX_CODE_ACTIONS; ++i) actions += std::string(i ? "," : "") + R"({"id":"a"})";
    actions += "]";
    const RefusalCase cases[] = {
        {"links", R"("Open")", R"(expected one of "report" | "open", got "Open")"},
        {"links", "1", R"(expected one of "report" | "open", got 1)"},
        {"renderMath", R"("f")", R"(expected a function, got "f")"},
        {"options", "null", "expected an object, got null"},
        {"options", R"({"math":1})", "`math`: expected a boolean, got 1"},
        {"selectable", R"("yes")", R"(expected a boolean, got "yes")"},
        {"classes", R"({"paragraph":3})", "`paragraph`: expected a string, got 3"},
        {"classes", R"({"paragraph":3,"root":[]})", "`root`: expected a string, got []"},
        {"styles", "[]", "expected an object, got []"},
        {"markdown", big, "a text view reads at most 16 MiB"},
        {"html", big, "a text view reads at most 16 MiB"},
        {"codeBlockActions", actions, "a text view takes at most 64 code actions, got 65"},
        {"codeBlockActions", R"([{"id":"copy"},{"label":"x"}])", "[1]: `id` is missing"},
        {"codeBlockActions", R"({})", "expected an array, got {}"},
        {"document", R"("doc")", R"(TextViewDocument: invalid type: string "doc", expected struct Document)"},
    };
    for (const auto& c : cases) {
        const std::string message = js.refusal(row(c.prop), c.value.c_str());
        EXPECT_EQ(message, c.message) << c.prop << " " << c.value.substr(0, 40);
    }
    EXPECT_EQ(js.decoded<TextViewLinks>(row("links"), R"("open")"), TextViewLinks::Open);
    EXPECT_EQ(js.decoded<MathRenderer>(row("renderMath"), "null"), std::make_optional(MathRenderer()));
    const auto options = js.decoded<MarkdownOptions>(row("options"), "{}");
    EXPECT_EQ(options, std::make_optional(MarkdownOptions{}));
    const auto classes = js.decoded<TextViewClasses>(row("classes"), R"({"heading":"font-bold","stray":1,"paragraph":null})");
    ASSERT_TRUE(classes);
    EXPECT_EQ(classes->get(parts::TextViewPart::Heading), std::make_optional(SharedString("font-bold")));
    EXPECT_FALSE(classes->get(parts::TextViewPart::Paragraph));
}

class TextViewRecord : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
};

TEST_F(TextViewRecord, SetByNameTakesValuesAndPutsDefaultsBack) {
    auto [owner, props] = reactive::create_root([] { return TextViewProps::initial(); });
    EXPECT_FALSE(props.selectable.get_untracked());
    EXPECT_TRUE(props.code_block_scrollbar.get_untracked());
    EXPECT_TRUE(props.table_scrollbar.get_untracked());
    EXPECT_EQ(props.links.get_untracked(), TextViewLinks::Report);
    EXPECT_EQ(props.options.get_untracked(), MarkdownOptions{});
    EXPECT_EQ(props.set("codeBlockScrollbar", AnyValue::of(false)), true);
    EXPECT_EQ(props.set("codeBlockScrollbar", AnyValue::of(false)), false) << "an equal value writes nothing";
    EXPECT_EQ(props.set("codeBlockScrollbar", std::nullopt), true);
    EXPECT_TRUE(props.code_block_scrollbar.get_untracked());
    MarkdownOptions changed;
    changed.math = false;
    changed.mdx = true;
    ASSERT_TRUE(props.set("options", AnyValue::of(changed)));
    ASSERT_TRUE(props.set("options", std::nullopt));
    EXPECT_EQ(props.options.get_untracked(), MarkdownOptions{});
    for (const char* unknown : {"streamingCaret", "Markdown", "children", "onLinkPress"}) {
        const auto refused = props.set(unknown, AnyValue::of(true));
        ASSERT_FALSE(refused) << unknown;
        EXPECT_EQ(refused.error().message(), fmt::format("unknown prop `{}`", unknown));
    }
    EXPECT_FALSE(props.set("links", AnyValue::of(std::string("open"))));
    EXPECT_EQ(props.links.get_untracked(), TextViewLinks::Report) << "a value of another type changes nothing";
    EXPECT_TRUE(props.set_slot("streamingCaret", builder::Slot{SharedString("streamingCaret")}));
    EXPECT_TRUE(props.streaming_caret.get_untracked());
    EXPECT_FALSE(props.set_slot("caret", builder::Slot{SharedString("caret")}));
    EXPECT_TRUE(props.set_slot("streamingCaret", std::nullopt));
    EXPECT_FALSE(props.streaming_caret.get_untracked());
    owner.dispose();
}

// The character-cell forms, on a host of 8 × 18 point cells.
std::vector<std::string> cell_texts(const std::string& json, float width = 320) {
    auto read = document::from_json(kiv_core::element::Json::parse(json));
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
    kiv_base::testing::TerminalStage s;
    const Document doc = read ? *read : Document{};
    s.view = [doc, width] {
        auto props = TextViewProps::initial();
        props.document = Prop<std::optional<Document>>(std::optional<Document>(doc));
        return builder::View().w(width).child(component::ComponentElement<TextView>(std::move(props)).into_element()).into_element();
    };
    s.render();
    auto texts = s.texts();
    texts.erase(std::remove(texts.begin(), texts.end(), std::string()), texts.end());
    return texts;
}

std::string cells_para(std::string_view text) {
    return fmt::format(R"({{"type":"paragraph","content":[{{"type":"text","text":"{}"}}]}})", text);
}

TEST(TextViewCells, BlocksTakeTheirCellForms) {
    struct CellCase {
        const char* name;
        std::string json;
        std::vector<std::string> texts;
    };
    const CellCase cases[] = {
        {"a rule is dropped, and the paragraph follows the heading",
         R"JSON({"blocks":[{"type":"heading","level":2,"content":[{"type":"text","text":"Title"}]},{"type":"rule"},)JSON" +
             cells_para("Body") + "]}",
         {"Title", "Body"}},
        {"an ordered list pads its numbers", R"JSON({"blocks":[{"type":"list","ordered":true,"start":9,"loose":false,"items":[
            {"children":[)JSON" + cells_para("a") + R"JSON(]},{"children":[)JSON" + cells_para("b") + R"JSON(]},
            {"children":[)JSON" + cells_para("c") + "]}]}]}",
         {" 9. ", "a", "10. ", "b", "11. ", "c"}},
        {"tasks and bullets by depth", R"JSON({"blocks":[{"type":"list","ordered":false,"start":1,"loose":false,"items":[
            {"checked":true,"children":[)JSON" + cells_para("done") + R"JSON(]},{"checked":false,"children":[)JSON" +
             cells_para("open") + R"JSON(]},{"children":[)JSON" + cells_para("top") +
             R"JSON(,{"type":"list","ordered":false,"start":1,"loose":false,"items":[{"children":[)JSON" + cells_para("inner") +
             "]}]}]}]}]}",
         {"☑ ", "done", "☐ ", "open", "• ", "top", "◦ ", "inner"}},
        {"math shows as readable text", R"JSON({"blocks":[{"type":"math","tex":"\\alpha^2"}]})JSON", {"α²"}},
        {"an image without alternative text is blank",
         R"JSON({"blocks":[{"type":"paragraph","content":[{"type":"image","src":"a.png","alt":" "}]},)JSON" + cells_para("after") +
             "]}",
         {"after"}},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_texts(c.json), c.texts) << c.name;
}

// Widths count the host's cells, one a character: "alpha" takes 5, whatever a font makes of it.
TEST(TextViewCells, ATableIsDrawnWithRulesAndFilledColumns) {
    const auto texts = cell_texts(R"JSON({"blocks":[{"type":"table","align":[],
        "head":[{"content":[{"type":"text","text":"Name"}]},{"content":[{"type":"text","text":"N"}]}],
        "rows":[[{"content":[{"type":"text","text":"alpha"}]}]]}]})JSON");
    EXPECT_EQ(texts, (std::vector<std::string>{"┌───────┬───┐", "│ ", "Name", " │ ", "N", " │", "├───────┼───┤", "│ ",
                                               "alpha", " │ ", " │", "└───────┴───┘"}));
}

}  // namespace
}  // namespace kiv_base::text_view::view
