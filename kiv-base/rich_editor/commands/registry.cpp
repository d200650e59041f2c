// The command registry, the argument readers and the built-in table.

#include "kiv-base/rich_editor/commands/registry.h"

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/list.h"
#include "kiv-base/rich_editor/extensions/character_count.h"
#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/extensions/input_rules.h"
#include "kiv-base/rich_editor/extensions/link.h"
#include "kiv-base/rich_editor/extensions/suggestion.h"
#include "kiv-base/rich_editor/tables/commands.h"
#include "kiv-core/element/json.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace kiv_base::rich_editor::commands::registry {

using model::Attrs;
using model::MarkType;
using model::NodeType;

namespace {

std::string registry_quote(std::string_view text) { return "`" + std::string(text) + "`"; }

const Json& registry_null() {
    static const Json null_value;
    return null_value;
}

// How many "chain" factories are running on this thread, one inside another.
thread_local size_t registry_chain_depth = 0;

}  // namespace

MakeResult CommandRegistry::make(std::string_view name, const Json& args, const Schema& schema) const {
    auto found = m_factories.find(std::string(name));
    if (found == m_factories.end()) return std::string("no command named " + registry_quote(name));
    return (*found->second)(args, schema);
}

CommandRegistry& CommandRegistry::register_(std::string name, CommandFactory factory) {
    m_factories.insert_or_assign(std::move(name), std::move(factory));
    return *this;
}

std::shared_ptr<const CommandRegistry> CommandRegistry::builtin() {
    static const std::shared_ptr<const CommandRegistry> registry =
        std::make_shared<const CommandRegistry>(builtin_registry());
    return registry;
}

const Json* Args::get(std::string_view key) const {
    if (!m_args.is_object()) return nullptr;
    auto found = m_args.find(std::string(key));
    if (found == m_args.end() || found->is_null()) return nullptr;
    return &*found;
}

ArgResult<std::string> Args::string(std::string_view key) const {
    const Json* value = get(key);
    if (!value || !value->is_string()) return ArgError{std::string(m_name) + " needs a string " + registry_quote(key)};
    return ArgResult<std::string>(value->get<std::string>());
}

ArgResult<std::optional<size_t>> Args::opt_pos(std::string_view key) const {
    const Json* value = get(key);
    if (!value) return std::optional<size_t>();
    constexpr size_t largest = std::numeric_limits<size_t>::max();
    if (value->is_number_unsigned()) {
        const uint64_t n = value->get<uint64_t>();
        return std::optional<size_t>(n > largest ? largest : size_t(n));
    }
    if (value->is_number_integer()) {
        const int64_t n = value->get<int64_t>();
        if (n >= 0) return std::optional<size_t>(size_t(n));
    } else if (value->is_number_float()) {
        const double d = value->get<double>();
        if (d >= 0 && std::floor(d) == d) {
            // 2^64 and beyond (infinity included) saturate; below it the conversion is exact.
            if (d >= 18446744073709551616.0) return std::optional<size_t>(largest);
            return std::optional<size_t>(size_t(d));
        }
    }
    return ArgError{std::string(m_name) + ": " + registry_quote(key) + " is a position, got " +
                       kiv_core::element::json_text(*value)};
}

ArgResult<size_t> Args::pos(std::string_view key) const {
    auto read = opt_pos(key);
    if (!read) return read.error();
    if (!read.value()) return ArgError{std::string(m_name) + " needs a position " + registry_quote(key)};
    return *read.value();
}

ArgResult<std::pair<size_t, size_t>> Args::range(std::string_view key) const {
    const Json* value = get(key);
    if (!value) return ArgError{std::string(m_name) + " needs " + registry_quote(key)};
    if (!value->is_object()) {
        auto read = opt_pos(key);
        if (!read) return read.error();
        return std::make_pair(*read.value(), *read.value());
    }
    const Args inner(m_name, *value);
    auto from = inner.opt_pos("from");
    if (!from) return from.error();
    if (!from.value()) return ArgError{std::string(m_name) + " needs a position `from`"};
    auto to = inner.opt_pos("to");
    if (!to) return to.error();
    return std::make_pair(*from.value(), to.value() ? *to.value() : *from.value());
}

ArgResult<NodeType> Args::node(const Schema& schema, std::string_view key) const {
    auto text = string(key);
    if (!text) return text.error();
    if (auto type = schema.node_type(text.value())) return *type;
    return ArgError{"the schema has no node type " + registry_quote(text.value())};
}

ArgResult<MarkType> Args::mark(const Schema& schema) const {
    auto text = string("name");
    if (!text) return text.error();
    if (auto type = schema.mark_type(text.value())) return *type;
    return ArgError{"the schema has no mark type " + registry_quote(text.value())};
}

ArgResult<SchemaType> Args::schema_type(const Schema& schema) const {
    auto text = string("name");
    if (!text) return text.error();
    if (auto type = schema.node_type(text.value())) return SchemaType(*type);
    if (auto type = schema.mark_type(text.value())) return SchemaType(*type);
    return ArgError{"the schema has no node or mark type " + registry_quote(text.value())};
}

ArgResult<std::optional<Attrs>> Args::opt_attrs() const {
    const Json* value = get("attrs");
    if (!value) return std::optional<Attrs>();
    if (!value->is_object())
        return ArgError{std::string(m_name) + ": `attrs` is an object, got " + kiv_core::element::json_text(*value)};
    return std::optional<Attrs>(model::object_attrs(*value));
}

ArgResult<Attrs> Args::attrs() const {
    auto read = opt_attrs();
    if (!read) return read.error();
    return read.value() ? *read.value() : Attrs();
}

bool Args::boolean(std::string_view key, bool default_value) const {
    const Json* value = get(key);
    return value && value->is_boolean() ? value->get<bool>() : default_value;
}

ArgResult<Fragment> content_fragment(const Schema& schema, const Json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.empty()) return Fragment();
        if (text.find('\n') == std::string::npos) return Fragment::from(schema.text(text, {}));
        std::optional<NodeType> block;
        for (uint32_t i = 0; i < schema.inner().nodes.size(); ++i) {
            NodeType type(schema, i);
            if (type.is_textblock()) {
                block = type;
                break;
            }
        }
        if (!block) return ArgError{"the schema has no textblock"};
        std::vector<model::Node> blocks;
        size_t start = 0;
        while (true) {
            const size_t end = text.find('\n', start);
            const std::string_view piece =
                std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
            const Fragment content = piece.empty() ? Fragment() : Fragment::from(schema.text(std::string(piece), {}));
            auto made = block->create(std::nullopt, content, {});
            if (!made) return ArgError{made.error().text()};
            blocks.push_back(std::move(made.value()));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return Fragment::from(std::move(blocks));
    }
    if (value.is_array()) {
        auto read = Fragment::from_json(schema, value);
        if (!read) return ArgError{read.error().text()};
        return read.value();
    }
    auto read = model::Node::from_json(schema, value);
    if (!read) return ArgError{read.error().text()};
    if (read.value().type() == schema.top_node_type()) return read.value().content();
    return Fragment::from(read.value());
}

namespace {

ArgResult<chainable::FocusPosition> focus_position(const Json* value) {
    using Kind = chainable::FocusPosition::Kind;
    if (!value || (value->is_boolean() && !value->get<bool>())) return chainable::FocusPosition{};
    if (value->is_boolean()) return chainable::FocusPosition{Kind::Start, 0};
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        if (text == "start") return chainable::FocusPosition{Kind::Start, 0};
        if (text == "end") return chainable::FocusPosition{Kind::End, 0};
        if (text == "all") return chainable::FocusPosition{Kind::All, 0};
    } else if (value->is_number_unsigned()) {
        const uint64_t n = value->get<uint64_t>();
        return chainable::FocusPosition{Kind::At, n > std::numeric_limits<size_t>::max() ? std::numeric_limits<size_t>::max() : size_t(n)};
    } else if (value->is_number_integer()) {
        const int64_t n = value->get<int64_t>();
        return chainable::FocusPosition{Kind::At, n < 0 ? 0 : size_t(n)};
    } else if (value->is_number_float()) {
        const double d = value->get<double>();
        // Truncated toward zero; negative and not-a-number as 0, beyond the range as the largest.
        if (!(d > 0)) return chainable::FocusPosition{Kind::At, 0};
        if (d >= 18446744073709551616.0) return chainable::FocusPosition{Kind::At, std::numeric_limits<size_t>::max()};
        return chainable::FocusPosition{Kind::At, size_t(d)};
    }
    return ArgError{"focus: unknown position " + kiv_core::element::json_text(*value)};
}

MakeResult registry_chain(const Json& args, const Schema& schema) {
    const Args reader("chain", args);
    const Json* list = reader.get("commands");
    if (!list || !list->is_array()) return std::string("chain needs `commands`");
    if (registry_chain_depth >= max_chain_nesting)
        return std::string("chain descriptions nest at most " + std::to_string(max_chain_nesting) + " levels deep");
    ++registry_chain_depth;
    struct DepthGuard {
        ~DepthGuard() { --registry_chain_depth; }
    } guard;
    const std::shared_ptr<const CommandRegistry> builtin = CommandRegistry::builtin();
    std::vector<CommandFn> made;
    made.reserve(list->size());
    for (const Json& description : *list) {
        const Json* name = description.is_object() && description.contains("name") ? &description["name"] : nullptr;
        if (!name || !name->is_string()) return std::string("a command needs a `name`");
        auto args_found = description.find("args");
        auto command = builtin->make(name->get_ref<const std::string&>(),
                                     args_found == description.end() ? registry_null() : *args_found, schema);
        if (!command) return command.error();
        made.push_back(std::move(command.value()));
    }
    return chain(std::move(made));
}

}  // namespace

CommandRegistry builtin_registry() {
    CommandRegistry r;
    const auto fixed = [&](const char* name, CommandFn command) {
        r.register_fn(name, [command](const Json&, const Schema&) -> MakeResult { return command; });
    };
    fixed("selectAll", base::select_all);
    fixed("deleteSelection", base::delete_selection);
    fixed("splitBlock", base::split_block);
    fixed("splitBlockKeepMarks", base::split_block_keep_marks);
    fixed("joinBackward", base::join_backward);
    fixed("joinForward", base::join_forward);
    fixed("joinTextblockBackward", base::join_textblock_backward);
    fixed("joinTextblockForward", base::join_textblock_forward);
    fixed("joinUp", base::join_up);
    fixed("joinDown", base::join_down);
    fixed("newlineInCode", base::newline_in_code);
    fixed("exitCode", base::exit_code);
    fixed("createParagraphNear", base::create_paragraph_near);
    fixed("liftEmptyBlock", base::lift_empty_block);
    fixed("selectParentNode", base::select_parent_node);
    fixed("selectNodeBackward", base::select_node_backward);
    fixed("selectNodeForward", base::select_node_forward);
    fixed("selectTextblockStart", base::select_textblock_start);
    fixed("selectTextblockEnd", base::select_textblock_end);
    fixed("joinItemBackward", chainable::join_item(-1));
    fixed("joinItemForward", chainable::join_item(1));
    fixed("clearNodes", chainable::clear_nodes());
    fixed("unsetAllMarks", chainable::unset_all_marks());
    fixed("deleteCurrentNode", chainable::delete_current_node());
    fixed("scrollIntoView", chainable::scroll_into_view());

    r.register_fn("lift", [](const Json& args, const Schema& schema) -> MakeResult {
        const Args a("lift", args);
        if (!a.get("name")) return CommandFn(base::lift);
        auto type = a.node(schema, "name");
        if (!type) return type.error().text;
        auto attrs = a.attrs();
        if (!attrs) return attrs.error().text;
        return chainable::lift(type.value(), attrs.value());
    });
    // The entries reading a node type under "name" and the attributes.
    const auto node_attrs = [&](const char* name, CommandFn (*make)(NodeType, Attrs)) {
        r.register_fn(name, [name, make](const Json& args, const Schema& schema) -> MakeResult {
            const Args a(name, args);
            auto type = a.node(schema, "name");
            if (!type) return type.error().text;
            auto attrs = a.attrs();
            if (!attrs) return attrs.error().text;
            return make(type.value(), attrs.value());
        });
    };
    node_attrs("wrapIn", [](NodeType t, Attrs at) { return base::wrap_in(std::move(t), std::move(at)); });
    node_attrs("setBlockType", [](NodeType t, Attrs at) { return base::set_block_type(std::move(t), std::move(at)); });
    node_attrs("wrapInList", [](NodeType t, Attrs at) { return list::wrap_in_list(std::move(t), std::move(at)); });
    const auto item_only = [&](const char* name, CommandFn (*make)(NodeType)) {
        r.register_fn(name, [name, make](const Json& args, const Schema& schema) -> MakeResult {
            auto type = Args(name, args).node(schema, "name");
            if (!type) return type.error().text;
            return make(type.value());
        });
    };
    item_only("liftListItem", list::lift_list_item);
    item_only("sinkListItem", list::sink_list_item);
    node_attrs("splitListItem",
               [](NodeType t, Attrs at) { return list::split_list_item(std::move(t), std::move(at)); });
    node_attrs("setNode", chainable::set_node);
    r.register_fn("toggleNode", [](const Json& args, const Schema& schema) -> MakeResult {
        const Args a("toggleNode", args);
        auto type = a.node(schema, "name");
        if (!type) return type.error().text;
        auto toggle = a.node(schema, "toggleName");
        if (!toggle) return toggle.error().text;
        auto attrs = a.attrs();
        if (!attrs) return attrs.error().text;
        return chainable::toggle_node(type.value(), toggle.value(), attrs.value());
    });
    node_attrs("toggleWrap", chainable::toggle_wrap);
    r.register_fn("toggleList", [](const Json& args, const Schema& schema) -> MakeResult {
        const Args a("toggleList", args);
        auto list_type = a.node(schema, "listName");
        if (!list_type) return list_type.error().text;
        auto item_type = a.node(schema, "itemName");
        if (!item_type) return item_type.error().text;
        const bool keep_marks = a.boolean("keepMarks", false);
        auto attrs = a.attrs();
        if (!attrs) return attrs.error().text;
        return chainable::toggle_list(list_type.value(), item_type.value(), keep_marks, attrs.value());
    });
    r.register_fn("setMark", [](const Json& args, const Schema& schema) -> MakeResult {
        const Args a("setMark", args);
        auto type = a.mark(schema);
        if (!type) return type.error().text;
        auto attrs = a.attrs();
        if (!attrs) return attrs.error().text;
        return chainable::set_mark(type.value(), attrs.value());
    });
    r.register_fn("unsetMark", [](const Json& args, const Schema& schema) -> MakeResult {
        const Args a("unsetMark", args);
        auto type = a.mark(schema);
        if (!type) return type.error().text;
        return chainable::unset_mark(type.value(), a.boolean("extendEmptyMarkRange", false));
    });
    r.register_fn("toggleMark", [](const Json& args, const Schema& schema) -> MakeResult {
        const Args a("toggleMark", args);
        auto type = a.mark(schema);
        if (!type) return type.error().text;
        auto attrs = a.attrs();
        if (!attrs) return attrs.error().text;
        return chainable::toggle_mark(type.value(), attrs.value(), a.boolean("extendEmptyMarkRange", false));
    });
    r.register_fn("extendMarkRange", [](const Json& args, const Schema& schema) -> MakeResult {
        const Args a("extendMarkRange", args);
        auto attrs = a.opt_attrs();
        if (!attrs) return attrs.error().text;
        auto type = a.mark(schema);
        if (!type) return type.error().text;
        return chainable::extend_mark_range(type.value(), attrs.value());
    });
    r.register_fn("updateAttributes", [](const Json& args, const Schema& schema) -> MakeResult {
        const Args a("updateAttributes", args);
        auto type = a.schema_type(schema);
        if (!type) return type.error().text;
        auto attrs = a.attrs();
        if (!attrs) return attrs.error().text;
        return chainable::update_attributes(type.value(), attrs.value());
    });
    r.register_fn("resetAttributes", [](const Json& args, const Schema& schema) -> MakeResult {
        const Args a("resetAttributes", args);
        const Json* names_json = a.get("attrs");
        std::vector<std::string> names;
        if (names_json && names_json->is_string()) {
            names.push_back(names_json->get<std::string>());
        } else if (names_json && names_json->is_array()) {
            for (const Json& element : *names_json) {
                if (element.is_string()) names.push_back(element.get<std::string>());
            }
        } else {
            return std::string("resetAttributes needs `attrs`: a name or names");
        }
        auto type = a.schema_type(schema);
        if (!type) return type.error().text;
        return chainable::reset_attributes(type.value(), std::move(names));
    });
    r.register_fn("deleteNode", [](const Json& args, const Schema& schema) -> MakeResult {
        auto type = Args("deleteNode", args).node(schema, "name");
        if (!type) return type.error().text;
        return chainable::delete_node(type.value());
    });
    r.register_fn("deleteRange", [](const Json& args, const Schema&) -> MakeResult {
        const Args a("deleteRange", args);
        auto from = a.pos("from");
        if (!from) return from.error().text;
        auto to = a.pos("to");
        if (!to) return to.error().text;
        return chainable::delete_range(from.value(), to.value());
    });
    r.register_fn("insertContentAt", [](const Json& args, const Schema& schema) -> MakeResult {
        const Args a("insertContentAt", args);
        auto range = a.range("position");
        if (!range) return range.error().text;
        const Json* content_json = a.get("content");
        auto content = content_fragment(schema, content_json ? *content_json : registry_null());
        if (!content) return content.error().text;
        bool update_selection = true;
        if (const Json* options = a.get("options")) {
            if (options->is_object()) update_selection = Args("insertContentAt", *options).boolean("updateSelection", true);
        }
        return chainable::insert_content_at(range.value().first, range.value().second, content.value(),
                                            update_selection);
    });
    r.register_fn("cut", [](const Json& args, const Schema&) -> MakeResult {
        const Args a("cut", args);
        auto range = a.range("range");
        if (!range) return range.error().text;
        auto target = a.pos("targetPos");
        if (!target) return target.error().text;
        return chainable::cut(range.value().first, range.value().second, target.value());
    });
    r.register_fn("setMeta", [](const Json& args, const Schema&) -> MakeResult {
        const Args a("setMeta", args);
        auto key = a.string("key");
        if (!key) return key.error().text;
        const Json* value = a.get("value");
        return chainable::set_meta(key.value(), value ? *value : Json());
    });
    r.register_fn("setTextSelection", [](const Json& args, const Schema&) -> MakeResult {
        auto range = Args("setTextSelection", args).range("position");
        if (!range) return range.error().text;
        return chainable::set_text_selection(range.value().first, range.value().second);
    });
    r.register_fn("setNodeSelection", [](const Json& args, const Schema&) -> MakeResult {
        auto pos = Args("setNodeSelection", args).pos("position");
        if (!pos) return pos.error().text;
        return chainable::set_node_selection(pos.value());
    });
    r.register_fn("focus", [](const Json& args, const Schema&) -> MakeResult {
        auto position = focus_position(Args("focus", args).get("position"));
        if (!position) return position.error().text;
        return chainable::focus(position.value());
    });
    r.register_fn("chain", registry_chain);
    // The commands of the history and input-rule modules, then those the other modules register,
    // in the table's order.
    fixed("undo", extensions::history::undo);
    fixed("redo", extensions::history::redo);
    fixed("undoInputRule", extensions::input_rules::undo_input_rule);
    extensions::link::register_commands(r);
    r.register_fn("setCharacterLimit", [](const Json& args, const Schema&) -> MakeResult {
        return extensions::character_count::set_character_limit_from_json(args);
    });
    extensions::suggestion::register_commands(r);
    tables::commands::register_commands(r);
    return r;
}

}  // namespace kiv_base::rich_editor::commands::registry
