#pragma once
// The link extension's options, the plugin that publishes them in the editor state under "link",
// and the three link commands: each checks the target, keeps only the attributes the link mark
// declares and marks what it hands on with "preventAutolink" so that automatic linking leaves it be.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/rich_editor/extensions/link_detect.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::extensions::link {

using commands::CommandFn;
using commands::Dispatch;
using model::Attrs;
using model::Json;
using model::MarkType;
using state::EditorState;

// What activating a link hands to the `on_open` hook.
struct LinkOpenRequest {
    std::string href;
    std::optional<std::string> target;
    size_t pos = 0;
};

struct LinkOptions {
    using TextTest = std::shared_ptr<const std::function<bool(std::string_view)>>;
    using OpenHook = std::shared_ptr<const std::function<bool(const LinkOpenRequest&)>>;

    std::string mark = "link";
    bool autolink = true;
    bool link_on_paste = true;
    bool open_on_click = true;
    bool enable_click_selection = false;
    std::vector<std::string> protocols;  // extra allowed schemes
    std::string default_protocol = "http";
    TextTest is_allowed;   // replaces `is_allowed_uri` wherever a target is checked
    TextTest should_link;  // replaces `should_auto_link` in the plugins
    OpenHook on_open;      // replaces opening a clicked link through the system

    static LinkOptions defaults() { return LinkOptions{}; }
    // A script's extension options: "mark", "autolink", "linkOnPaste", "openOnClick",
    // "enableClickSelection", "protocols" (the strings of an array), "defaultProtocol". A key left
    // out, or of another JSON type, keeps its default; no script sets the hooks.
    static LinkOptions from_json(const Json& options);
};

// Publishes the options: its state, under the key "link", is a shared copy of them.
class LinkConfig final : public state::PluginSpec {
public:
    explicit LinkConfig(LinkOptions options) : m_options(std::move(options)) {}
    state::PluginKey key() const override;
    std::optional<state::PluginValue> init_state(const state::EditorStateConfig& config,
                                                 const EditorState& state) const override;
    const LinkOptions& options() const { return m_options; }

private:
    LinkOptions m_options;
};

// The options of the installed `LinkConfig`, or none.
std::shared_ptr<const LinkOptions> installed_options(const EditorState& state);

// The installed options' `is_allowed` hook, else `is_allowed_uri` with the options' protocols
// followed by the given ones (only the given ones without the plugin).
bool allowed_in(const EditorState& state, std::string_view target, const std::vector<std::string>& protocols);
// The attributes whose names the mark type declares, in key order.
Attrs known_attrs(const MarkType& type, const Attrs& attrs);

CommandFn set_link(std::vector<std::string> protocols, MarkType type, Attrs attrs);
CommandFn toggle_link(std::vector<std::string> protocols, MarkType type, Attrs attrs);
CommandFn unset_link(MarkType type);

// Registers "setLink", "toggleLink" and "unsetLink".
void register_commands(commands::registry::CommandRegistry& registry);

}  // namespace kiv_base::rich_editor::extensions::link
