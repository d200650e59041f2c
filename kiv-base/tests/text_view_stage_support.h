#pragma once
// What the text view's stage tests share: documents from JSON, a text view on the widget stage
// over a document (`TextViewOwner`), and finding and clicking the views of a text.

#include "kiv-base/text_view/view.h"
#include "kiv-base/text_view/view_render.h"

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/time/time.h"
#include "kiv-host/headless/system.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kiv_base::text_view::view {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using reactive::Signal;
using OptDocument = std::optional<Document>;
using document::Block;
using document::Inline;

inline Document stage_doc(const std::string& json) {
    auto read = document::from_json(kiv_core::element::Json::parse(json));
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
    return read ? *read : Document{};
}

inline std::string para(std::string_view text) {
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
            TextViewCells made{Signal<OptDocument>::new_(OptDocument(first)), Signal<Source>::new_(Source()),
                               Signal<Source>::new_(Source()),
                               Signal<TextViewLinks>::new_(TextViewLinks::Report)};
            *slot = made;
            auto props = TextViewProps::initial();
            props.document = Prop<OptDocument>(reactive::reactive_of<OptDocument>(made.document));
            props.html = Prop<Source>(reactive::reactive_of<Source>(made.html));
            props.markdown = Prop<Source>(reactive::reactive_of<Source>(made.markdown));
            props.links = Prop<TextViewLinks>(reactive::reactive_of<TextViewLinks>(made.links));
            props.selectable = Prop<bool>(true);
            props.code_block_actions = Prop<CodeActions>(actions);
            auto view =
                component::ComponentElement<TextView>(std::move(props))
                    .on_event(builder::Listener<TextViewEvent>::of_event([notes](const TextViewEvent& e) {
                        if (e.kind == TextViewEvent::Kind::LinkPress)
                            notes.add(fmt::format("linkPress {}", e.link.url.view()));
                        else if (e.kind == TextViewEvent::Kind::ImagePress)
                            notes.add(fmt::format("imagePress {} {}", e.image.src, e.image.alt));
                        else if (e.kind == TextViewEvent::Kind::CodeBlockAction)
                            notes.add(
                                fmt::format("codeBlockAction {} {}", e.action.id.view(), e.action.code.code));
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
inline std::optional<kiv_base::testing::WidgetView> stage_text(const WidgetStage& stage,
                                                               std::string_view text) {
    const auto views = stage.views();
    for (const auto& v : views)
        if (v.text == text) return v;
    for (const auto& v : views)
        if (v.text.find(text) != std::string::npos) return v;
    return std::nullopt;
}

inline bool click_text(WidgetStage& stage, std::string_view text) {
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
    {"children":[)JSON" + para("Top item") +
                             R"JSON(,{"type":"list","ordered":true,"start":9,"loose":false,"items":[
      {"children":[)JSON" + para("Ninth") +
                             R"JSON(]},{"children":[)JSON" + para("Tenth") + R"JSON(]}]}]},
    {"checked":true,"children":[)JSON" +
                             para("Done task") + R"JSON(]},
    {"checked":false,"children":[)JSON" +
                             para("Open task") + R"JSON(]}]},
  {"type":"blockquote","children":[)JSON" +
                             para("A quoted line.") + R"JSON(]},
  {"type":"blockquote","alert":"warning","children":[)JSON" +
                             para("Mind the gap.") + R"JSON(]},
  {"type":"codeBlock","code":"const x = 1;\n"},
  {"type":"table","align":["left","right"],"head":[{"content":[{"type":"text","text":"Name"}]},{"content":[{"type":"text","text":"Size"}]}],
    "rows":[[{"content":[{"type":"text","text":"alpha"}]},{"content":[{"type":"text","text":"12"}]}]]},
  {"type":"rule"},
  {"type":"details","open":false,"summary":[{"type":"text","text":"More"}],"children":[)JSON" +
                             para("Hidden body") + R"JSON(]}
 ],"footnotes":[{"label":"n","index":1,"children":[)JSON" +
                             para("The note.") + R"JSON(]}]})JSON";

}  // namespace kiv_base::text_view::view
