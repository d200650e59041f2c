#pragma once
// Command values: scripts never hold editor commands as functions, they describe them as plain
// objects ("command" first) that the editor module's constructors build and a script may also write
// by hand, keep, nest in "chain" and "first" lists and bind to keys. A value is resolved into an
// editor command against a schema and a command registry each time it is used; resolution reads the
// value and never changes it. Here too: the content and attribute arguments commands take, read into
// fragments, documents and attribute maps.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/schema.h"
#include "kiv-core/element/value.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::js::commands {

using model::Json;
using model::Schema;
using CommandFn = ::kiv_base::rich_editor::commands::CommandFn;
using CommandRegistry = ::kiv_base::rich_editor::commands::registry::CommandRegistry;

// The 38 command kinds, in the order of the expected-value message and of resolution.
enum class RichCommandName : uint8_t {
    ToggleMark, SetMark, UnsetMark, SetBlockType, WrapIn, WrapInList, LiftListItem, SinkListItem,
    SplitListItem, Lift, Undo, Redo, UndoInputRule, SelectAll, InsertText, InsertContent,
    SetNodeAttribute, SetTextSelection, SetNodeSelection, DeleteSelection, SplitBlock,
    SplitBlockKeepMarks, JoinBackward, JoinForward, JoinUp, JoinDown, NewlineInCode, ExitCode,
    CreateParagraphNear, LiftEmptyBlock, SelectParentNode, SelectNodeBackward, SelectNodeForward,
    SelectTextblockStart, SelectTextblockEnd, Chain, First, Command,
};
inline constexpr size_t kCommandKindCount = 38;

// The script name of a kind ("toggleMark") and its display name ("ToggleMark").
std::string_view script_name(RichCommandName kind);
std::string display_name(RichCommandName kind);
std::optional<RichCommandName> command_kind(std::string_view name);
const std::array<std::string_view, kCommandKindCount>& command_kind_names();

// How a string content is read.
enum class RichFormat : uint8_t { Json, Markdown, Text, Html };
std::string_view format_name(RichFormat format);

// "chain" and "first" values nest at most this deep; a deeper value is refused when decoded (and a
// value built in code, when resolved) with `nesting_message()`.
inline constexpr size_t kMaxCommandNesting = 64;
std::string nesting_message();

// The command value. Every key may stand in every value; a kind ignores the keys it does not use.
struct RichCommand {
    RichCommandName command = RichCommandName::SelectAll;
    std::optional<std::string> name;
    std::optional<Json> attrs;
    std::optional<std::string> text;
    std::optional<Json> content;  // a string, or a document's JSON (an object or an array)
    std::optional<RichFormat> format;
    std::optional<size_t> pos;
    std::optional<size_t> head;
    std::optional<std::string> attr;
    std::optional<Json> value;
    std::optional<std::vector<RichCommand>> commands;
    std::optional<Json> args;

    // The script form as JSON: "command", then each present field in key order.
    Json to_json() const;
};

// Decodes a command value from any host value (a script's object or a JSON document).
kiv_core::element::Decoded<RichCommand> decode(kiv_core::element::JsIn value);
// The members of a "chain" or "first" value the caller is building: a list whose values stand one
// level below the top.
kiv_core::element::Decoded<std::vector<RichCommand>> decode_members(kiv_core::element::JsIn value);
// A command value read from JSON through the same decoder.
kiv_core::element::Decoded<RichCommand> from_json(const Json& value);

// A content argument: a string, or a document's JSON (an object or an array); anything else fails
// with "a string or a document's JSON" as the expected kind.
kiv_core::element::Decoded<Json> decode_content(kiv_core::element::JsIn value);

// The command of a value: `resolve_with` the built-in registry.
model::Result<CommandFn, std::string> resolve(const RichCommand& command, const Schema& schema);
model::Result<CommandFn, std::string> resolve_with(const RichCommand& command, const Schema& schema,
                                                   const CommandRegistry& registry);
// The members of the value's "commands" (none when absent), each resolved in order; the first
// member that fails ends it with that member's message.
model::Result<std::vector<CommandFn>, std::string> resolve_all(const RichCommand& command, const Schema& schema,
                                                               const CommandRegistry& registry);

// Content as a fragment of the schema: an array as fragment JSON; a string by its format (no
// format: plain text); an object as node JSON (a top node gives its content).
model::Result<model::Fragment, std::string> fragment_of(const Schema& schema, const Json& content,
                                                        std::optional<RichFormat> format = std::nullopt);
// Content as a whole document of the schema, filled and checked.
model::Result<model::Node, std::string> doc_of(const Schema& schema, const Json& content,
                                               std::optional<RichFormat> format = std::nullopt);
// Attributes: absent or null none, an object its entries by key, else "attributes are an object, got {}".
model::Result<std::optional<model::Attrs>, std::string> attrs_of(const Json* attrs);

}  // namespace kiv_base::rich_editor::js::commands

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::rich_editor::js::commands::RichCommand> {
    static Decoded<kiv_base::rich_editor::js::commands::RichCommand> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::rich_editor::js::commands::RichCommand& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::rich_editor::js::commands::RichFormat> {
    static Decoded<kiv_base::rich_editor::js::commands::RichFormat> from_js(JsIn v);
    static Result<JsOwned> to_js(kiv_base::rich_editor::js::commands::RichFormat v, const JsHost& host);
};

}  // namespace kiv_core::element::value
