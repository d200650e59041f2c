#pragma once
// Commands by name: a registry of factories that read JSON arguments against a schema and make
// commands, the argument readers every factory uses with their exact messages, the reader of
// content arguments, and the process-wide built-in registry.

#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/schema.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kiv_base::rich_editor::commands::registry {

using model::Fragment;
using model::Schema;
using chainable::SchemaType;

using MakeResult = model::Result<CommandFn, std::string>;
// The message of an argument that cannot be read.
struct ArgError {
    std::string text;
};
template <class T>
using ArgResult = model::Result<T, ArgError>;

// Makes a command from JSON arguments, or says what is wrong with them.
using CommandFactory = std::shared_ptr<const std::function<MakeResult(const Json& args, const Schema& schema)>>;

// How deep "chain" descriptions may nest inside one another.
inline constexpr size_t max_chain_nesting = 64;

class CommandRegistry {
public:
    MakeResult make(std::string_view name, const Json& args, const Schema& schema) const;
    // Adds or replaces the factory of a name.
    CommandRegistry& register_(std::string name, CommandFactory factory);
    template <class F>
    CommandRegistry& register_fn(std::string name, F f) {
        return register_(std::move(name),
                         std::make_shared<const std::function<MakeResult(const Json&, const Schema&)>>(std::move(f)));
    }
    const std::unordered_map<std::string, CommandFactory>& entries() const { return m_factories; }
    bool contains(std::string_view name) const { return m_factories.count(std::string(name)) != 0; }

    // The built-in registry, built on first use and shared for the rest of the process.
    static std::shared_ptr<const CommandRegistry> builtin();

private:
    std::unordered_map<std::string, CommandFactory> m_factories;
};

// A new registry holding the built-in table.
CommandRegistry builtin_registry();

// Reads the arguments of one command; a key of anything but an object is absent.
class Args {
public:
    Args(std::string_view name, const Json& args) : m_name(name), m_args(args) {}
    // The member of a key, or null when there is none.
    const Json* get(std::string_view key) const;
    ArgResult<std::string> string(std::string_view key) const;
    // A whole number of at least 0; integers read exactly, larger ones (and floating-point values
    // beyond the range) as the largest position.
    ArgResult<std::optional<size_t>> opt_pos(std::string_view key) const;
    // A required position: absent or null fails naming the key.
    ArgResult<size_t> pos(std::string_view key) const;
    ArgResult<std::pair<size_t, size_t>> range(std::string_view key) const;
    ArgResult<model::NodeType> node(const Schema& schema, std::string_view key) const;
    ArgResult<model::MarkType> mark(const Schema& schema) const;
    ArgResult<SchemaType> schema_type(const Schema& schema) const;
    // "attrs": absent or null is no attributes at all, an object its members.
    ArgResult<std::optional<model::Attrs>> opt_attrs() const;
    // "attrs": absent or null is an empty map.
    ArgResult<model::Attrs> attrs() const;
    bool boolean(std::string_view key, bool default_value) const;
    std::string_view name() const { return m_name; }

private:
    std::string_view m_name;
    const Json& m_args;
};

// A content argument: text (lines become blocks of the first textblock type), an array of nodes,
// or one node (a whole document gives its children).
ArgResult<Fragment> content_fragment(const Schema& schema, const Json& value);

}  // namespace kiv_base::rich_editor::commands::registry
