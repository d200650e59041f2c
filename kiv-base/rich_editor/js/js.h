#pragma once
// The rich editor's whole script surface, put into a component registry: the classes
// "RichSchema", "RichEditorSession" and "RichEditorPlugin", the modules "RichEditorApi",
// "RichTableApi" and "RichExtensionApi", the class "RichExtension" and the 34 built-in extension
// classes, in that order; and the two session hooks through which an editor session crosses
// between native code and scripts (a `RichEditor`'s `editor` prop takes a session object that way).

#include "kiv-base/rich_editor/js/binding.h"
#include "kiv-base/rich_editor/js/extension_api.h"
#include "kiv-base/rich_editor/js/options.h"
#include "kiv-base/rich_editor/js/plugins.h"
#include "kiv-base/rich_editor/js/schema.h"
#include "kiv-base/rich_editor/js/session.h"

#include "kiv-core/element/component/registry.h"

#include <optional>
#include <span>

namespace kiv_base::rich_editor::js {

// Installs the session hooks (the first registration in the process keeps them), registers the
// surface in its order and hands the registry back.
kiv_core::element::component::Registry register_(kiv_core::element::component::Registry registry);

// A `RichEditorSession` object gives a new handle of its editor session; any other value none; a
// disposed object "RichEditorSession is disposed".
tl::expected<std::optional<EditorSession>, std::string> session_from_js(JsIn value);
// A new `RichEditorSession` object over the session and the schema of its current state.
kiv_core::element::js::Result<JsOwned> session_to_js(const EditorSession& session, const JsHost& host);

// The options of `createRichEditor`, decoded in key order.
struct RichEditorOptions {
    std::optional<SchemaArg> schema;
    std::optional<json::Content> doc;
    std::optional<json::Content> content;
    std::optional<json::RichFormat> format;
    std::optional<Json> selection;
    std::optional<plugins::PluginEntries> plugins;
    std::optional<extension_api::ExtensionEntries> extensions;
    std::optional<bool> editable;
};

// The module "RichEditorApi": 67 functions in a fixed order, the partner values' among them.
struct RichEditorApi {
    static constexpr std::string_view NAME = "RichEditorApi";
    static constexpr std::string_view TYPE_PATH = "kiv_base::rich_editor::js::RichEditorApi";
    static constexpr std::string_view DOC = "";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    // The function table: defineSchema, starterSchema, createRichEditor, the command and plugin
    // constructors up to suggestion, withMention, then setLink to insertMention.
    static std::span<const module::Function> functions();
    static std::shared_ptr<const module::ModuleSpec> spec();

    static Outcome<RichSchema> define_schema(const SchemaSpecJson& spec);
    static Outcome<RichEditorSession> create_rich_editor(std::optional<RichEditorOptions> options);
    static Outcome<RichSchema> with_mention(const SchemaArg& schema, std::optional<options::RichMentionOptions> options);
};

}  // namespace kiv_base::rich_editor::js

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::rich_editor::js::RichEditorOptions> {
    static Decoded<kiv_base::rich_editor::js::RichEditorOptions> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
