// Extensions from scripts: built-ins taken by name and configured (options merged over their
// declared defaults, null keeping a default, kits choosing members by key), definitions decoded
// with their messages, extending and configuring making new values, and the built-in classes'
// functions refusing bad arguments with their own names.

#include "kiv-base/rich_editor/extensions/kit/extension.h"
#include "kiv-base/rich_editor/extensions/kit/members.h"
#include "kiv-base/rich_editor/js/extension_api.h"
#include "kiv-base/rich_editor/js/extensions.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace rx = kiv_base::rich_editor::js::extension_api;
namespace rxc = kiv_base::rich_editor::js::extensions;
namespace kit = kiv_base::rich_editor::extensions::kit;
using kiv_core::element::Json;

std::optional<Json> ext_json(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return Json::parse(text);
}

std::string ext_options(std::string_view name, std::string_view options) {
    auto made = rx::named(name, ext_json(options));
    if (!made) return "!! " + made.error();
    auto resolved = made->resolved_options();
    if (!resolved) return "!! " + resolved.error();
    return kiv_core::element::json_text(*resolved);
}

TEST(RichJsExtensions, BuiltinsMergeScriptOptionsOverTheirDefaults) {
    const struct {
        std::string_view name;
        std::string_view options;
        std::string_view resolved;
    } cases[] = {
        {"heading", "", R"({"levels":[1,2,3,4,5,6]})"},
        {"heading", "null", R"({"levels":[1,2,3,4,5,6]})"},
        {"heading", R"({"levels": [1, 2]})", R"({"levels":[1,2]})"},
        {"heading", R"({"levels": null})", R"({"levels":[1,2,3,4,5,6]})"},
        {"codeBlock", R"({"tabSize": 2})",
         R"({"exitOnTripleEnter":true,"exitOnArrowDown":true,"exitOnArrowUp":true,"enableTabIndentation":false,"tabSize":2})"},
        {"hardBreak", "", R"({"keepMarks":true})"},
        {"bulletList", R"({"extra": 1})", R"({"itemTypeName":"listItem","keepMarks":false,"extra":1})"},
        {"taskList", "", R"({"itemTypeName":"taskItem","keepMarks":false})"},
        {"taskItem", "", R"({"nested":false})"},
        {"textAlign", "", R"({"types":["heading","paragraph"],"alignments":["left","center","right","justify"],"defaultAlignment":null})"},
        {"history", R"({"depth": 5})", R"({"depth":5,"newGroupDelay":500})"},
        {"table", R"({"cellMinWidth": 40})",
         R"({"HTMLAttributes":{},"resizable":true,"cellMinWidth":40,"lastColumnResizable":true,"allowTableNodeSelection":false})"},
        {"bold", "", R"({})"},
        {"nothingLikeThis", "", "!! no extension is named `nothingLikeThis`"},
    };
    for (const auto& c : cases) EXPECT_EQ(ext_options(c.name, c.options), c.resolved) << c.name << " " << c.options;
    // Configuring twice merges both, the later keys winning.
    auto twice = rx::named("codeBlock", ext_json(R"({"tabSize": 2, "exitOnArrowUp": false})"))->configure(ext_json(R"({"tabSize": 8})"));
    EXPECT_EQ(kiv_core::element::json_text(*twice.resolved_options()),
              R"({"exitOnTripleEnter":true,"exitOnArrowDown":true,"exitOnArrowUp":false,"enableTabIndentation":false,"tabSize":8})");
}

// The member names of a kit configured with the options.
std::vector<std::string> ext_members(std::string_view kit_name, std::string_view options) {
    auto made = rx::named(kit_name, ext_json(options));
    EXPECT_TRUE(made) << (made ? "" : made.error());
    auto extension = made->to_extension(nullptr);
    EXPECT_TRUE(extension) << (extension ? "" : extension.error());
    std::vector<std::string> names;
    for (const kit::Extension& member : extension->member_list()) names.push_back(member.name());
    return names;
}

TEST(RichJsExtensions, KitsChooseAndConfigureTheirMembersByKey) {
    EXPECT_EQ(ext_members("starterKit", "").size(), 29u);
    const struct {
        std::string_view options;
        size_t count;
        std::string_view absent;
    } cases[] = {
        {R"({"heading": false, "codeBlock": false})", 27, "heading"},
        {R"({"undoRedo": false})", 28, "history"},
        {R"({"history": true, "undoRedo": false})", 29, ""},
        {R"({"heading": {"levels": [2]}, "unknownKey": false})", 29, ""},
        {R"({"bold": null, "italic": 3, "strike": "no"})", 29, ""},
    };
    for (const auto& c : cases) {
        auto names = ext_members("starterKit", c.options);
        EXPECT_EQ(names.size(), c.count) << c.options;
        if (!c.absent.empty()) {
            EXPECT_EQ(std::count(names.begin(), names.end(), std::string(c.absent)), 0) << c.options;
        }
    }
    auto starter = rx::named("starterKit", ext_json(R"({"heading": {"levels": [2]}})"))->to_extension(nullptr);
    for (const kit::Extension& member : starter->member_list()) {
        if (member.name() == "heading") {
            EXPECT_EQ(kiv_core::element::json_text(member.options()), R"({"levels":[2]})");
        }
    }
    auto tables = rx::named("tableKit", ext_json(R"({"table": {"cellMinWidth": 40}})"))->to_extension(nullptr);
    ASSERT_TRUE(tables);
    const auto members = tables->member_list();
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(kiv_core::element::json_text(members[0].options()),
              R"({"HTMLAttributes":{},"resizable":true,"cellMinWidth":40,"lastColumnResizable":true,"allowTableNodeSelection":false})");
}

TEST(RichJsExtensions, TypographyKeysTurnRulesOffOrChangeTheirText) {
    auto options = rx::named("typography", ext_json(R"({"emDash": false, "ellipsis": "...", "laquo": true, "raquo": 4})"));
    ASSERT_TRUE(options);
    const auto typography = kit::typography_options(*options->resolved_options());
    const auto defaults = kiv_base::rich_editor::extensions::typography::TypographyOptions::defaults();
    const auto& table = kiv_base::rich_editor::extensions::typography::typography_table();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].key == "emDash") {
            EXPECT_FALSE(typography.replacements[i]);
        } else if (table[i].key == "ellipsis") {
            EXPECT_EQ(typography.replacements[i], std::optional<std::string>("..."));
        } else {
            EXPECT_EQ(typography.replacements[i], defaults.replacements[i]) << table[i].key;
        }
    }
}

rx::RichExtensionConfig ext_config(std::string_view json) {
    auto decoded = kiv_core::element::json_host::from_json<rx::RichExtensionConfig>(Json::parse(json));
    EXPECT_TRUE(decoded) << (decoded ? "" : decoded.error().message());
    return decoded ? *decoded : rx::RichExtensionConfig{};
}

TEST(RichJsExtensions, DefinitionsDecodeAndDefineWithTheirMessages) {
    const struct {
        std::string_view json;
        std::string_view message;
    } refused[] = {
        {R"(42)", "expected an extension's definition, got 42"},
        {R"({"name": 3})", "`name`: expected a string, got 3"},
        {R"({"name": "x", "priority": "high"})", "`priority`: expected a number, got \"high\""},
        {R"({"name": "x", "topNode": 1})", "`topNode`: expected a boolean, got 1"},
        {R"({"name": "x", "addCommands": {}})", "`addCommands`: expected a function, got {}"},
        {R"({"name": "x", "addOptions": 5})", "`addOptions`: expected a function, got 5"},
    };
    for (const auto& c : refused) {
        auto decoded = kiv_core::element::json_host::from_json<rx::RichExtensionConfig>(Json::parse(c.json));
        ASSERT_FALSE(decoded) << c.json;
        EXPECT_EQ(decoded.error().message(), c.message) << c.json;
    }
    const struct {
        std::string_view json;
        std::string_view result;
    } defined[] = {
        {R"({"name": ""})", "defineExtension needs a `name`"},
        {R"({"priority": 3})", "defineExtension needs a `name`"},
        {R"({"name": "both", "node": {}, "mark": {}})", "an extension adds a node or a mark, not both"},
        {R"({"name": "plain"})", "plain 100 extension"},
        {R"({"name": "up", "priority": 2.9})", "up 2 extension"},
        {R"({"name": "down", "priority": -2.9, "mark": {}})", "down -2 mark"},
        {R"({"name": "box", "node": {"content": "block+", "group": "block"}})", "box 100 node"},
    };
    for (const auto& c : defined) {
        auto made = rx::define_extension(ext_config(c.json));
        const std::string shown = made ? made->name() + " " + std::to_string(made->priority()) + " " + made->type() : made.error();
        EXPECT_EQ(shown, c.result) << c.json;
    }
    // Extending with only a priority keeps the name and the configured options.
    auto configured = rx::define_extension(ext_config(R"({"name": "keep"})"))->configure(ext_json(R"({"a": 1})"));
    auto extended = configured.extend(ext_config(R"({"priority": 7})"));
    EXPECT_EQ(extended.name(), "keep");
    EXPECT_EQ(extended.priority(), 7);
    EXPECT_EQ(kiv_core::element::json_text(*extended.resolved_options()), R"({"a":1})");
    // A built-in keeps its kind and name unless the definition says otherwise.
    auto heading = rx::named("heading", std::nullopt)->extend(ext_config(R"({"priority": 300})"));
    EXPECT_EQ(heading.name() + " " + heading.type() + " " + std::to_string(heading.priority()), "heading node 300");
    auto renamed = rx::named("bold", std::nullopt)->extend(ext_config(R"({"name": "strong"})"));
    auto resolved = renamed.to_extension(nullptr);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->name(), "strong");
    EXPECT_TRUE(resolved->mark_spec());
}

TEST(RichJsExtensions, TheBuiltinClassesNameTheirExtensions) {
    const auto& classes = rxc::builtin_classes();
    ASSERT_EQ(classes.size(), 34u);
    EXPECT_EQ(classes.front().class_name, "StarterKit");
    EXPECT_EQ(classes.back().class_name, "RichTableCell");
    for (const auto& entry : classes) {
        EXPECT_TRUE(kit::builtin(entry.extension_name)) << entry.class_name;
        EXPECT_EQ(rxc::extension_name_of_class(entry.class_name), std::optional<std::string_view>(entry.extension_name));
    }
    EXPECT_EQ(rxc::extension_name_of_class("Mention"), std::nullopt);
    // Each class has exactly its two static functions; bad arguments name the class's function.
    const auto& defs = rxc::class_defs();
    for (size_t i = 0; i < defs.size(); ++i) {
        EXPECT_EQ(defs[i]->name, classes[i].class_name);
        ASSERT_EQ(defs[i]->members.size(), 2u);
        EXPECT_EQ(defs[i]->members[0].name, "configure");
        EXPECT_EQ(defs[i]->members[1].name, "extend");
        EXPECT_EQ(defs[i]->members[0].member_kind, kiv_core::element::class_::MemberKind::Static);
    }
    const auto call = [](const kiv_core::element::class_::Member& member, Json arg) {
        kiv_core::element::json_host::JsonHost host(std::vector<Json>{std::move(arg)});
        auto result = std::get<kiv_core::element::module::Sync>(member.call).call(host);
        return result ? std::string("ok") : result.error().message();
    };
    const auto* bold = defs[14];
    ASSERT_EQ(bold->name, "Bold");
    EXPECT_EQ(call(bold->members[1], Json(42)), "Bold.extend: `config`: expected an extension's definition, got 42");
}

}  // namespace
