#include "kiv-base/rich_editor/js/commands.h"

#include "kiv-base/rich_editor/js/binding.h"
#include "kiv-base/rich_editor/js/json.h"

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/list.h"
#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/extensions/input_rules.h"
#include "kiv-base/rich_editor/formats/html.h"
#include "kiv-base/rich_editor/formats/markdown.h"
#include "kiv-base/rich_editor/formats/text.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/model/slice.h"
#include "kiv-base/rich_editor/state/selection.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>

#include <utility>

namespace kiv_base::rich_editor::js::commands {

namespace {

namespace base = ::kiv_base::rich_editor::commands::base;
namespace list = ::kiv_base::rich_editor::commands::list;
using ::kiv_base::rich_editor::commands::Dispatch;
using kiv_core::element::Decoded;
using kiv_core::element::JsIn;
using kiv_core::element::JsKind;
using kiv_core::element::PropError;
using model::Attrs;
using model::Fragment;
using model::Node;
using state::EditorState;
using state::Selection;
using state::Transaction;

constexpr std::string_view log_target = "kiv_base::rich_editor::js::commands";

constexpr std::array<std::string_view, kCommandKindCount> KIND_NAMES = {
    "toggleMark", "setMark", "unsetMark", "setBlockType", "wrapIn", "wrapInList", "liftListItem",
    "sinkListItem", "splitListItem", "lift", "undo", "redo", "undoInputRule", "selectAll", "insertText",
    "insertContent", "setNodeAttribute", "setTextSelection", "setNodeSelection", "deleteSelection",
    "splitBlock", "splitBlockKeepMarks", "joinBackward", "joinForward", "joinUp", "joinDown",
    "newlineInCode", "exitCode", "createParagraphNear", "liftEmptyBlock", "selectParentNode",
    "selectNodeBackward", "selectNodeForward", "selectTextblockStart", "selectTextblockEnd", "chain",
    "first", "command",
};

constexpr std::array<std::string_view, 4> FORMAT_NAMES = {"json", "markdown", "text", "html"};

const std::string& kind_expected() {
    static const std::string text = one_of(KIND_NAMES);
    return text;
}

// One optional field: missing or null (for every key but "command") is absent.
template <class T>
Decoded<std::optional<T>> field(JsIn object, std::string_view key) {
    return kiv_core::element::value::object_field<T>(object, key, false);
}

// A JSON-valued field: missing or null is absent; any value with a JSON form is taken.
Decoded<std::optional<Json>> json_field(JsIn object, std::string_view key) {
    auto value = object.field(key);
    if (!value) return tl::make_unexpected(PropError(std::move(value.error())));
    if (value->in().is_nullish()) return std::optional<Json>();
    auto json = value->in().to_json();
    if (!json) return tl::make_unexpected(PropError(std::move(json.error())).at_field(key));
    return std::optional<Json>(std::move(*json));
}

Decoded<RichCommand> decode_at(JsIn value, size_t depth);

Decoded<std::vector<RichCommand>> decode_list(JsIn value, size_t depth) {
    auto count = value.array_len();
    if (!count) return tl::make_unexpected(PropError(std::move(count.error())));
    if (!*count) return tl::make_unexpected(value.expected("an array"));
    std::vector<RichCommand> out;
    out.reserve(std::min<size_t>(**count, 1024));
    for (size_t i = 0; i < **count; ++i) {
        auto item = value.index(i);
        if (!item) return tl::make_unexpected(PropError(std::move(item.error())));
        auto decoded = decode_at(item->in(), depth);
        if (!decoded) return tl::make_unexpected(std::move(decoded.error()).at_index(i));
        out.push_back(std::move(*decoded));
    }
    return out;
}

#define KIV_TAKE(target, expr)                                                  \
    do {                                                                        \
        auto taken = (expr);                                                    \
        if (!taken) return tl::make_unexpected(std::move(taken.error()));       \
        target = std::move(*taken);                                             \
    } while (false)

Decoded<RichCommand> decode_at(JsIn value, size_t depth) {
    if (value.kind() != JsKind::Object) return tl::make_unexpected(value.expected("an object"));
    // Only the keys the object has are read: a long list of members then reads (and counts against
    // the host's read budget) what its members hold, not every key a command may have.
    auto own = value.keys();
    if (!own) return tl::make_unexpected(PropError(std::move(own.error())));
    const auto has = [&own](std::string_view key) { return std::find(own->begin(), own->end(), key) != own->end(); };
    RichCommand command;
    if (!has("command")) return tl::make_unexpected(kiv_core::element::value::missing_field("command"));
    {
        auto kind = value.field("command");
        if (!kind) return tl::make_unexpected(PropError(std::move(kind.error())));
        if (kind->in().is_nullish()) return tl::make_unexpected(kiv_core::element::value::missing_field("command"));
        auto text = kind->in().as_string();
        std::optional<RichCommandName> found = text ? command_kind(*text) : std::nullopt;
        if (!found) return tl::make_unexpected(kind->in().expected(kind_expected()).at_field("command"));
        command.command = *found;
    }
    if (has("name")) KIV_TAKE(command.name, field<std::string>(value, "name"));
    if (has("attrs")) KIV_TAKE(command.attrs, json_field(value, "attrs"));
    if (has("text")) KIV_TAKE(command.text, field<std::string>(value, "text"));
    if (has("content")) {
        auto content = value.field("content");
        if (!content) return tl::make_unexpected(PropError(std::move(content.error())));
        if (!content->in().is_nullish()) {
            auto decoded = decode_content(content->in());
            if (!decoded) return tl::make_unexpected(std::move(decoded.error()).at_field("content"));
            command.content = std::move(*decoded);
        }
    }
    if (has("format")) KIV_TAKE(command.format, field<RichFormat>(value, "format"));
    if (has("pos")) {
        auto pos = field<kiv_core::element::value::Usize>(value, "pos");
        if (!pos) return tl::make_unexpected(std::move(pos.error()));
        if (*pos) command.pos = (*pos)->value;
    }
    if (has("head")) {
        auto head = field<kiv_core::element::value::Usize>(value, "head");
        if (!head) return tl::make_unexpected(std::move(head.error()));
        if (*head) command.head = (*head)->value;
    }
    if (has("attr")) KIV_TAKE(command.attr, field<std::string>(value, "attr"));
    if (has("value")) KIV_TAKE(command.value, json_field(value, "value"));
    if (has("commands")) {
        auto members = value.field("commands");
        if (!members) return tl::make_unexpected(PropError(std::move(members.error())));
        if (!members->in().is_nullish()) {
            if (depth + 1 >= kMaxCommandNesting && members->in().kind() == JsKind::Array) {
                auto len = members->in().array_len();
                if (len && *len && **len > 0) return tl::make_unexpected(PropError(nesting_message()).at_field("commands"));
            }
            auto decoded = decode_list(members->in(), depth + 1);
            if (!decoded) return tl::make_unexpected(std::move(decoded.error()).at_field("commands"));
            command.commands = std::move(*decoded);
        }
    }
    if (has("args")) KIV_TAKE(command.args, json_field(value, "args"));
    return command;
}

#undef KIV_TAKE

// The depth of a value's deepest "commands" member (1 for a value without members), stopping at
// the limit.
size_t nesting_of(const RichCommand& command, size_t depth) {
    if (depth > kMaxCommandNesting || !command.commands) return depth;
    size_t deepest = depth;
    for (const RichCommand& member : *command.commands) {
        deepest = std::max(deepest, nesting_of(member, depth + 1));
        if (deepest > kMaxCommandNesting) break;
    }
    return deepest;
}

using MakeResult = model::Result<CommandFn, std::string>;

std::string schema_error_text(const model::SchemaError& error) { return error.text(); }

// Set mark: the mark over every non-empty range, or into the stored marks at a cursor.
CommandFn set_mark_command(model::Mark mark) {
    return CommandFn([mark = std::move(mark)](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        const std::vector<state::SelectionRange> ranges = state.selection().ranges();
        bool any = false;
        for (const auto& range : ranges) any = any || range.from.pos() != range.to.pos();
        if (any) {
            for (const auto& range : ranges) {
                if (!tr.add_mark(range.from.pos(), range.to.pos(), mark).ok()) return false;
            }
        } else {
            tr.add_stored_mark(mark);
        }
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    });
}

CommandFn unset_mark_command(model::MarkType type) {
    return CommandFn([type = std::move(type)](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        const std::vector<state::SelectionRange> ranges = state.selection().ranges();
        bool any = false;
        for (const auto& range : ranges) any = any || range.from.pos() != range.to.pos();
        if (any) {
            for (const auto& range : ranges)
                (void)tr.remove_mark(range.from.pos(), range.to.pos(), transform::MarkMatch::type(type));
        } else {
            tr.remove_stored_mark_type(type);
        }
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    });
}

CommandFn insert_text_command(std::string text) {
    return CommandFn([text = std::move(text)](const EditorState& state, Dispatch dispatch) {
        if (dispatch) {
            Transaction tr = state.tr();
            tr.insert_text(text);
            (*dispatch)(std::move(tr));
        }
        return true;
    });
}

CommandFn insert_content_command(Json content, Schema schema, std::optional<RichFormat> format) {
    return CommandFn([content = std::move(content), schema = std::move(schema), format](const EditorState& state,
                                                                                        Dispatch dispatch) {
        std::optional<model::Slice> slice;
        if (!content.is_string() || (format && *format != RichFormat::Text)) {
            auto fragment = fragment_of(schema, content, format);
            if (!fragment) {
                kiv_core::log::warn(log_target, "insertContent: {}", fragment.error());
                return false;
            }
            slice = model::Slice::max_open(fragment.value(), true);
        } else {
            const auto ranges = state.selection().ranges();
            slice = formats::text::slice_from_text(schema, content.get_ref<const std::string&>(), ranges.front().from);
        }
        if (!dispatch) return true;
        Transaction tr = state.tr();
        state.selection().replace(tr, *slice);
        (*dispatch)(std::move(tr));
        return true;
    });
}

CommandFn set_node_attribute_command(size_t pos, std::string attr, Json value) {
    return CommandFn([pos, attr = std::move(attr), value = std::move(value)](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        if (!tr.set_node_attribute(pos, attr, value).ok()) return false;
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    });
}

CommandFn text_selection_command(size_t anchor, std::optional<size_t> head) {
    return CommandFn([anchor, head](const EditorState& state, Dispatch dispatch) {
        const size_t limit = state.doc().content_size();
        if (anchor > limit || (head && *head > limit)) return false;
        if (!dispatch) return true;
        Transaction tr = state.tr();
        tr.set_selection(state::TextSelection::create(state.doc(), anchor, head));
        (*dispatch)(std::move(tr));
        return true;
    });
}

CommandFn node_selection_command(size_t pos) {
    return CommandFn([pos](const EditorState& state, Dispatch dispatch) {
        auto resolved = model::ResolvedPos::resolve(state.doc(), pos);
        if (!resolved) return false;
        std::optional<Node> after = resolved.value().node_after();
        if (!after || after->is_text() || !after->type().spec().selectable) return false;
        if (!dispatch) return true;
        Transaction tr = state.tr();
        tr.set_selection(state::NodeSelection::create(state.doc(), std::min(pos, state.doc().content_size())));
        (*dispatch)(std::move(tr));
        return true;
    });
}

CommandFn plain(bool (*f)(const EditorState&, Dispatch)) {
    return CommandFn([f](const EditorState& state, Dispatch dispatch) { return f(state, dispatch); });
}

MakeResult needs_name(RichCommandName kind) { return display_name(kind) + " needs a type `name`"; }

MakeResult resolve_at(const RichCommand& command, const Schema& schema, const CommandRegistry& registry);

model::Result<std::vector<CommandFn>, std::string> resolve_members(const RichCommand& command, const Schema& schema,
                                                                   const CommandRegistry& registry) {
    std::vector<CommandFn> out;
    if (!command.commands) return out;
    out.reserve(command.commands->size());
    for (const RichCommand& member : *command.commands) {
        MakeResult made = resolve_at(member, schema, registry);
        if (!made) return std::move(made.error());
        out.push_back(std::move(made.value()));
    }
    return out;
}

MakeResult resolve_at(const RichCommand& command, const Schema& schema, const CommandRegistry& registry) {
    using K = RichCommandName;
    const K kind = command.command;
    if ((kind == K::ToggleMark || kind == K::SetMark || kind == K::UnsetMark) && command.args &&
        command.args->is_object()) {
        Json args = *command.args;
        args["name"] = command.name ? Json(*command.name) : Json(nullptr);
        if (command.attrs) args["attrs"] = *command.attrs;
        return registry.make(script_name(kind), args, schema);
    }
    auto mark_type = [&]() -> model::Result<model::MarkType, std::string> {
        if (!command.name) return needs_name(kind).error();
        auto type = schema.mark_type(*command.name);
        if (!type) return fmt::format("the schema has no mark type `{}`", *command.name);
        return *type;
    };
    auto node_type = [&]() -> model::Result<model::NodeType, std::string> {
        if (!command.name) return needs_name(kind).error();
        auto type = schema.node_type(*command.name);
        if (!type) return fmt::format("the schema has no node type `{}`", *command.name);
        return *type;
    };
    auto attrs = [&]() { return attrs_of(command.attrs ? &*command.attrs : nullptr); };
    switch (kind) {
        case K::ToggleMark:
        case K::SetMark: {
            auto type = mark_type();
            if (!type) return std::move(type.error());
            auto given = attrs();
            if (!given) return std::move(given.error());
            if (kind == K::ToggleMark) return base::toggle_mark(type.value(), given.value(), true);
            auto mark = type.value().create(given.value());
            if (!mark) return schema_error_text(mark.error());
            return set_mark_command(std::move(mark.value()));
        }
        case K::UnsetMark: {
            auto type = mark_type();
            if (!type) return std::move(type.error());
            return unset_mark_command(type.value());
        }
        case K::SetBlockType:
        case K::WrapIn:
        case K::WrapInList:
        case K::SplitListItem: {
            auto type = node_type();
            if (!type) return std::move(type.error());
            auto given = attrs();
            if (!given) return std::move(given.error());
            if (kind == K::SetBlockType) return base::set_block_type(type.value(), given.value());
            if (kind == K::WrapIn) return base::wrap_in(type.value(), given.value());
            if (kind == K::WrapInList) return list::wrap_in_list(type.value(), given.value());
            return list::split_list_item(type.value(), given.value());
        }
        case K::LiftListItem:
        case K::SinkListItem: {
            auto type = node_type();
            if (!type) return std::move(type.error());
            return kind == K::LiftListItem ? list::lift_list_item(type.value()) : list::sink_list_item(type.value());
        }
        case K::InsertText:
            if (!command.text) return std::string("insertText needs a `text`");
            return insert_text_command(*command.text);
        case K::InsertContent:
            if (!command.content) return std::string("insertContent needs `content`");
            return insert_content_command(*command.content, schema, command.format);
        case K::SetNodeAttribute:
            if (!command.pos) return std::string("setNodeAttribute needs a `pos`");
            if (!command.attr) return std::string("setNodeAttribute needs an `attr`");
            return set_node_attribute_command(*command.pos, *command.attr, command.value.value_or(Json(nullptr)));
        case K::SetTextSelection:
            if (!command.pos) return std::string("setTextSelection needs a `pos`");
            return text_selection_command(*command.pos, command.head);
        case K::SetNodeSelection:
            if (!command.pos) return std::string("setNodeSelection needs a `pos`");
            return node_selection_command(*command.pos);
        case K::Lift: return plain(&base::lift);
        case K::Undo: return plain(&::kiv_base::rich_editor::extensions::history::undo);
        case K::Redo: return plain(&::kiv_base::rich_editor::extensions::history::redo);
        case K::UndoInputRule: return plain(&::kiv_base::rich_editor::extensions::input_rules::undo_input_rule);
        case K::SelectAll: return plain(&base::select_all);
        case K::DeleteSelection: return plain(&base::delete_selection);
        case K::SplitBlock: return plain(&base::split_block);
        case K::SplitBlockKeepMarks: return plain(&base::split_block_keep_marks);
        case K::JoinBackward: return plain(&base::join_backward);
        case K::JoinForward: return plain(&base::join_forward);
        case K::JoinUp: return plain(&base::join_up);
        case K::JoinDown: return plain(&base::join_down);
        case K::NewlineInCode: return plain(&base::newline_in_code);
        case K::ExitCode: return plain(&base::exit_code);
        case K::CreateParagraphNear: return plain(&base::create_paragraph_near);
        case K::LiftEmptyBlock: return plain(&base::lift_empty_block);
        case K::SelectParentNode: return plain(&base::select_parent_node);
        case K::SelectNodeBackward: return plain(&base::select_node_backward);
        case K::SelectNodeForward: return plain(&base::select_node_forward);
        case K::SelectTextblockStart: return plain(&base::select_textblock_start);
        case K::SelectTextblockEnd: return plain(&base::select_textblock_end);
        case K::Chain:
        case K::First: {
            auto members = resolve_members(command, schema, registry);
            if (!members) return std::move(members.error());
            if (kind == K::Chain) return ::kiv_base::rich_editor::commands::chain(std::move(members.value()));
            return ::kiv_base::rich_editor::commands::chain_commands(std::move(members.value()));
        }
        case K::Command:
            if (!command.name) return std::string("Command needs a type `name`");
            return registry.make(*command.name, command.args.value_or(Json(nullptr)), schema);
    }
    return std::string("unknown command kind");
}

}  // namespace

std::string_view script_name(RichCommandName kind) { return KIND_NAMES[size_t(kind)]; }

std::string display_name(RichCommandName kind) {
    std::string name(script_name(kind));
    name[0] = char(name[0] - 'a' + 'A');
    return name;
}

std::optional<RichCommandName> command_kind(std::string_view name) {
    for (size_t i = 0; i < KIND_NAMES.size(); ++i)
        if (KIND_NAMES[i] == name) return RichCommandName(i);
    return std::nullopt;
}

const std::array<std::string_view, kCommandKindCount>& command_kind_names() { return KIND_NAMES; }

std::string_view format_name(RichFormat format) { return FORMAT_NAMES[size_t(format)]; }

std::string nesting_message() {
    return fmt::format("\"chain\" and \"first\" commands nest at most {} levels deep", kMaxCommandNesting);
}

Json RichCommand::to_json() const {
    Json out = Json::object();
    out["command"] = std::string(script_name(command));
    if (name) out["name"] = *name;
    if (attrs) out["attrs"] = *attrs;
    if (text) out["text"] = *text;
    if (content) out["content"] = *content;
    if (format) out["format"] = std::string(format_name(*format));
    if (pos) out["pos"] = *pos;
    if (head) out["head"] = *head;
    if (attr) out["attr"] = *attr;
    if (value) out["value"] = *value;
    if (commands) {
        Json list = Json::array();
        for (const RichCommand& member : *commands) list.push_back(member.to_json());
        out["commands"] = std::move(list);
    }
    if (args) out["args"] = *args;
    return out;
}

Decoded<RichCommand> decode(JsIn value) { return decode_at(value, 0); }

Decoded<std::vector<RichCommand>> decode_members(JsIn value) { return decode_list(value, 1); }

Decoded<RichCommand> from_json(const Json& value) {
    return kiv_core::element::json_host::from_json<RichCommand>(value);
}

Decoded<Json> decode_content(JsIn value) {
    const JsKind kind = value.kind();
    if (kind == JsKind::String || kind == JsKind::Object || kind == JsKind::Array) {
        // Read with the content's own limits, as the calls that take content read it: a document
        // the editor handed out comes back whole, and one deeper than the model holds is refused;
        // a text counts toward the call's bound on text like the strings inside a document.
        return js::json::content_json_within_limits(value, "a string or a document's JSON");
    }
    return tl::make_unexpected(value.expected("a string or a document's JSON"));
}

model::Result<CommandFn, std::string> resolve(const RichCommand& command, const Schema& schema) {
    std::shared_ptr<const CommandRegistry> registry = CommandRegistry::builtin();
    return resolve_with(command, schema, *registry);
}

model::Result<CommandFn, std::string> resolve_with(const RichCommand& command, const Schema& schema,
                                                   const CommandRegistry& registry) {
    // A value made in code skipped the decoder's bound: the resolution recurses as deep as it nests.
    if (nesting_of(command, 1) > kMaxCommandNesting) return nesting_message();
    return resolve_at(command, schema, registry);
}

model::Result<std::vector<CommandFn>, std::string> resolve_all(const RichCommand& command, const Schema& schema,
                                                               const CommandRegistry& registry) {
    if (nesting_of(command, 1) > kMaxCommandNesting) return nesting_message();
    return resolve_members(command, schema, registry);
}

model::Result<Fragment, std::string> fragment_of(const Schema& schema, const Json& content,
                                                 std::optional<RichFormat> format) {
    if (content.is_array()) {
        auto fragment = Fragment::from_json(schema, content);
        if (!fragment) return fragment.error().text();
        return std::move(fragment.value());
    }
    if (content.is_string()) {
        const std::string& text = content.get_ref<const std::string&>();
        formats::FormatResult<Node> parsed = formats::FormatError{};
        switch (format.value_or(RichFormat::Text)) {
            case RichFormat::Json: {
                Json inner = Json::parse(text, nullptr, false);
                if (inner.is_discarded()) {
                    // The parser's own message names where the text stopped being JSON.
                    try {
                        const Json reparsed = Json::parse(text);
                        if (!reparsed.is_discarded()) return fragment_of(schema, reparsed, std::nullopt);
                    } catch (const std::exception& e) {
                        return std::string(e.what());
                    }
                    return std::string("invalid JSON");
                }
                if (inner.is_string()) return fragment_of(schema, inner, RichFormat::Text);
                return fragment_of(schema, inner, std::nullopt);
            }
            case RichFormat::Markdown:
                parsed = formats::markdown::MarkdownFormat().parse(schema, text);
                break;
            case RichFormat::Html:
                parsed = formats::html::DomParser::from_schema(schema).parse(text);
                break;
            case RichFormat::Text:
                parsed = formats::text::PlainTextFormat("paragraph").parse(schema, text);
                break;
        }
        if (!parsed) return parsed.error().text();
        return parsed.value().content();
    }
    if (!content.is_object()) return fmt::format("expected a string or a document's JSON, got {}", kiv_core::element::json_text_cut(content));
    auto node = Node::from_json(schema, content);
    if (!node) return node.error().text();
    if (node.value().type() == schema.top_node_type()) return node.value().content();
    return Fragment::from(node.value());
}

model::Result<Node, std::string> doc_of(const Schema& schema, const Json& content, std::optional<RichFormat> format) {
    auto fragment = fragment_of(schema, content, format);
    if (!fragment) return std::move(fragment.error());
    std::optional<Node> doc = schema.top_node_type().create_and_fill(std::nullopt, fragment.value(), {});
    if (!doc) return std::string("the content does not fit the schema's top node");
    auto checked = doc->check();
    if (!checked) return checked.error().text();
    return std::move(*doc);
}

model::Result<std::optional<Attrs>, std::string> attrs_of(const Json* attrs) {
    if (!attrs || attrs->is_null()) return std::optional<Attrs>();
    if (!attrs->is_object()) return "attributes are an object, got " + kiv_core::element::json_text(*attrs);
    return std::optional<Attrs>(model::object_attrs(*attrs));
}

}  // namespace kiv_base::rich_editor::js::commands

namespace kiv_core::element::value {

using kiv_base::rich_editor::js::commands::RichCommand;
using kiv_base::rich_editor::js::commands::RichFormat;

Decoded<RichCommand> JsValue<RichCommand>::from_js(JsIn v) { return kiv_base::rich_editor::js::commands::decode(v); }

Result<JsOwned> JsValue<RichCommand>::to_js(const RichCommand& v, const JsHost& host) {
    return JsValue<Json>::to_js(v.to_json(), host);
}

Decoded<RichFormat> JsValue<RichFormat>::from_js(JsIn v) {
    if (auto text = v.as_string()) {
        if (*text == "json") return RichFormat::Json;
        if (*text == "markdown") return RichFormat::Markdown;
        if (*text == "text") return RichFormat::Text;
        if (*text == "html") return RichFormat::Html;
    }
    return tl::make_unexpected(v.expected(R"(one of "json" | "markdown" | "text" | "html")"));
}

Result<JsOwned> JsValue<RichFormat>::to_js(RichFormat v, const JsHost& host) {
    return JsValue<std::string>::to_js(kiv_base::rich_editor::js::commands::format_name(v), host);
}

}  // namespace kiv_core::element::value
