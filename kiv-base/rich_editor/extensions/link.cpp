#include "kiv-base/rich_editor/extensions/link.h"

#include "kiv-base/rich_editor/commands/chainable.h"

#include <utility>

namespace kiv_base::rich_editor::extensions::link {

namespace {

using commands::registry::MakeResult;

const state::PluginKey& link_config_key() {
    static const state::PluginKey key("link");
    return key;
}

// Runs a mark command with every transaction it hands on marked "preventAutolink".
bool link_run_marked(const CommandFn& command, const EditorState& state, Dispatch dispatch) {
    if (!dispatch) return command(state, nullptr);
    const auto marked = [dispatch](state::Transaction tr) {
        tr.set_meta("preventAutolink", Json(true));
        (*dispatch)(std::move(tr));
    };
    const commands::DispatchFn hand_on(marked);
    return command(state, &hand_on);
}

std::string link_href(const Attrs& attrs) {
    const Json* href = attrs.get("href");
    return href && href->is_string() ? href->get<std::string>() : std::string();
}

model::Result<MarkType, std::string> link_factory_type(const Json& args, const model::Schema& schema) {
    std::string name = "link";
    if (args.is_object()) {
        auto found = args.find("name");
        if (found != args.end() && found->is_string()) name = found->get<std::string>();
    }
    if (auto type = schema.mark_type(name)) return *type;
    return "the schema has no mark type `" + name + "`";
}

// Every member but "name" and "protocols".
Attrs link_factory_attrs(const Json& args) {
    Attrs attrs;
    if (!args.is_object()) return attrs;
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (it.key() == "name" || it.key() == "protocols") continue;
        attrs.set(it.key(), it.value());
    }
    return attrs;
}

std::vector<std::string> link_factory_protocols(const Json& args) {
    std::vector<std::string> out;
    if (!args.is_object()) return out;
    auto found = args.find("protocols");
    if (found == args.end() || !found->is_array()) return out;
    for (const Json& item : *found) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace

LinkOptions LinkOptions::from_json(const Json& options) {
    LinkOptions out;
    if (!options.is_object()) return out;
    const auto read_bool = [&](const char* key, bool& into) {
        auto found = options.find(key);
        if (found != options.end() && found->is_boolean()) into = found->get<bool>();
    };
    const auto read_string = [&](const char* key, std::string& into) {
        auto found = options.find(key);
        if (found != options.end() && found->is_string()) into = found->get<std::string>();
    };
    read_string("mark", out.mark);
    read_bool("autolink", out.autolink);
    read_bool("linkOnPaste", out.link_on_paste);
    read_bool("openOnClick", out.open_on_click);
    read_bool("enableClickSelection", out.enable_click_selection);
    read_string("defaultProtocol", out.default_protocol);
    out.protocols = link_factory_protocols(options);
    return out;
}

state::PluginKey LinkConfig::key() const { return link_config_key(); }

std::optional<state::PluginValue> LinkConfig::init_state(const state::EditorStateConfig&, const EditorState&) const {
    return state::PluginValue::of(std::make_shared<const LinkOptions>(m_options));
}

std::shared_ptr<const LinkOptions> installed_options(const EditorState& state) {
    return link_config_key().get_state<LinkOptions>(state);
}

bool allowed_in(const EditorState& state, std::string_view target, const std::vector<std::string>& protocols) {
    const std::shared_ptr<const LinkOptions> options = installed_options(state);
    if (!options) return is_allowed_uri(target, protocols);
    if (options->is_allowed) return (*options->is_allowed)(target);
    std::vector<std::string> list = options->protocols;
    list.insert(list.end(), protocols.begin(), protocols.end());
    return is_allowed_uri(target, list);
}

Attrs known_attrs(const MarkType& type, const Attrs& attrs) {
    Attrs out;
    for (const auto& [name, value] : attrs.entries()) {
        for (const auto& declared : type.spec().attrs) {
            if (declared.first == name) {
                out.set(name, value);
                break;
            }
        }
    }
    return out;
}

CommandFn set_link(std::vector<std::string> protocols, MarkType type, Attrs attrs) {
    return [protocols = std::move(protocols), type = std::move(type), attrs = std::move(attrs)](
               const EditorState& state, Dispatch dispatch) {
        if (!allowed_in(state, link_href(attrs), protocols)) return false;
        return link_run_marked(commands::chainable::set_mark(type, known_attrs(type, attrs)), state, dispatch);
    };
}

CommandFn toggle_link(std::vector<std::string> protocols, MarkType type, Attrs attrs) {
    return [protocols = std::move(protocols), type = std::move(type), attrs = std::move(attrs)](
               const EditorState& state, Dispatch dispatch) {
        const Json* href = attrs.get("href");
        if (href && href->is_string() && !allowed_in(state, href->get<std::string>(), protocols)) return false;
        return link_run_marked(commands::chainable::toggle_mark(type, known_attrs(type, attrs), true), state,
                               dispatch);
    };
}

CommandFn unset_link(MarkType type) {
    return [type = std::move(type)](const EditorState& state, Dispatch dispatch) {
        (void)link_run_marked(commands::chainable::unset_mark(type, true), state, dispatch);
        return true;
    };
}

void register_commands(commands::registry::CommandRegistry& registry) {
    registry.register_fn("setLink", [](const Json& args, const model::Schema& schema) -> MakeResult {
        const Json* href = nullptr;
        if (args.is_object()) {
            auto found = args.find("href");
            if (found != args.end()) href = &*found;
        }
        if (!href || !href->is_string()) return std::string("setLink needs a string `href`");
        auto type = link_factory_type(args, schema);
        if (!type) return type.error();
        return set_link(link_factory_protocols(args), type.value(), link_factory_attrs(args));
    });
    registry.register_fn("toggleLink", [](const Json& args, const model::Schema& schema) -> MakeResult {
        auto type = link_factory_type(args, schema);
        if (!type) return type.error();
        return toggle_link(link_factory_protocols(args), type.value(), link_factory_attrs(args));
    });
    registry.register_fn("unsetLink", [](const Json& args, const model::Schema& schema) -> MakeResult {
        auto type = link_factory_type(args, schema);
        if (!type) return type.error();
        return unset_link(type.value());
    });
}

}  // namespace kiv_base::rich_editor::extensions::link
