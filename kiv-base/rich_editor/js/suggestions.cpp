#include "kiv-base/rich_editor/js/suggestions.h"

#include "kiv-base/rich_editor/extensions/suggestion.h"
#include "kiv-core/element/json.h"

namespace kiv_base::rich_editor::js::suggestions {

namespace {

commands::RichCommand named_suggestion_command(std::string name, Json args) {
    commands::RichCommand command;
    command.command = commands::RichCommandName::Command;
    command.name = std::move(name);
    command.args = std::move(args);
    return command;
}

Json key_json(const std::optional<std::string>& key) { return key ? Json(*key) : Json(nullptr); }

}  // namespace

plugins::RichPluginSpec suggestion(std::optional<options::RichSuggestionOptions> options) {
    plugins::RichPluginSpec spec;
    spec.plugin = plugins::RichPluginKind::Suggestion;
    spec.suggestion = options.value_or(options::RichSuggestionOptions{});
    return spec;
}

commands::RichCommand replace_suggestion(Json content, std::optional<std::string> key) {
    Json args = Json::object();
    args["content"] = std::move(content);
    args["key"] = key_json(key);
    return named_suggestion_command("replaceSuggestion", std::move(args));
}

commands::RichCommand exit_suggestion(std::optional<std::string> key) {
    Json args = Json::object();
    args["key"] = key_json(key);
    return named_suggestion_command("exitSuggestion", std::move(args));
}

commands::RichCommand insert_mention(options::RichRange range, std::string id, std::optional<std::string> label,
                                     std::optional<std::string> name) {
    Json args = Json::object();
    args["range"] = range.to_json();
    args["id"] = std::move(id);
    args["label"] = key_json(label);
    args["name"] = key_json(name);
    return named_suggestion_command("insertMention", std::move(args));
}

std::optional<Json> suggestion_state_json(const state::EditorState& state, std::optional<std::string> key) {
    auto found = ::kiv_base::rich_editor::extensions::suggestion::suggestion_state(state, key.value_or("suggestion"));
    if (!found) return std::nullopt;
    Json out = Json::object();
    out["active"] = found->active;
    out["range"] = options::RichRange{found->from, found->to}.to_json();
    if (found->query) out["query"] = *found->query;
    if (found->text) out["text"] = *found->text;
    if (found->decoration_id) out["decorationId"] = *found->decoration_id;
    if (found->last_key) out["lastKey"] = *found->last_key;
    out["keyCount"] = found->key_count;
    return out;
}

}  // namespace kiv_base::rich_editor::js::suggestions
