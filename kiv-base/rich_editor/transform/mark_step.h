#pragma once
// The steps that change marks and attributes without changing sizes: marks on the inline content of
// a range, marks on one node, one attribute of a node, one attribute of the document.

#include "kiv-base/rich_editor/transform/step.h"

namespace kiv_base::rich_editor::transform {

// Rebuilds a fragment bottom-up, letting f(node, parent) replace every inline node.
Fragment map_fragment(const Fragment& fragment, const Node& parent,
                      const std::function<Node(const Node&, const Node&)>& f);

class AddMarkStep : public Step {
public:
    AddMarkStep(size_t from, size_t to, Mark mark) : m_from(from), m_to(to), m_mark(std::move(mark)) {}
    size_t from() const { return m_from; }
    size_t to() const { return m_to; }
    const Mark& mark() const { return m_mark; }
    std::string fmt() const override;
    StepResult<Node> apply(const Node& doc) const override;
    StepMap get_map() const override { return StepMap(); }
    StepBox invert(const Node& doc) const override;
    StepBox map(const Mappable& mapping) const override;
    StepBox merge(const Step& other) const override;
    Json to_json() const override;
    StepBox boxed_clone() const override { return std::make_unique<AddMarkStep>(*this); }
    // Reads addMark and removeMark objects (the same fields).
    static StepResult<StepBox> from_json(const Schema& schema, const Json& json, bool remove = false);

private:
    size_t m_from, m_to;
    Mark m_mark;
};

class RemoveMarkStep : public Step {
public:
    RemoveMarkStep(size_t from, size_t to, Mark mark) : m_from(from), m_to(to), m_mark(std::move(mark)) {}
    size_t from() const { return m_from; }
    size_t to() const { return m_to; }
    const Mark& mark() const { return m_mark; }
    std::string fmt() const override;
    StepResult<Node> apply(const Node& doc) const override;
    StepMap get_map() const override { return StepMap(); }
    StepBox invert(const Node& doc) const override;
    StepBox map(const Mappable& mapping) const override;
    StepBox merge(const Step& other) const override;
    Json to_json() const override;
    StepBox boxed_clone() const override { return std::make_unique<RemoveMarkStep>(*this); }

private:
    size_t m_from, m_to;
    Mark m_mark;
};

class AddNodeMarkStep : public Step {
public:
    AddNodeMarkStep(size_t pos, Mark mark) : m_pos(pos), m_mark(std::move(mark)) {}
    size_t pos() const { return m_pos; }
    const Mark& mark() const { return m_mark; }
    std::string fmt() const override;
    StepResult<Node> apply(const Node& doc) const override;
    StepMap get_map() const override { return StepMap(); }
    StepBox invert(const Node& doc) const override;
    StepBox map(const Mappable& mapping) const override;
    StepBox merge(const Step&) const override { return nullptr; }
    Json to_json() const override;
    StepBox boxed_clone() const override { return std::make_unique<AddNodeMarkStep>(*this); }

private:
    size_t m_pos;
    Mark m_mark;
};

class RemoveNodeMarkStep : public Step {
public:
    RemoveNodeMarkStep(size_t pos, Mark mark) : m_pos(pos), m_mark(std::move(mark)) {}
    size_t pos() const { return m_pos; }
    const Mark& mark() const { return m_mark; }
    std::string fmt() const override;
    StepResult<Node> apply(const Node& doc) const override;
    StepMap get_map() const override { return StepMap(); }
    StepBox invert(const Node& doc) const override;
    StepBox map(const Mappable& mapping) const override;
    StepBox merge(const Step&) const override { return nullptr; }
    Json to_json() const override;
    StepBox boxed_clone() const override { return std::make_unique<RemoveNodeMarkStep>(*this); }

private:
    size_t m_pos;
    Mark m_mark;
};

class AttrStep : public Step {
public:
    AttrStep(size_t pos, std::string attr, Json value) : m_pos(pos), m_attr(std::move(attr)), m_value(std::move(value)) {}
    size_t pos() const { return m_pos; }
    const std::string& attr() const { return m_attr; }
    const Json& value() const { return m_value; }
    std::string fmt() const override;
    StepResult<Node> apply(const Node& doc) const override;
    StepMap get_map() const override { return StepMap(); }
    StepBox invert(const Node& doc) const override;
    StepBox map(const Mappable& mapping) const override;
    StepBox merge(const Step&) const override { return nullptr; }
    Json to_json() const override;
    StepBox boxed_clone() const override { return std::make_unique<AttrStep>(*this); }
    static StepResult<StepBox> from_json(const Schema& schema, const Json& json);

private:
    size_t m_pos;
    std::string m_attr;
    Json m_value;
};

class DocAttrStep : public Step {
public:
    DocAttrStep(std::string attr, Json value) : m_attr(std::move(attr)), m_value(std::move(value)) {}
    const std::string& attr() const { return m_attr; }
    const Json& value() const { return m_value; }
    std::string fmt() const override;
    StepResult<Node> apply(const Node& doc) const override;
    StepMap get_map() const override { return StepMap(); }
    StepBox invert(const Node& doc) const override;
    StepBox map(const Mappable&) const override { return boxed_clone(); }
    StepBox merge(const Step&) const override { return nullptr; }
    Json to_json() const override;
    StepBox boxed_clone() const override { return std::make_unique<DocAttrStep>(*this); }
    static StepResult<StepBox> from_json(const Schema& schema, const Json& json);

private:
    std::string m_attr;
    Json m_value;
};

}  // namespace kiv_base::rich_editor::transform
