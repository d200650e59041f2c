#pragma once
// A step: one atomic, invertible change of a document, with its step map, its inverse, its image
// through a mapping, its merge with a following step and its JSON form. Steps are read from JSON
// through a registry of readers keyed by "stepType".
//
// A step result must stay within the document model's nesting limit (`model::kNodeMaxDepth`
// levels, as the node JSON reader accepts): a step whose result would nest deeper fails.

#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/slice.h"
#include "kiv-base/rich_editor/transform/step_map.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kiv_base::rich_editor::transform {

using model::Fragment;
using model::Json;
using model::Mark;
using model::Node;
using model::NodeType;
using model::Result;
using model::Schema;
using model::Slice;
using model::Unit;

struct StepError {
    enum class Kind { Failed, InvalidTransform, InvalidJson };
    Kind kind = Kind::Failed;
    std::string message;
    static StepError failed(std::string m) { return StepError{Kind::Failed, std::move(m)}; }
    static StepError invalid_transform(std::string m) { return StepError{Kind::InvalidTransform, std::move(m)}; }
    static StepError invalid_json(std::string m) { return StepError{Kind::InvalidJson, std::move(m)}; }
    // "step failed: …", "invalid transform: …" or "invalid step JSON: …".
    std::string text() const;
};

template <class T>
using StepResult = Result<T, StepError>;
using StepOutcome = Result<Unit, StepError>;

class Step;
using StepBox = std::unique_ptr<Step>;

class Step {
public:
    virtual ~Step() = default;
    // Steps are small and made and freed by the thousand (a transaction's steps, the history's
    // inverses): they take blocks of the model's record pool rather than the general allocator.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;
    // The kind and its fields, for diagnostics.
    virtual std::string fmt() const = 0;
    virtual StepResult<Node> apply(const Node& doc) const = 0;
    virtual StepMap get_map() const = 0;
    virtual StepBox invert(const Node& doc) const = 0;
    // Null when the step no longer makes sense after the mapping.
    virtual StepBox map(const Mappable& mapping) const = 0;
    // One step doing this step's work followed by `other`'s, or null.
    virtual StepBox merge(const Step& other) const = 0;
    virtual Json to_json() const = 0;
    virtual StepBox boxed_clone() const = 0;
    // The concrete step when it is of kind T, else null.
    template <class T>
    const T* as() const {
        return dynamic_cast<const T*>(this);
    }
};

// `doc` with [from, to) replaced by the slice, as a step result (replacement errors become failures,
// a result nested deeper than the model allows too).
StepResult<Node> from_replace(const Node& doc, size_t from, size_t to, const Slice& slice);
// The same, measuring the nesting of `measured` (the part of the slice the caller has not checked).
StepResult<Node> from_replace(const Node& doc, size_t from, size_t to, const Slice& slice, const Fragment& measured);
std::string step_depth_message();

// The number of node levels of a fragment's deepest chain (0 for an empty fragment), stopping once
// `limit` is passed.
size_t fragment_levels(const Fragment& fragment, size_t limit = SIZE_MAX);

// The position message of a step that cannot resolve a position.
std::string step_position_message(size_t pos, size_t size);

using StepReader = std::function<StepResult<StepBox>(const Schema&, const Json&)>;

class StepRegistry {
public:
    static StepRegistry default_registry();
    void add(std::string id, StepReader reader) { m_readers.insert_or_assign(std::move(id), std::move(reader)); }
    StepResult<StepBox> from_json(const Schema& schema, const Json& json) const;

private:
    std::map<std::string, StepReader> m_readers;
};

StepResult<StepBox> step_from_json(const Schema& schema, const Json& json);

// Field readers shared by the step readers.
StepResult<size_t> json_usize(const Json& json, const char* key);
StepResult<Slice> json_slice(const Schema& schema, const Json& json);
StepResult<Mark> json_mark(const Schema& schema, const Json& json);
bool json_structure(const Json& json);

}  // namespace kiv_base::rich_editor::transform
