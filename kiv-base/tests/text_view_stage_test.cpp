// The text view on the widget stage: a document shown as its blocks (listing and pictures, light
// and dark), rows that keep their views while the text grows at its end, the HTML source winning
// over the document, link and footnote presses reported (and opened under "open" only when the
// URL check passes), a details block opening and closing by its summary, and the drawing bound.

#include "kiv-base/text_view/view.h"
#include "kiv-base/text_view/view_render.h"

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/headless/system.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-core/time/time.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kiv_base::text_view::view {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using reactive::Signal;
using OptDocument = std::optional<Document>;
using document::Block;
using document::Inline;

Document stage_doc(const std::string& json) {
    auto read = document::from_json(kiv_core::element::Json::parse(json));
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
    return read ? *read : Document{};
}

std::string para(std::string_view text) {
    return fmt::format(R"({{"type":"paragraph","content":[{{"type":"text","text":"{}"}}]}})", text);
}

// The signals behind one text view's props, made on the engine thread.
struct TextViewCells {
    Signal<OptDocument> document;
    Signal<Source> markdown;
    Signal<Source> html;
    Signal<TextViewLinks> links;
};

struct TextViewOwner {
    std::shared_ptr<std::optional<TextViewCells>> cells = std::make_shared<std::optional<TextViewCells>>();
    Document first;
    CodeActions actions;

    WidgetStage::Build build() const {
        auto slot = cells;
        return [slot, first = first, actions = actions](const Notes& notes) -> builder::ElNode {
            TextViewCells made{Signal<OptDocument>::new_(OptDocument(first)), Signal<Source>::new_(Source()), Signal<Source>::new_(Source()),
                               Signal<TextViewLinks>::new_(TextViewLinks::Report)};
            *slot = made;
            auto props = TextViewProps::initial();
            props.document = Prop<OptDocument>(reactive::reactive_of<OptDocument>(made.document));
            props.html = Prop<Source>(reactive::reactive_of<Source>(made.html));
            props.markdown = Prop<Source>(reactive::reactive_of<Source>(made.markdown));
            props.links = Prop<TextViewLinks>(reactive::reactive_of<TextViewLinks>(made.links));
            props.selectable = Prop<bool>(true);
            props.code_block_actions = Prop<CodeActions>(actions);
            auto view = component::ComponentElement<TextView>(std::move(props))
                .on_event(builder::Listener<TextViewEvent>::of_event([notes](const TextViewEvent& e) {
                    if (e.kind == TextViewEvent::Kind::LinkPress)
                        notes.add(fmt::format("linkPress {}", e.link.url.view()));
                    else if (e.kind == TextViewEvent::Kind::ImagePress)
                        notes.add(fmt::format("imagePress {} {}", e.image.src, e.image.alt));
                    else if (e.kind == TextViewEvent::Kind::CodeBlockAction)
                        notes.add(fmt::format("codeBlockAction {} {}", e.action.id.view(), e.action.code.code));
                    else if (e.kind == TextViewEvent::Kind::SelectionChange)
                        notes.add(fmt::format("selectionChange {}", e.selection.text.view()));
                    else
                        notes.add(std::string(e.name()));
                }))
                .into_element();
            return builder::View()
                .w(448)
                .bg([] { return kiv_base::theme::current()->background; })
                .child(std::move(view))
                .into_element();
        };
    }
    const TextViewCells& operator*() const { return **cells; }
};

// The first view showing exactly `text`, else the first whose text holds it (the spans of a text
// show as its one text).
std::optional<kiv_base::testing::WidgetView> stage_text(const WidgetStage& stage, std::string_view text) {
    const auto views = stage.views();
    for (const auto& v : views)
        if (v.text == text) return v;
    for (const auto& v : views)
        if (v.text.find(text) != std::string::npos) return v;
    return std::nullopt;
}

bool click_text(WidgetStage& stage, std::string_view text) {
    const auto v = stage_text(stage, text);
    if (!v) return false;
    const float x = float(v->frame.x + std::min(v->frame.width / 2, 3.0));
    const float y = float(v->frame.y + v->frame.height / 2);
    return stage.press(x, y) && stage.release(x, y);
}

const std::string SHOWCASE = R"JSON({"blocks":[
  {"type":"heading","level":1,"content":[{"type":"text","text":"Release notes"}]},
  {"type":"paragraph","content":[{"type":"text","text":"Plain, "},{"type":"strong","content":[{"type":"text","text":"bold"}]},
    {"type":"text","text":", "},{"type":"emphasis","content":[{"type":"text","text":"italic"}]},{"type":"text","text":", "},
    {"type":"code","code":"code()"},{"type":"text","text":" and "},
    {"type":"link","url":"https://example.com/docs","content":[{"type":"text","text":"a link"}]},
    {"type":"footnoteReference","label":"n","index":1}]},
  {"type":"list","ordered":false,"start":1,"loose":false,"items":[
    {"children":[)JSON" + para("Top item") + R"JSON(,{"type":"list","ordered":true,"start":9,"loose":false,"items":[
      {"children":[)JSON" + para("Ninth") + R"JSON(]},{"children":[)JSON" + para("Tenth") + R"JSON(]}]}]},
    {"checked":true,"children":[)JSON" + para("Done task") + R"JSON(]},
    {"checked":false,"children":[)JSON" + para("Open task") + R"JSON(]}]},
  {"type":"blockquote","children":[)JSON" + para("A quoted line.") + R"JSON(]},
  {"type":"blockquote","alert":"warning","children":[)JSON" + para("Mind the gap.") + R"JSON(]},
  {"type":"codeBlock","code":"const x = 1;\n"},
  {"type":"table","align":["left","right"],"head":[{"content":[{"type":"text","text":"Name"}]},{"content":[{"type":"text","text":"Size"}]}],
    "rows":[[{"content":[{"type":"text","text":"alpha"}]},{"content":[{"type":"text","text":"12"}]}]]},
  {"type":"rule"},
  {"type":"details","open":false,"summary":[{"type":"text","text":"More"}],"children":[)JSON" + para("Hidden body") + R"JSON(]}
 ],"footnotes":[{"label":"n","index":1,"children":[)JSON" + para("The note.") + R"JSON(]}]})JSON";

TEST(TextViewStage, ShowsEveryBlockKindAndItsPicture) {
    TextViewOwner owner;
    owner.first = stage_doc(SHOWCASE);
    WidgetStage stage(owner.build(), {.width = 480, .height = 820});
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (const char* text : {"Release notes", "bold", "italic", "code()", "a link", "•", "9.", "10.", "✓", "Open task",
                             "A quoted line.", "!", "Name", "alpha", "12", "▸ ", "More", "1.", "The note."})
        EXPECT_TRUE(stage_text(stage, text)) << text << "\n" << stage.listing();
    EXPECT_FALSE(stage_text(stage, "Hidden body")) << "a closed details block shows no body";
    EXPECT_TRUE(stage.matches("text_view_showcase_light"));
    ASSERT_TRUE(stage.app().set_dark(true));
    EXPECT_TRUE(stage.matches("text_view_showcase_dark"));
}

TEST(TextViewStage, DetailsOpenAndCloseByTheirSummary) {
    TextViewOwner owner;
    owner.first = stage_doc(SHOWCASE);
    WidgetStage stage(owner.build(), {.width = 480, .height = 820});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(click_text(stage, "More"));
    EXPECT_TRUE(stage_text(stage, "Hidden body")) << stage.listing();
    EXPECT_TRUE(stage_text(stage, "▾ "));
    ASSERT_TRUE(click_text(stage, "More"));
    EXPECT_FALSE(stage_text(stage, "Hidden body"));
    EXPECT_TRUE(stage_text(stage, "▸ "));
}

TEST(TextViewStage, RowsKeepTheirViewsWhileTheTextGrows) {
    TextViewOwner owner;
    owner.first = stage_doc(R"({"blocks":[)" + para("first") + "," + para("second") + "]}");
    WidgetStage stage(owner.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started());
    const auto first = stage_text(stage, "first");
    const auto second = stage_text(stage, "second");
    ASSERT_TRUE(first && second);
    const auto cells = *owner;
    ASSERT_TRUE(stage.change([cells] {
        cells.document.set(stage_doc(R"({"blocks":[)" + para("first") + "," + para("second grows") + "," + para("third") + "]}"));
    }));
    EXPECT_EQ(stage_text(stage, "first")->id, first->id) << "an unchanged row keeps its view";
    EXPECT_TRUE(stage_text(stage, "second grows"));
    EXPECT_TRUE(stage_text(stage, "third"));
    // A block that changes kind is a new row; the rows before it stay.
    ASSERT_TRUE(stage.change([cells] {
        cells.document.set(stage_doc(R"({"blocks":[)" + para("first") +
                                     R"(,{"type":"heading","level":2,"content":[{"type":"text","text":"now a heading"}]}]})"));
    }));
    EXPECT_EQ(stage_text(stage, "first")->id, first->id);
    EXPECT_TRUE(stage_text(stage, "now a heading"));
    EXPECT_FALSE(stage_text(stage, "third"));
}

TEST(TextViewStage, HtmlWinsOverTheDocumentAndGivesWayWhenRemoved) {
    TextViewOwner owner;
    owner.first = stage_doc(R"({"blocks":[)" + para("from the document") + "]}");
    WidgetStage stage(owner.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started());
    const auto cells = *owner;
    ASSERT_TRUE(stage.change([cells] { cells.html.set(Source(SharedString("<p>from <b>html</b></p>"))); }));
    EXPECT_TRUE(stage_text(stage, "html")) << stage.listing();
    EXPECT_FALSE(stage_text(stage, "from the document"));
    ASSERT_TRUE(stage.change([cells] { cells.html.set(Source()); }));
    EXPECT_TRUE(stage_text(stage, "from the document"));
}

TEST(TextViewStage, MarkdownWinsAndAStreamedTextKeepsItsRows) {
    TextViewOwner owner;
    owner.first = stage_doc(R"({"blocks":[)" + para("from the document") + "]}");
    WidgetStage stage(owner.build(), {.width = 480, .height = 320});
    ASSERT_TRUE(stage.started());
    const auto cells = *owner;
    ASSERT_TRUE(stage.change([cells] {
        cells.html.set(Source(SharedString("<p>from html</p>")));
        cells.markdown.set(Source(SharedString("# Answer\n\nThe first **part**")));
    }));
    EXPECT_TRUE(stage_text(stage, "Answer")) << stage.listing();
    EXPECT_FALSE(stage_text(stage, "from html"));
    const auto heading = stage_text(stage, "Answer");
    // Chunks arrive: the heading's row keeps its view, the growing paragraph follows the text.
    for (const char* more : {" and more", " text.\n\n- a list", " item\n"}) {
        ASSERT_TRUE(stage.change([cells, more] {
            const std::string text(cells.markdown.get_untracked()->view());
            cells.markdown.set(Source(SharedString(text + more)));
        }));
        EXPECT_EQ(stage_text(stage, "Answer")->id, heading->id) << more;
    }
    EXPECT_TRUE(stage_text(stage, "The first part and more text.")) << stage.listing();
    EXPECT_TRUE(stage_text(stage, "a list item"));
    // An empty text is a text: the document does not come back.
    ASSERT_TRUE(stage.change([cells] { cells.markdown.set(Source(SharedString(""))); }));
    EXPECT_FALSE(stage_text(stage, "from html"));
    EXPECT_FALSE(stage_text(stage, "from the document"));
    ASSERT_TRUE(stage.change([cells] { cells.markdown.set(Source()); }));
    EXPECT_TRUE(stage_text(stage, "from html"));
}

TEST(TextViewStage, LinkPressesAreReportedAndOpenedOnlyWhenAllowed) {
    TextViewOwner owner;
    auto link = [](std::string_view url, std::string_view text) {
        return fmt::format(R"({{"type":"link","url":"{}","content":[{{"type":"text","text":"{}"}}]}})", url, text);
    };
    // One link a paragraph, so that a press on the text lands on its link.
    std::string blocks;
    for (const auto& [url, text] : std::vector<std::pair<std::string, std::string>>{
             {"https://example.com/a", "web"}, {"javascript:alert(1)", "script"}, {"", "empty"}, {"#top", "anchor"},
             {"file:///etc/passwd", "file"}})
        blocks += R"({"type":"paragraph","content":[)" + link(url, text) + "]},";
    owner.first = stage_doc(R"({"blocks":[)" + blocks + R"({"type":"paragraph","content":[{"type":"footnoteReference","label":"n","index":1}]}],
                              "footnotes":[{"label":"n","index":1,"children":[)" + para("note") + "]}]}");
    WidgetStage stage(owner.build(), {.width = 480, .height = 320});
    ASSERT_TRUE(stage.started());
    auto asked = [&] { return stage.app().services().system.asked_urls(); };
    const auto cells = *owner;
    for (TextViewLinks mode : {TextViewLinks::Report, TextViewLinks::Open}) {
        ASSERT_TRUE(stage.change([cells, mode] { cells.links.set(mode); }));
        stage.clear_notes();
        for (const char* text : {"web", "script", "empty", "anchor", "file", "1"}) ASSERT_TRUE(click_text(stage, text)) << text;
        EXPECT_EQ(stage.notes(), (std::vector<std::string>{"linkPress https://example.com/a", "linkPress javascript:alert(1)",
                                                           "linkPress ", "linkPress #top", "linkPress file:///etc/passwd",
                                                           "linkPress #footnote-n"}));
    }
    EXPECT_EQ(asked(), std::vector<std::string>{"https://example.com/a"}) << "only the open mode opens, only allowed URLs";
}

TEST(TextViewStage, AProvidedHighlighterColoursTheKeptSpans) {
    // Spans (2, 2) and (5, 3) are dropped, and so is (0, 2) on a code whose second character takes two
    // bytes; (4, 7) is kept.
    WidgetStage stage(
        [](const Notes&) {
            auto spans = [](const CodeBlock&) {
                std::vector<CodeSpan> out;
                for (auto [a, b] : std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 2}, {5, 3}, {4, 7}}) {
                    CodeSpan span{a, b, {}};
                    kiv_core::element::style::setters::color(
                        span.style, kiv_core::style::StyleKey::Color,
                        kiv_core::element::builder::reactive_of<kiv_core::element::style::AdaptiveColor>(
                            kiv_core::element::style::AdaptiveColor::rgb(0xCC0000, 0xCC0000)));
                    out.push_back(std::move(span));
                }
                return out;
            };
            reactive::provide_context(CodeHighlighter{
                std::make_shared<const std::function<std::vector<CodeSpan>(const CodeBlock&)>>(spans)});
            auto props = TextViewProps::initial();
            props.document = Prop<OptDocument>(OptDocument(stage_doc(R"({"blocks":[{"type":"codeBlock","code":"aé bcd ef"}]})")));
            return builder::View().w(300).child(component::ComponentElement<TextView>(std::move(props)).into_element()).into_element();
        },
        {.width = 340, .height = 100});
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(stage_text(stage, "aé bcd ef")) << stage.listing();
    EXPECT_TRUE(stage.matches("text_view_code_highlighter"));
}

TEST(TextViewStage, HeadingsTakeTheirMarginsAndPartStylesWinInPartOrder) {
    auto heading = [](int level, std::string_view text) {
        return fmt::format(R"({{"type":"heading","level":{},"content":[{{"type":"text","text":"{}"}}]}})", level, text);
    };
    const Document doc = stage_doc(R"({"blocks":[)" + heading(1, "One") + "," + heading(2, "Two") + "," + heading(3, "Three") +
                                   "," + para("Body") + "," + heading(2, "After body") + "]}");
    WidgetStage stage(
        [doc](const Notes&) {
            auto props = TextViewProps::initial();
            props.document = Prop<OptDocument>(OptDocument(doc));
            kiv_core::element::json_host::JsonHost host;
            auto styles = TextViewStyles::from_js(kiv_core::element::JsIn{
                host, host.value(kiv_core::element::Json::parse(
                          R"({"heading":{"color":"#cc0000"},"heading2":{"color":"#0044cc"},"paragraph":null})"))});
            props.styles = Prop<TextViewStyles>(styles.value());
            return builder::View().w(300).child(component::ComponentElement<TextView>(std::move(props)).into_element()).into_element();
        },
        {.width = 340, .height = 260});
    ASSERT_TRUE(stage.started());
    const auto one = stage_text(stage, "One"), two = stage_text(stage, "Two"), three = stage_text(stage, "Three");
    const auto body = stage_text(stage, "Body"), after = stage_text(stage, "After body");
    ASSERT_TRUE(one && two && three && body && after) << stage.listing();
    // Gaps of 11.25 and the margins: 0 first, 0.75 for a level 2 after a heading, 0 for a level 3
    // after a heading, 20 × 1.6 − 11.25 for a level 2 after a paragraph.
    EXPECT_NEAR(two->frame.y - (one->frame.y + one->frame.height), 11.25 + 0.75, 0.5);
    EXPECT_NEAR(three->frame.y - (two->frame.y + two->frame.height), 11.25, 0.5);
    EXPECT_NEAR(after->frame.y - (body->frame.y + body->frame.height), 11.25 + 20.75, 0.5);
    EXPECT_TRUE(stage.matches("text_view_heading_parts")) << "red headings, the level-two ones blue";
}

TEST(TextViewStage, ImagesReportTheirPressOrTheirLinks) {
    TextViewOwner owner;
    owner.first = stage_doc(R"({"blocks":[
        {"type":"paragraph","content":[{"type":"image","src":"plain.png","alt":"plain","width":120,"height":40}]},
        {"type":"paragraph","content":[{"type":"link","url":"https://example.com/i","content":[
          {"type":"image","src":"linked.png","alt":"linked","width":120,"height":40}]}]}]})");
    WidgetStage stage(owner.build(), {.width = 480, .height = 200});
    ASSERT_TRUE(stage.started());
    std::vector<kiv_base::testing::WidgetView> images;
    for (const auto& v : stage.views())
        if (v.access.label && (v.access.label->view() == "plain" || v.access.label->view() == "linked")) images.push_back(v);
    ASSERT_EQ(images.size(), 2u) << stage.listing();
    EXPECT_EQ(images[0].frame.width, 120);
    EXPECT_EQ(images[0].frame.height, 40) << "the aspect ratio of the given pixel sizes";
    for (const auto& v : images) {
        const float x = float(v.frame.x + v.frame.width / 2), y = float(v.frame.y + v.frame.height / 2);
        ASSERT_TRUE(stage.press(x, y) && stage.release(x, y));
    }
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"imagePress plain.png plain", "linkPress https://example.com/i"}));
}

TEST(TextViewStage, ADocumentPastTheDrawingBoundSaysWhatIsLeftOut) {
    // A short paragraph, then one of 100,001 inlines: the second would pass the bound of 100,000
    // drawn nodes, so it and everything after it are counted instead.
    TextViewOwner owner;
    Document big;
    big.blocks.push_back(Block(Block::Paragraph{{Inline(Inline::Text{"shown"})}}));
    Block::Paragraph huge;
    huge.content.assign(100'001, Inline(Inline::Text{"x"}));
    big.blocks.push_back(Block(std::move(huge)));
    big.blocks.push_back(Block(Block::Paragraph{{Inline(Inline::Text{"after"})}}));
    owner.first = big;
    WidgetStage stage(owner.build(), {.width = 240, .height = 120});
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(stage_text(stage, "shown"));
    EXPECT_FALSE(stage_text(stage, "after"));
    EXPECT_TRUE(stage_text(stage, "100004 more document nodes are not drawn")) << stage.listing();
}

TEST(TextViewStage, ADocumentNestedToTheReadersDepthRenders) {
    TextViewOwner owner;
    std::string json = R"({"blocks":[)";
    for (int i = 1; i < 255; ++i) json += R"({"type":"blockquote","children":[)";
    json += para("deep");
    for (int i = 1; i < 255; ++i) json += "]}";
    owner.first = stage_doc(json + "]}");
    WidgetStage stage(owner.build(), {.width = 240, .height = 120});
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(stage_text(stage, "deep"));
}

// The view's "selectedText" on the engine thread, as a script call reaches it.
std::string selected_text(WidgetStage& stage, selection::TextSelectionFormat format) {
    std::string out = "(no view)";
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        for (const auto& [id, instance] : core.comps().instances) {
            if (!instance->spec || instance->spec->type_name != TextView::TYPE_NAME) continue;
            reactive::call_api(id, [&](const reactive::Value& api) {
                if (!api || !api.holds<TextViewApi>()) return false;
                out = api.shared<TextViewApi>().selected_text(format);
                return true;
            });
        }
    });
    return out;
}

std::string clipboard_text(WidgetStage& stage) {
    auto bytes = stage.app().services().clipboard.read(kiv_host::system::TEXT_TYPE);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(TextViewStage, TheCopyActionCopiesAndEveryActionIsReported) {
    TextViewOwner owner;
    owner.first = stage_doc(R"({"blocks":[{"type":"codeBlock","code":"let a = 1;"}]})");
    owner.actions = {TextViewCodeAction{SharedString("copy"), std::nullopt},
                     TextViewCodeAction{SharedString("run"), SharedString("Run")}};
    WidgetStage stage(owner.build(), {.width = 480, .height = 160});
    ASSERT_TRUE(stage.started());
    std::optional<kiv_base::testing::WidgetView> copy;
    for (const auto& v : stage.views())
        if (v.access.label && v.access.label->view() == "copy") copy = v;
    ASSERT_TRUE(copy) << stage.listing();
    const float cx = float(copy->frame.x + copy->frame.width / 2), cy = float(copy->frame.y + copy->frame.height / 2);
    ASSERT_TRUE(stage.hover(cx, cy));
    EXPECT_TRUE(stage.matches("text_view_code_actions_hovered"));
    ASSERT_TRUE(stage.press(cx, cy) && stage.release(cx, cy));
    EXPECT_EQ(clipboard_text(stage), "let a = 1;");
    ASSERT_TRUE(click_text(stage, "Run"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"codeBlockAction copy let a = 1;", "codeBlockAction run let a = 1;"}));
}

TEST(TextViewStage, ADragSelectsAcrossBlocksAndCopiesThePlainText) {
    TextViewOwner owner;
    owner.first = stage_doc(R"({"blocks":[{"type":"paragraph","content":[{"type":"text","text":"Some "},
        {"type":"strong","content":[{"type":"text","text":"bold"}]},{"type":"text","text":" words"}]},)" +
                            para("Middle line") + "]}");
    WidgetStage stage(owner.build(), {.width = 480, .height = 160});
    ASSERT_TRUE(stage.started());
    const auto first = stage_text(stage, "Some bold words");
    const auto second = stage_text(stage, "Middle line");
    ASSERT_TRUE(first && second) << stage.listing();
    using kiv_host::window::EventType;
    auto at = [&](EventType type, double x, double y) {
        auto e = kiv_host::window::Event{};
        e.type = type;
        e.location = {x, y};
        e.pressed_buttons = type == EventType::LeftMouseUp ? 0 : 1;
        e.click_count = 1;
        return stage.app().send(e);
    };
    const double y1 = first->frame.y + first->frame.height / 2, y2 = second->frame.y + second->frame.height / 2;
    ASSERT_TRUE(at(EventType::LeftMouseDown, first->frame.x + 50, y1));
    ASSERT_TRUE(at(EventType::LeftMouseDragged, first->frame.x + 60, y1));
    ASSERT_TRUE(at(EventType::LeftMouseDragged, second->frame.x + 30, y2));
    ASSERT_TRUE(at(EventType::LeftMouseUp, second->frame.x + 30, y2));
    const auto notes = stage.notes();
    ASSERT_FALSE(notes.empty()) << "a selection is reported";
    EXPECT_TRUE(notes.back().starts_with("selectionChange ")) << notes.back();
    ASSERT_TRUE(stage.app().key(kiv_host::window::key::C, "c", kiv_host::window::modifier::PRIMARY));
    EXPECT_EQ("selectionChange " + clipboard_text(stage), notes.back());
    // The method answers from the selection the event carried, cut from the document.
    EXPECT_EQ(selected_text(stage, selection::TextSelectionFormat::Markdown), "**bold** words\n\nMid");
    EXPECT_EQ(selected_text(stage, selection::TextSelectionFormat::Html), "<p><strong>bold</strong> words</p>\n<p>Mid</p>");
    ASSERT_TRUE(stage.app().key(kiv_host::window::key::A, "a", kiv_host::window::modifier::PRIMARY));
    EXPECT_EQ(stage.notes().back(), "selectionChange Some bold words\nMiddle line");
    EXPECT_EQ(selected_text(stage, selection::TextSelectionFormat::Markdown), "Some **bold** words\n\nMiddle line");
}

// Every block and inline kind selected whole (Select All) and in part (a drag), as the host reports
// the selection: the export keeps their records, and Copy puts the host's text on the clipboard.
const std::string EVERY_KIND = R"JSON({"blocks":[
  {"type":"paragraph","content":[{"type":"text","text":"Intro line"}]},
  {"type":"list","ordered":false,"start":1,"loose":false,"items":[{"children":[)JSON" + para("one") + R"JSON(]},
    {"children":[)JSON" + para("two") + R"JSON(]}]},
  {"type":"list","ordered":true,"start":9,"loose":false,"items":[{"children":[)JSON" + para("ninth") + R"JSON(]},
    {"children":[)JSON" + para("tenth") + R"JSON(]}]},
  {"type":"list","ordered":false,"start":1,"loose":false,"items":[{"checked":true,"children":[)JSON" + para("collect") +
                               R"JSON(]},{"checked":false,"children":[)JSON" + para("sort") + R"JSON(]}]},
  {"type":"paragraph","content":[{"type":"text","text":"Where "},{"type":"math","tex":"x^2"},{"type":"text","text":" and "},
    {"type":"image","src":"none.png","alt":"pic","width":20,"height":20},{"type":"text","text":" meet"},
    {"type":"footnoteReference","label":"n","index":1}]},
  {"type":"math","tex":"\\alpha^2"},
  {"type":"paragraph","content":[{"type":"text","text":"Last line"}]}],
  "footnotes":[{"label":"n","index":1,"children":[)JSON" + para("The note.") + "]}]}";

TEST(TextViewStage, SelectAllAndDragsExportEveryKind) {
    TextViewOwner owner;
    owner.first = stage_doc(EVERY_KIND);
    WidgetStage stage(owner.build(), {.width = 480, .height = 600});
    ASSERT_TRUE(stage.started());
    using selection::TextSelectionFormat;
    const auto command = kiv_host::window::modifier::PRIMARY;
    ASSERT_TRUE(click_text(stage, "Intro line"));
    ASSERT_TRUE(stage.app().key(kiv_host::window::key::A, "a", command));
    // The host's text holds no marker: bullets, numbers, ticks and the footnote's number are drawn.
    const std::string shown = "Intro line\none\ntwo\nninth\ntenth\ncollect\nsort\nWhere  and  meet1\nLast line\nThe note.";
    ASSERT_FALSE(stage.notes().empty());
    EXPECT_EQ(stage.notes().back(), "selectionChange " + shown);
    EXPECT_EQ(selected_text(stage, TextSelectionFormat::Markdown),
              "Intro line\n\n- one\n- two\n\n9. ninth\n10. tenth\n\n- [x] collect\n- [ ] sort\n\n"
              "Where $x^2$ and ![pic](none.png) meet[^n]\n\n$$\n\\alpha^2\n$$\n\nLast line\n\n[^n]: The note.");
    EXPECT_EQ(selected_text(stage, TextSelectionFormat::Html),
              "<p>Intro line</p>\n<ul><li>one</li><li>two</li></ul>\n<ol start=\"9\"><li>ninth</li><li>tenth</li></ol>\n"
              "<ul><li><input type=\"checkbox\" checked disabled> collect</li><li><input type=\"checkbox\" disabled> sort</li></ul>\n"
              "<p>Where <span class=\"math\">$x^2$</span> and <img src=\"none.png\" alt=\"pic\"> meet<sup><a href=\"#fn-n\">1</a></sup></p>\n"
              "<div class=\"math\">$$\\alpha^2$$</div>\n<p>Last line</p><section class=\"footnotes\"><ol><li id=\"fn-n\"><p>The note.</p></li></ol></section>");
    ASSERT_TRUE(stage.app().key(kiv_host::window::key::C, "c", command));
    EXPECT_EQ(clipboard_text(stage), shown);

    using kiv_host::window::EventType;
    auto at = [&](EventType type, double x, double y) {
        auto e = kiv_host::window::Event{};
        e.type = type;
        e.location = {x, y};
        e.pressed_buttons = type == EventType::LeftMouseUp ? 0 : 1;
        e.click_count = 1;
        return stage.app().send(e);
    };
    // A drag from the start of a text to the end of another, through the views' own frames.
    auto drag = [&](std::string_view from, std::string_view to) {
        const auto a = stage_text(stage, from), b = stage_text(stage, to);
        if (!a || !b) return false;
        const double y1 = a->frame.y + a->frame.height / 2, y2 = b->frame.y + b->frame.height / 2;
        return at(EventType::LeftMouseDown, a->frame.x + 0.5, y1) && at(EventType::LeftMouseDragged, a->frame.x + 4, y1) &&
               at(EventType::LeftMouseDragged, b->frame.x + b->frame.width - 0.5, y2) &&
               at(EventType::LeftMouseUp, b->frame.x + b->frame.width - 0.5, y2);
    };
    struct DragCase {
        std::string_view from, to;
        std::string markdown, html;
    };
    const DragCase drags[] = {
        {"two", "sort", "- two\n\n9. ninth\n10. tenth\n\n- [x] collect\n- [ ] sort",
         "<ul><li>two</li></ul>\n<ol start=\"9\"><li>ninth</li><li>tenth</li></ol>\n"
         "<ul><li><input type=\"checkbox\" checked disabled> collect</li><li><input type=\"checkbox\" disabled> sort</li></ul>"},
        {"tenth", "Last line", "10. tenth\n\n- [x] collect\n- [ ] sort\n\nWhere $x^2$ and ![pic](none.png) meet[^n]\n\n$$\n\\alpha^2\n$$\n\nLast line",
         "<ol start=\"10\"><li>tenth</li></ol>\n"
         "<ul><li><input type=\"checkbox\" checked disabled> collect</li><li><input type=\"checkbox\" disabled> sort</li></ul>\n"
         "<p>Where <span class=\"math\">$x^2$</span> and <img src=\"none.png\" alt=\"pic\"> meet<sup><a href=\"#fn-n\">1</a></sup></p>\n"
         "<div class=\"math\">$$\\alpha^2$$</div>\n<p>Last line</p>"},
    };
    for (const DragCase& d : drags) {
        ASSERT_TRUE(drag(d.from, d.to)) << d.from << "\n" << stage.listing();
        EXPECT_EQ(selected_text(stage, TextSelectionFormat::Markdown), d.markdown) << d.from;
        EXPECT_EQ(selected_text(stage, TextSelectionFormat::Html), d.html) << d.from;
        ASSERT_TRUE(stage.app().key(kiv_host::window::key::C, "c", command));
        ASSERT_FALSE(stage.notes().empty());
        EXPECT_EQ("selectionChange " + clipboard_text(stage), stage.notes().back()) << d.from;
    }
}

}  // namespace
}  // namespace kiv_base::text_view::view
