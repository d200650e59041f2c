// The extension kit: merging options, building a schema from extensions, the kits' members and
// their options, the built-in names, the starter manager and the starter plugins.

#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/extensions/kit/extension.h"
#include "kiv-base/rich_editor/extensions/kit/members.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/formats/html.h"
#include "kiv-base/rich_editor/formats/html_out.h"
#include "kiv-base/rich_editor/model/dom.h"
#include "kiv-base/tests/rich_editor/rich_ext_events_support.h"
#include "kiv-core/element/json.h"

#include <gtest/gtest.h>

namespace rich_command_test {
namespace {

namespace kit = kiv_base::rich_editor::extensions::kit;
namespace starter = kiv_base::rich_editor::extensions::starter;
using kiv_core::element::json_text;

Json kit_json(const char* text) { return Json::parse(text); }

std::vector<std::string> kit_node_names(const Schema& schema) {
    std::vector<std::string> out;
    for (const auto& node : schema.inner().nodes) out.push_back(node.name);
    return out;
}

std::vector<std::string> kit_mark_names(const Schema& schema) {
    std::vector<std::string> out;
    for (const auto& mark : schema.inner().marks) out.push_back(mark.name);
    return out;
}

rcs::EditorState kit_state(const char* doc_json, size_t cursor) {
    const Schema& schema = starter::schema();
    auto doc = Node::from_json(schema, kit_json(doc_json));
    EXPECT_TRUE(doc) << (doc ? "" : doc.error().text());
    rcs::EditorStateConfig config{schema, doc.value(), std::nullopt, std::nullopt, {}};
    config.plugins(starter::plugins(schema));
    config.selection(rcs::TextSelection::create(doc.value(), cursor));
    auto state = rcs::EditorState::create(config);
    EXPECT_TRUE(state) << (state ? "" : state.error().text());
    return state.value();
}

// A state over a manager of the starter kit configured with the options, with its plugins.
rcs::EditorState kit_configured_state(const char* options, const char* doc_json, size_t cursor) {
    auto manager = kit::ExtensionManager::with_core({kit::starter_kit().configure(kit_json(options)), kit::table_kit()});
    EXPECT_TRUE(manager) << (manager ? "" : manager.error().text());
    const Schema& schema = manager.value().schema();
    auto doc = Node::from_json(schema, kit_json(doc_json));
    EXPECT_TRUE(doc) << (doc ? "" : doc.error().text());
    rcs::EditorStateConfig config{schema, doc.value(), std::nullopt, std::nullopt, {}};
    config.plugins(manager.value().plugins());
    config.selection(rcs::TextSelection::create(doc.value(), cursor));
    auto state = rcs::EditorState::create(config);
    EXPECT_TRUE(state) << (state ? "" : state.error().text());
    return state.value();
}

TEST(RichKitMerge, ObjectsMergeKeyByKeyNullKeepsOtherValuesReplace) {
    struct MergeRow {
        const char* a;
        const char* b;
        const char* merged;
    };
    const MergeRow rows[] = {
        {R"({"x":1,"y":{"p":1,"q":2}})", R"({"y":{"q":3,"r":4},"z":5})", R"({"x":1,"y":{"p":1,"q":3,"r":4},"z":5})"},
        {R"({"x":1})", "null", R"({"x":1})"},
        {R"({"x":{"p":1}})", R"({"x":null})", R"({"x":{"p":1}})"},
        {R"({"x":[1,2]})", R"({"x":[3]})", R"({"x":[3]})"},
        {R"({"x":{"p":1}})", R"({"x":false})", R"({"x":false})"},
        {R"([1])", R"({"a":1})", R"({"a":1})"},
        {R"({"a":1})", R"(7)", R"(7)"},
        {R"({"b":1,"a":2})", R"({"c":3,"a":4})", R"({"b":1,"a":4,"c":3})"},
    };
    for (const MergeRow& row : rows) {
        EXPECT_EQ(json_text(kit::merge_options(kit_json(row.a), kit_json(row.b))), row.merged) << row.a << " + " << row.b;
    }
}

TEST(RichKitSchema, StarterSchemaHasTheKitsTypesWithTheirKeys) {
    const Schema& schema = starter::schema();
    EXPECT_EQ(kit_node_names(schema),
              (std::vector<std::string>{"doc", "paragraph", "blockquote", "horizontalRule", "heading", "codeBlock", "text",
                                        "image", "hardBreak", "orderedList", "bulletList", "listItem", "taskList",
                                        "taskItem", "table", "tableRow", "tableHeader", "tableCell"}));
    EXPECT_EQ(kit_mark_names(schema),
              (std::vector<std::string>{"link", "italic", "bold", "code", "strike", "underline", "highlight",
                                        "subscript", "superscript", "textStyle"}));
    EXPECT_EQ(schema.top_node_type().name(), "doc");
    const auto extra = [&](const char* type, const char* key) {
        auto found = schema.node_type(type)->spec().extra;
        auto at = found.find(key);
        return at == found.end() ? std::string("-") : json_text(at->second);
    };
    EXPECT_EQ(extra("table", "tableRole"), "\"table\"");
    EXPECT_EQ(extra("tableRow", "tableRole"), "\"row\"");
    EXPECT_EQ(extra("tableCell", "tableRole"), "\"cell\"");
    EXPECT_EQ(extra("tableHeader", "tableRole"), "\"header_cell\"");
    EXPECT_EQ(extra("table", "cellMinWidth"), "25");
    EXPECT_EQ(extra("bulletList", "listMarker"), "\"bullet\"");
    EXPECT_EQ(extra("orderedList", "listMarker"), "\"ordered\"");
    EXPECT_EQ(extra("taskItem", "render"), "\"task\"");
    EXPECT_EQ(extra("image", "render"), "\"image\"");
    EXPECT_EQ(extra("paragraph", "tableRole"), "-");

    // The default block is the paragraph; text alignment lands on headings and paragraphs only.
    auto doc = schema.top_node_type().create_and_fill(std::nullopt, Fragment(), {});
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->text_form(), "doc(paragraph)");
    const auto attr_names = [&](const char* type) {
        std::string out;
        for (const auto& [name, spec] : schema.node_type(type)->spec().attrs) out += name + " ";
        return out;
    };
    EXPECT_EQ(attr_names("paragraph"), "textAlign ");
    EXPECT_EQ(attr_names("heading"), "level textAlign ");
    EXPECT_EQ(attr_names("blockquote"), "");
    EXPECT_EQ(attr_names("tableCell"), "colspan rowspan colwidth ");

    // Documents of every construct read and check.
    auto full = Node::from_json(schema, kit_json(R"({"type":"doc","content":[
        {"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"H"}]},
        {"type":"paragraph","content":[{"type":"text","text":"b","marks":[{"type":"bold"},{"type":"link","attrs":{"href":"https://x.y"}}]},
                                       {"type":"hardBreak"},{"type":"image","attrs":{"src":"a.png"}}]},
        {"type":"taskList","content":[{"type":"taskItem","attrs":{"checked":true},"content":[{"type":"paragraph"}]}]},
        {"type":"codeBlock","attrs":{"language":"js"},"content":[{"type":"text","text":"x"}]},
        {"type":"table","content":[{"type":"tableRow","content":[{"type":"tableHeader","content":[{"type":"paragraph"}]}]}]}]})"));
    ASSERT_TRUE(full) << full.error().text();
    EXPECT_TRUE(bool(full.value().check()));
}

TEST(RichKitSchema, StarterManagerIsBuiltOnceAndSharesItsSchema) {
    EXPECT_EQ(&starter::MANAGER.get(), &*starter::MANAGER);
    EXPECT_EQ(starter::MANAGER->schema().handle().get(), starter::schema().handle().get());
    auto again = kit::ExtensionManager::with_core({kit::starter_kit(), kit::table_kit()});
    ASSERT_TRUE(again);
    EXPECT_FALSE(again.value().schema() == starter::schema()) << "a new manager builds its own schema";
    EXPECT_EQ(kit_node_names(again.value().schema()), kit_node_names(starter::schema()));
    // The core key map comes first, and the registry knows the kit's own commands.
    EXPECT_EQ(again.value().extensions().front().name(), "link") << "by priority";
    EXPECT_EQ(again.value().extensions()[1].name(), "keymap");
    EXPECT_NE(again.value().find("keymap"), nullptr);
    EXPECT_TRUE(again.value().registry()->contains("setHardBreak"));
    EXPECT_TRUE(again.value().registry()->contains("setTextAlign"));
    EXPECT_TRUE(again.value().registry()->contains("toggleMark")) << "the built-in commands stay";
}

TEST(RichKitManager, ErrorsNameTheExtensionOrTheSchemasProblem) {
    auto twice = kit::ExtensionManager::create({kit::document(), kit::paragraph(), kit::text(), kit::bold(), kit::bold()});
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().text(), "two extensions are named `bold`");
    auto in_kit = kit::ExtensionManager::create({kit::starter_kit(), kit::paragraph()});
    ASSERT_FALSE(in_kit);
    EXPECT_EQ(in_kit.error().text(), "two extensions are named `paragraph`");

    kit::Extension broken = kit::Extension("broken").node(kit::hook<Json>([](const kit::ExtensionContext&) {
        return kit_json(R"({"content": "nothing+", "group": "block"})");
    }));
    auto invalid = kit::ExtensionManager::create({kit::document(), kit::paragraph(), kit::text(), broken});
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().text().rfind("the extensions' schema is invalid: ", 0), 0u) << invalid.error().text();

    kit::Extension not_object = kit::Extension("odd").node(kit::hook<Json>([](const kit::ExtensionContext&) { return Json(3); }));
    auto odd = kit::ExtensionManager::create({kit::document(), kit::paragraph(), kit::text(), not_object});
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().text(), "extension `odd`: a node spec is an object");

    // Kits nested twenty deep stop at the nesting limit, naming the kit found there.
    kit::Extension deep = kit::starter_kit();
    for (int i = 0; i < 20; ++i) {
        kit::Extension outer("level" + std::to_string(i));
        outer.members(kit::hook<std::vector<kit::Extension>>([deep](const kit::ExtensionContext&) {
            return std::vector<kit::Extension>{deep};
        }));
        deep = outer;
    }
    auto nested = kit::ExtensionManager::create({deep});
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().text(), "extension `level3`: kits nest too deep");
    EXPECT_EQ((kit::ExtensionError{kit::ExtensionError::Kind::UnknownName, "x", {}}).text(), "no extension is named `x`");
}

TEST(RichKitOptions, KitMembersFollowTheirKeysAndDeclaredDefaults) {
    const auto names = [](const kit::Extension& kit_extension) {
        std::string out;
        for (const kit::Extension& member : kit_extension.member_list()) out += member.name() + " ";
        return out;
    };
    std::string all = names(kit::starter_kit());
    EXPECT_EQ(all,
              "doc paragraph blockquote horizontalRule heading codeBlock text image hardBreak orderedList bulletList "
              "listItem taskList taskItem link italic bold code strike underline highlight subscript superscript "
              "textStyle textAlign history trailingNode typography listKeymap ");
    EXPECT_EQ(kit::starter_kit_extensions().size(), 29u);
    EXPECT_EQ(names(kit::table_kit()), "table tableRow tableHeader tableCell ");

    kit::Extension trimmed =
        kit::starter_kit().configure(kit_json(R"({"heading": false, "undoRedo": false, "bold": true, "italic": 3})"));
    EXPECT_EQ(names(trimmed).find("heading"), std::string::npos);
    EXPECT_EQ(names(trimmed).find("history"), std::string::npos);
    EXPECT_NE(names(trimmed).find("bold"), std::string::npos);
    EXPECT_NE(names(trimmed).find("italic"), std::string::npos);
    // "history" wins over "undoRedo".
    EXPECT_NE(names(kit::starter_kit().configure(kit_json(R"({"history": {}, "undoRedo": false})"))).find("history"),
              std::string::npos);

    struct DefaultRow {
        const char* member;
        const char* options;
    };
    const DefaultRow rows[] = {
        {"heading", R"({"levels":[1,2,3,4,5,6]})"},
        {"codeBlock",
         R"({"exitOnTripleEnter":true,"exitOnArrowDown":true,"exitOnArrowUp":true,"enableTabIndentation":false,"tabSize":4})"},
        {"hardBreak", R"({"keepMarks":true})"},
        {"orderedList", R"({"itemTypeName":"listItem","keepMarks":false})"},
        {"bulletList", R"({"itemTypeName":"listItem","keepMarks":false})"},
        {"taskList", R"({"itemTypeName":"taskItem","keepMarks":false})"},
        {"taskItem", R"({"nested":false})"},
        {"textAlign",
         R"({"types":["heading","paragraph"],"alignments":["left","center","right","justify"],"defaultAlignment":null})"},
        {"history", R"({"depth":100,"newGroupDelay":500})"},
        {"table",
         R"({"HTMLAttributes":{},"resizable":true,"cellMinWidth":25,"lastColumnResizable":true,"allowTableNodeSelection":false})"},
    };
    for (const DefaultRow& row : rows) {
        auto member = kit::builtin(row.member);
        ASSERT_TRUE(member) << row.member;
        EXPECT_EQ(json_text(member->options()), row.options) << row.member;
    }

    // Configured members shape the schema: two heading levels, nested task items, a wider cell minimum.
    auto manager = kit::ExtensionManager::create({kit::starter_kit().configure(kit_json(
        R"({"heading": {"levels": [1, 2]}, "taskItem": {"nested": true}})")),
                                                  kit::table_kit().configure(kit_json(R"({"table": {"cellMinWidth": 40}})"))});
    ASSERT_TRUE(manager) << manager.error().text();
    const Schema& schema = manager.value().schema();
    EXPECT_EQ(json_text(schema.node_type("heading")->spec().parse_dom),
              R"([{"tag":"h1","attrs":{"level":1}},{"tag":"h2","attrs":{"level":2}}])");
    EXPECT_EQ(*schema.node_type("taskItem")->spec().content, "paragraph block*");
    EXPECT_EQ(json_text(schema.node_type("table")->spec().extra.at("cellMinWidth")), "40");
}

TEST(RichKitOptions, BuiltinNamesResolve) {
    struct BuiltinRow {
        const char* name;
        const char* extension;  // nullptr: none
    };
    const BuiltinRow rows[] = {
        {"doc", "doc"},          {"document", "doc"},       {"keymap", "keymap"},       {"undoRedo", "history"},
        {"starterKit", "starterKit"}, {"tableKit", "tableKit"}, {"bold", "bold"},        {"history", "history"},
        {"tableCell", "tableCell"},   {"listKeymap", "listKeymap"}, {"Bold", nullptr},   {"", nullptr},
        {"tableKit ", nullptr},
    };
    for (const BuiltinRow& row : rows) {
        auto found = kit::builtin(row.name);
        if (!row.extension) {
            EXPECT_FALSE(found) << row.name;
        } else {
            ASSERT_TRUE(found) << row.name;
            EXPECT_EQ(found->name(), row.extension);
        }
    }
}

TEST(RichKitOptions, TypographyOptionsTurnOffReplaceOrKeep) {
    auto options = kit::typography_options(kit_json(R"({"emDash": false, "ellipsis": "...!", "copyright": 7,
                                                        "oneHalf": true, "unknown": false})"));
    const auto defaults = kiv_base::rich_editor::extensions::typography::TypographyOptions::defaults();
    EXPECT_FALSE(options.option("emDash")->has_value());
    EXPECT_EQ(**options.option("ellipsis"), "...!");
    EXPECT_EQ(*options.option("copyright"), defaults.replacements[8]);
    EXPECT_EQ(*options.option("oneHalf"), defaults.replacements[12]);
    EXPECT_EQ(options.replacements.size(), 22u);
    // Not an object: the defaults.
    EXPECT_EQ(kit::typography_options(Json(false)).replacements, defaults.replacements);
}

TEST(RichKitLink, TheLinkRuleTakesOnlySafeAddresses) {
    struct HrefRow {
        const char* href;
        bool linked;
    };
    const HrefRow rows[] = {
        {"https://example.com/a", true},
        {"mailto:a@b.c", true},
        {"/relative/path", true},
        {"#anchor", true},
        {"javascript:alert(1)", false},
        {"JaVaScRiPt:alert(1)", false},
        {" javascript:alert(1)", false},
        {"java\nscript:alert(1)", false},
        {"java\tscript:alert(1)", false},
        {"\x01javascript:alert(1)", false},
        {"vbscript:msgbox(1)", false},
        {"data:text/html;base64,PHNjcmlwdD4=", false},
        {"data:image/png;base64,AAAA", false},
    };
    ParseRule rule = kit::link_parse_rule({});
    ASSERT_TRUE(rule.get_attrs);
    for (const HrefRow& row : rows) {
        DomElement anchor("a", {{"href", row.href}, {"title", "t"}}, {});
        auto attrs = (*rule.get_attrs)(RuleInput(anchor));
        EXPECT_EQ(attrs.has_value(), row.linked) << row.href;
        if (attrs) {
            EXPECT_EQ(attrs->get("href")->get<std::string>(), row.href);
            EXPECT_EQ(attrs->get("title")->get<std::string>(), "t");
        }
    }
    // A protocol the options allow still cannot bring the script schemes back.
    ParseRule widened = kit::link_parse_rule({"javascript", "ftp"});
    DomElement script("a", {{"href", "javascript:alert(1)"}}, {});
    DomElement ftp("a", {{"href", "ftp://host/file"}}, {});
    EXPECT_FALSE((*widened.get_attrs)(RuleInput(script)));
    EXPECT_TRUE((*widened.get_attrs)(RuleInput(ftp)));
    DomElement bare("a", {}, {});
    EXPECT_FALSE((*rule.get_attrs)(RuleInput(bare)));
    // The starter manager hands the rule out for the link mark.
    EXPECT_EQ(starter::MANAGER->parse_rules("link").size(), 1u);
    EXPECT_TRUE(starter::MANAGER->parse_rules("bold").empty());
}

TEST(RichKitStarter, StarterPluginsTypeFormatUndoAndBreakLines) {
    const char* empty = R"({"type":"doc","content":[{"type":"paragraph"}]})";
    struct TypedRow {
        const char* typed;
        const char* doc;
    };
    const TypedRow rows[] = {
        {"a **b** ", "doc(paragraph(\"a \", bold(\"b\"), \" \"))"},
        {"x ** ** ", "doc(paragraph(\"x ** ** \"))"},
        {"# T", "doc(heading(\"T\"), paragraph)"},
        {"- i", "doc(bulletList(listItem(paragraph(\"i\"))), paragraph)"},
        {"3. i", "doc(orderedList(listItem(paragraph(\"i\"))), paragraph)"},
        {"> q", "doc(blockquote(paragraph(\"q\")), paragraph)"},
        {"a -- b", "doc(paragraph(\"a \xE2\x80\x94 b\"))"},
        {"`c`", "doc(paragraph(code(\"c\")))"},
        {"[ ] t", "doc(taskList(taskItem(paragraph(\"t\"))), paragraph)"},
    };
    // Blocks typed into being are followed by the trailing paragraph.
    for (const TypedRow& row : rows) {
        rcs::EditorState typed = ext_type(kit_state(empty, 1), row.typed);
        EXPECT_EQ(typed.doc().text_form(), row.doc) << row.typed;
    }
    rcs::EditorState typed = ext_type(kit_state(empty, 1), "ab");
    auto undone = ext_key(typed, ext_key_event("z", true, true));
    EXPECT_TRUE(undone.handled);
    EXPECT_EQ(undone.state.doc().text_form(), "doc(paragraph)");
    auto broken = ext_key(typed, ext_key_event("Enter", false, false, false, true));
    EXPECT_TRUE(broken.handled);
    EXPECT_EQ(broken.state.doc().text_form(), "doc(paragraph(\"ab\", hardBreak))");
    auto split = ext_key(typed, ext_key_event("Enter"));
    EXPECT_TRUE(split.handled);
    EXPECT_EQ(split.state.doc().text_form(), "doc(paragraph(\"ab\"), paragraph)");
}

TEST(RichKitMembers, HistoryOptionsFallBackToTheirDefaults) {
    namespace rh = kiv_base::rich_editor::extensions::history;
    struct HistoryRow {
        const char* options;
        uint64_t depth;
        uint64_t delay;
    };
    const HistoryRow rows[] = {
        {"{}", 100, 500},
        {R"({"depth": 7, "newGroupDelay": 0})", 7, 0},
        {R"({"depth": -1, "newGroupDelay": 2.5})", 100, 500},
        {R"({"depth": "7", "newGroupDelay": null})", 100, 500},
        {R"({"depth": 1e20})", 100, 500},
        {R"({"depth": 18446744073709551615})", rh::kMaxHistoryDepth, 500},
    };
    for (const HistoryRow& row : rows) {
        auto plugins = kit::history().configure(kit_json(row.options)).plugin_list(starter::schema());
        ASSERT_EQ(plugins.size(), 1u);
        const auto* history = dynamic_cast<const rh::History*>(plugins[0].get());
        ASSERT_NE(history, nullptr);
        EXPECT_EQ(history->depth(), row.depth) << row.options;
        EXPECT_EQ(history->new_group_delay(), row.delay) << row.options;
    }
}

TEST(RichKitMembers, TextAlignmentCommandsSetAndClearTheAttribute) {
    const auto registry = starter::MANAGER->registry();
    rcs::EditorState state = kit_state(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},
        {"type":"blockquote","content":[{"type":"paragraph"}]}]})", 1);
    auto center = registry->make("setTextAlign", kit_json(R"({"alignment": "center"})"), starter::schema());
    ASSERT_TRUE(center);
    const RcOutcome centered = rc_run(center.value(), state);
    ASSERT_TRUE(centered.after);
    EXPECT_EQ(json_text(*centered.after->doc().child(0).attrs().get("textAlign")), "\"center\"");
    auto diagonal = registry->make("setTextAlign", kit_json(R"({"alignment": "diagonal"})"), starter::schema());
    ASSERT_TRUE(diagonal);
    EXPECT_FALSE(diagonal.value()(state)) << "not one of the alignments";
    auto missing = registry->make("setTextAlign", kit_json("{}"), starter::schema());
    EXPECT_FALSE(missing);
    auto unset = registry->make("unsetTextAlign", Json(), starter::schema());
    ASSERT_TRUE(unset);
    const RcOutcome cleared = rc_run(unset.value(), *centered.after);
    ASSERT_TRUE(cleared.after);
    EXPECT_TRUE(cleared.after->doc().child(0).attrs().get("textAlign")->is_null());
}

TEST(RichKitMembers, MemberOptionsReachTheirPlugins) {
    namespace rl = kiv_base::rich_editor::extensions::link;
    const char* paragraph = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]})";
    rcs::EditorState linked = kit_configured_state(R"({"link": {"autolink": false, "protocols": ["ftp"], "openOnClick": 1}})",
                                                   paragraph, 1);
    auto options = rl::installed_options(linked);
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->autolink);
    EXPECT_TRUE(options->open_on_click) << "a value of another type keeps the default";
    EXPECT_EQ(options->protocols, std::vector<std::string>{"ftp"});
    rcs::EditorState unlinked = kit_configured_state(R"({"link": false})", paragraph, 1);
    EXPECT_FALSE(rl::installed_options(unlinked));
    EXPECT_FALSE(unlinked.schema().mark_type("link"));

    // Tab indents code by the configured size once tab indentation is on, and not by default.
    const char* code = R"({"type":"doc","content":[{"type":"codeBlock","content":[{"type":"text","text":"x"}]}]})";
    auto indented = ext_key(kit_configured_state(R"({"codeBlock": {"enableTabIndentation": true, "tabSize": 2}})", code, 1),
                            ext_key_event("Tab"));
    EXPECT_TRUE(indented.handled);
    EXPECT_EQ(indented.state.doc().child(0).text_content(), "  x");
    auto plain = ext_key(kit_configured_state("{}", code, 1), ext_key_event("Tab"));
    EXPECT_EQ(plain.state.doc().child(0).text_content(), "x");

    // The trailing node is left out after the types it is told to accept.
    const char* quoted = R"({"type":"doc","content":[{"type":"paragraph"},{"type":"blockquote","content":[{"type":"paragraph"}]}]})";
    rcs::EditorState trailing = ext_type(kit_configured_state("{}", quoted, 1), "a");
    EXPECT_EQ(trailing.doc().text_form(), "doc(paragraph(\"a\"), blockquote(paragraph), paragraph)");
    rcs::EditorState accepted =
        ext_type(kit_configured_state(R"({"trailingNode": {"notAfter": ["blockquote"]}})", quoted, 1), "a");
    EXPECT_EQ(accepted.doc().text_form(), "doc(paragraph(\"a\"), blockquote(paragraph))");
    // Line breaks keep the marks typed before them unless told otherwise.
    const char* bold = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"b","marks":[{"type":"bold"}]}]}]})";
    auto kept = ext_key(kit_configured_state("{}", bold, 2), ext_key_event("Enter", false, false, false, true));
    EXPECT_EQ(kept.state.stored_marks().value_or(std::vector<Mark>{}).size(), 1u);
    auto dropped = ext_key(kit_configured_state(R"({"hardBreak": {"keepMarks": false}})", bold, 2),
                           ext_key_event("Enter", false, false, false, true));
    EXPECT_FALSE(dropped.state.stored_marks().has_value() && !dropped.state.stored_marks()->empty());
}

// The heading writes the h element of its level (one its "levels" allow, else the first they
// allow), unless its node spec is given a "toDOM" of its own.
TEST(RichKitMembers, TheHeadingsTagFollowsItsLevelUnlessItsSpecSaysOtherwise) {
    kit::Extension own = kit::heading();
    own.node(kit::hook<Json>([](const kit::ExtensionContext&) {
        return kit_json(
            R"({"attrs": {"level": {"default": 1}}, "content": "inline*", "group": "block", "toDOM": ["h2", 0]})");
    }));
    const auto levels = [](const char* json) { return kit::heading().configure(kit_json(json)); };
    const struct {
        const char* name;
        kit::Extension heading;
        int level;
        const char* html;
    } rows[] = {{"the member", kit::heading(), 4, "<h4>x</h4>"},
                {"past six", kit::heading(), 9, "<h6>x</h6>"},
                {"an allowed level", levels(R"({"levels": [2, 4]})"), 4, "<h4>x</h4>"},
                {"a level not allowed", levels(R"({"levels": [2, 3]})"), 4, "<h2>x</h2>"},
                {"past six, not allowed", levels(R"({"levels": [3, 1]})"), 9, "<h3>x</h3>"},
                {"no level allowed", levels(R"({"levels": [0, 7, "x"]})"), 4, "<h4>x</h4>"},
                {"its own spec", own, 4, "<h2 level=\"4\">x</h2>"}};
    for (const auto& row : rows) {
        auto manager =
            kit::ExtensionManager::create({kit::document(), kit::paragraph(), kit::text(), row.heading});
        ASSERT_TRUE(manager) << row.name;
        Json heading = kit_json(R"({"type": "heading", "content": [{"type": "text", "text": "x"}]})");
        heading["attrs"] = Json::object({{"level", row.level}});
        auto doc = Node::from_json(manager.value().schema(), Json::object({{"type", "doc"}, {"content", Json::array({heading})}}));
        ASSERT_TRUE(doc) << row.name;
        EXPECT_EQ(kiv_base::rich_editor::formats::html_out::DomSerializer::serialize_fragment(
                      doc.value().content()),
                  row.html)
            << row.name;
    }
}

// The HTML reader takes the link's rule made in code: the configured protocols widen what an anchor
// may link to, and a link spec given a "parseDOM" of its own is read as that spec says.
TEST(RichKitMembers, TheReaderLinksAnchorsByTheLinksOwnRule) {
    kit::Extension own = kit::link();
    own.mark(kit::hook<Json>([](const kit::ExtensionContext&) {
        return kit_json(R"({"attrs": {"href": {"default": null}}, "parseDOM": [{"tag": "a[href]", "getAttrs": {"href": "href"}}]})");
    }));
    const struct {
        const char* name;
        kit::Extension link;
        std::vector<std::string> linked;
    } rows[] = {
        {"the member", kit::link(), {"https://a.b"}},
        {"another protocol", kit::link().configure(kit_json(R"({"protocols": ["file"]})")), {"https://a.b", "file:///etc/passwd"}},
        {"its own spec", own, {"https://a.b", "file:///etc/passwd", "note:x"}},
    };
    for (const auto& row : rows) {
        auto manager = kit::ExtensionManager::create({kit::document(), kit::paragraph(), kit::text(), row.link});
        ASSERT_TRUE(manager) << row.name;
        const auto parser = kiv_base::rich_editor::formats::html::DomParser::from_schema(manager.value().schema());
        auto doc = parser.parse(R"(<p><a href="https://a.b">x</a> <a href="file:///etc/passwd">y</a> <a href="note:x">z</a></p>)");
        ASSERT_TRUE(doc) << row.name;
        EXPECT_EQ(doc.value().text_content(), "x y z") << row.name;
        std::vector<std::string> linked;
        const Json json = doc.value().to_json();
        for (const Json& run : json["content"][0]["content"])
            if (run.contains("marks")) linked.push_back(run["marks"][0]["attrs"]["href"].get<std::string>());
        EXPECT_EQ(linked, row.linked) << row.name;
    }
}

TEST(RichKitStarter, NotBlankWantsTheLastGroupWithText) {
    using kiv_base::rich_editor::extensions::input_rules::InputMatch;
    InputMatch filled{"**a**", {std::make_pair(size_t(0), std::string("**a**")), std::make_pair(size_t(2), std::string("a"))}};
    InputMatch blank{"** **", {std::make_pair(size_t(0), std::string("** **")), std::make_pair(size_t(2), std::string(" "))}};
    InputMatch missing{"**", {std::make_pair(size_t(0), std::string("**")), std::nullopt}};
    InputMatch none{"x", {}};
    EXPECT_TRUE(starter::not_blank(filled));
    EXPECT_FALSE(starter::not_blank(blank));
    EXPECT_FALSE(starter::not_blank(missing));
    EXPECT_FALSE(starter::not_blank(none));
}

}  // namespace
}  // namespace rich_command_test
