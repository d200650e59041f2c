#include "kiv-base/rich_editor/js/js.h"

#include "kiv-base/rich_editor/extensions/kit/extension.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/extensions/suggestion.h"
#include "kiv-base/rich_editor/js/api_values.h"
#include "kiv-base/rich_editor/js/extension_api.h"
#include "kiv-base/rich_editor/js/extensions.h"
#include "kiv-base/rich_editor/js/tables.h"
#include "kiv-base/rich_editor/js/transactions.h"
#include "kiv-base/rich_editor/view/session.h"

#include <fmt/core.h>

#include <array>
#include <mutex>
#include <vector>

namespace kiv_base::rich_editor::js {

namespace {

using json::Content;
using kiv_core::element::value::object_field;
using BridgeRegistry = kiv_core::element::component::Registry;

void api_schema_class(std::vector<const class_::ClassDef*>& classes) { classes.push_back(&RichSchema::DEF); }
void api_session_class(std::vector<const class_::ClassDef*>& classes) { classes.push_back(&RichEditorSession::DEF); }

constexpr module::ArgDecl API_SPEC_ARGS[] = {{"spec"}};
constexpr module::ArgDecl API_OPTIONS_ARGS[] = {{"options", module::no_type, true}};
constexpr module::ArgDecl API_MENTION_ARGS[] = {{"schema"}, {"options", module::no_type, true}};

template <class T>
Outcome<class_::Instance<T>> api_instance(Outcome<T> value) {
    if (!value) return tl::make_unexpected(std::move(value.error()));
    return fresh(std::move(*value));
}

const module::Function API_OWN_FIRST[] = {
    {module::Sync{[](const JsHost& h) {
         return function<SchemaSpecJson>(h, "defineSchema", {"spec"}, [](SchemaSpecJson spec) {
             return api_instance(RichEditorApi::define_schema(spec));
         });
     }},
     "defineSchema", "", API_SPEC_ARGS, &api_schema_class, {}, module::no_type},
    {module::Sync{[](const JsHost& h) {
         return function<>(h, "starterSchema", {}, [] { return fresh(RichSchema(starter_schema())); });
     }},
     "starterSchema", "", {}, &api_schema_class, {}, module::no_type},
    {module::Sync{[](const JsHost& h) {
         return function<std::optional<RichEditorOptions>>(h, "createRichEditor", {"options"},
                                                           [](std::optional<RichEditorOptions> options) {
                                                               return api_instance(RichEditorApi::create_rich_editor(std::move(options)));
                                                           });
     }},
     "createRichEditor", "", API_OPTIONS_ARGS, &api_session_class, {}, module::no_type},
};

const module::Function API_WITH_MENTION = {
    module::Sync{[](const JsHost& h) {
        return function<SchemaArg, std::optional<options::RichMentionOptions>>(
            h, "withMention", {"schema", "options"},
            [](SchemaArg schema, std::optional<options::RichMentionOptions> options) {
                return api_instance(RichEditorApi::with_mention(schema, std::move(options)));
            });
    }},
    "withMention", "", API_MENTION_ARGS, &api_schema_class, {}, module::no_type};

// The table in its order, assembled once.
const std::vector<module::Function>& api_function_table() {
    static const std::vector<module::Function> table = [] {
        std::vector<module::Function> out(std::begin(API_OWN_FIRST), std::end(API_OWN_FIRST));
        for (const module::Function& f : api_values::before_mention()) out.push_back(f);
        out.push_back(API_WITH_MENTION);
        for (const module::Function& f : api_values::after_mention()) out.push_back(f);
        return out;
    }();
    return table;
}

// The failures of script extensions' hooks while an editor's extensions are assembled.
Outcome<std::monostate> extension_problems_clear(const std::shared_ptr<extension_api::Problems>& problems) {
    std::vector<std::string> messages;
    {
        std::lock_guard guard(problems->lock);
        messages = problems->messages;
    }
    if (messages.empty()) return std::monostate{};
    std::string joined;
    for (const std::string& m : messages) {
        if (!joined.empty()) joined += "; ";
        joined += m;
    }
    return fail(std::move(joined));
}

}  // namespace


// --- the module ---

std::span<const module::Function> RichEditorApi::functions() { return api_function_table(); }

std::shared_ptr<const module::ModuleSpec> RichEditorApi::spec() {
    auto spec = std::make_shared<module::ModuleSpec>();
    const auto& table = api_function_table();
    spec->functions.reserve(table.size());
    for (const module::Function& f : table) spec->functions.push_back(module::resolve(f, spec->types));
    spec->name = NAME;
    spec->doc = DOC;
    spec->flat = FLAT;
    spec->default_export = DEFAULT;
    return spec;
}

Outcome<RichSchema> RichEditorApi::define_schema(const SchemaSpecJson& spec) {
    auto schema = build_schema(spec);
    if (!schema) return fail(std::move(schema.error()));
    return RichSchema(std::move(*schema));
}

Outcome<RichSchema> RichEditorApi::with_mention(const SchemaArg& schema_arg, std::optional<options::RichMentionOptions> options) {
    auto schema = schema_arg.schema();
    if (!schema) return fail(std::move(schema.error()));
    const std::string name = options && options->name ? *options->name : "mention";
    const std::string trigger = options && options->char_ ? *options->char_ : "@";
    model::SchemaSpec spec = schema->spec();
    for (const auto& [existing, node] : spec.nodes)
        if (existing == name) return fail(fmt::format("the schema has a node type `{}` already", name));
    spec.nodes.push_back(rich_editor::extensions::suggestion::mention_node(name, trigger));
    auto built = model::Schema::create(std::move(spec));
    if (!built) return fail(built.error().text());
    return RichSchema(std::move(built.value()));
}

Outcome<RichEditorSession> RichEditorApi::create_rich_editor(std::optional<RichEditorOptions> given) {
    RichEditorOptions options = given ? std::move(*given) : RichEditorOptions{};
    // 1. The messages of script extensions' hooks.
    auto problems = std::make_shared<extension_api::Problems>();
    // 2. The schema, and the manager when extensions make it.
    model::Schema schema;
    std::optional<rich_editor::extensions::kit::ExtensionManager> manager;
    if (options.extensions && options.schema)
        return fail("an editor's schema comes from its `extensions` or its `schema`, not both");
    if (options.extensions) {
        auto list = extension_api::extensions_of(*options.extensions, problems);
        if (!list) return fail(std::move(list.error()));
        auto created = rich_editor::extensions::kit::ExtensionManager::with_core(std::move(list.value()));
        if (!created) return fail(created.error().text());
        manager.emplace(std::move(created.value()));
        schema = manager->schema();
    } else if (options.schema) {
        auto chosen = options.schema->schema();
        if (!chosen) return fail(std::move(chosen.error()));
        schema = std::move(*chosen);
    } else {
        schema = starter_schema();
    }
    // 3. The initial document. A content beside a document is not used, but it was read with the
    // document under one call's bounds, and one that passed them is refused like the document.
    std::optional<model::Node> doc;
    if (options.doc && options.content) {
        auto beside = options.content->checked();
        if (!beside) return tl::make_unexpected(std::move(beside.error()));
    }
    const Content* initial = options.doc ? &*options.doc : options.content ? &*options.content : nullptr;
    if (initial) {
        auto value = initial->checked();
        if (!value) return tl::make_unexpected(std::move(value.error()));
        const std::optional<json::RichFormat> format = options.doc ? std::nullopt : options.format;
        auto made_doc = commands::doc_of(schema, **value, format);
        if (!made_doc) return fail(std::move(made_doc.error()));
        doc = std::move(made_doc.value());
    }
    // 4. The plugins.
    state::Plugins plugin_list;
    if (!manager) {
        if (options.plugins) {
            auto resolved = plugins::resolve_plugins(*options.plugins, schema);
            if (!resolved) return fail(std::move(resolved.error()));
            plugin_list = std::move(resolved.value());
        } else {
            plugin_list = rich_editor::extensions::starter::plugins(schema);
        }
    } else {
        plugin_list = manager->plugins();
        if (auto clean = extension_problems_clear(problems); !clean) return tl::make_unexpected(std::move(clean.error()));
        if (options.plugins) {
            // The entries follow the manager's plugins, but the application's own key maps are
            // asked before the kit's bindings.
            auto resolved = plugins::resolve_plugins(*options.plugins, schema, *manager->registry(), std::move(plugin_list));
            if (!resolved) return fail(std::move(resolved.error()));
            plugin_list = std::move(resolved.value());
        }
    }
    // 5. The configuration.
    state::EditorStateConfig config;
    config.schema = schema;
    config.plugins(std::move(plugin_list));
    if (doc) {
        if (options.selection) {
            auto selection = state::Selection::from_json(*doc, *options.selection);
            if (auto* failed = std::get_if<state::StateError>(&selection)) return fail(failed->text());
            config.initial_selection = std::get<state::Selection>(std::move(selection));
        }
        config.doc = std::move(doc);
    }
    // 6. The state.
    auto state = state::EditorState::create(config);
    if (!state) return fail(state.error().text());
    // 7, 8, 9. The session and its object.
    EditorSession session = EditorSession::make(std::move(state.value()), view::session::NodeViews::make());
    RichEditorSession object = RichEditorSession::over(session, schema);
    if (manager) object.set_commands(manager->registry());
    if (options.editable && !*options.editable) session.set_editable(false);
    return object;
}

// --- the session hooks ---

tl::expected<std::optional<EditorSession>, std::string> session_from_js(JsIn value) {
    auto cell = cell_of<RichEditorSession>(value);
    if (!cell) return std::optional<EditorSession>();
    auto session = with_value(cell, [](const RichEditorSession& s) { return s.session(); });
    if (!session) return tl::make_unexpected(std::move(session.error()));
    return std::optional<EditorSession>(std::move(*session));
}

kiv_core::element::js::Result<JsOwned> session_to_js(const EditorSession& session, const JsHost& host) {
    model::Schema schema = session.state().schema();
    return class_::class_into_js(RichEditorSession::over(session, std::move(schema)), host);
}

// --- registration ---

BridgeRegistry register_(BridgeRegistry registry) {
    view::session::SESSION_JS.set(view::session::SessionJs{&session_from_js, &session_to_js});
    registry.add_class(RichSchema::DEF);
    registry.add_class(RichEditorSession::DEF);
    plugins::register_class(registry);
    registry.register_module(std::string(RichEditorApi::NAME), std::string(RichEditorApi::TYPE_PATH), &RichEditorApi::spec);
    tables::register_module(registry);
    extension_api::register_classes(registry);
    js::extensions::register_classes(registry);
    return registry;
}

}  // namespace kiv_base::rich_editor::js

namespace kiv_core::element::value {

using kiv_base::rich_editor::js::RichEditorOptions;

Decoded<RichEditorOptions> JsValue<RichEditorOptions>::from_js(JsIn v) {
    static constexpr std::array<std::string_view, 8> KEYS = {"schema",  "doc",     "content",    "format",
                                                             "selection", "plugins", "extensions", "editable"};
    if (auto strict = kiv_base::rich_editor::js::strict_record(v, KEYS); !strict)
        return tl::make_unexpected(std::move(strict.error()));
    RichEditorOptions out;
    auto schema = object_field<kiv_base::rich_editor::js::SchemaArg>(v, "schema", false);
    if (!schema) return tl::make_unexpected(std::move(schema.error()));
    out.schema = std::move(*schema);
    // "doc" is any JSON value, read with the content limits.
    {
        auto field = v.field("doc");
        if (!field) return tl::make_unexpected(PropError(std::move(field.error())));
        if (!field->in().is_nullish()) {
            auto doc = kiv_base::rich_editor::js::json::content_of(field->in(), "a document's JSON");
            if (!doc) return tl::make_unexpected(std::move(doc.error()).at_field("doc"));
            out.doc = std::move(*doc);
        }
    }
    auto content = object_field<kiv_base::rich_editor::js::json::Content>(v, "content", false);
    if (!content) return tl::make_unexpected(std::move(content.error()));
    out.content = std::move(*content);
    auto format = object_field<kiv_base::rich_editor::js::json::RichFormat>(v, "format", false);
    if (!format) return tl::make_unexpected(std::move(format.error()));
    out.format = *format;
    auto selection = object_field<Json>(v, "selection", false);
    if (!selection) return tl::make_unexpected(std::move(selection.error()));
    out.selection = std::move(*selection);
    auto plugins = object_field<kiv_base::rich_editor::js::plugins::PluginEntries>(v, "plugins", false);
    if (!plugins) return tl::make_unexpected(std::move(plugins.error()));
    out.plugins = std::move(*plugins);
    auto extensions = object_field<kiv_base::rich_editor::js::extension_api::ExtensionEntries>(v, "extensions", false);
    if (!extensions) return tl::make_unexpected(std::move(extensions.error()));
    out.extensions = std::move(*extensions);
    auto editable = object_field<bool>(v, "editable", false);
    if (!editable) return tl::make_unexpected(std::move(editable.error()));
    out.editable = *editable;
    return out;
}

}  // namespace kiv_core::element::value
