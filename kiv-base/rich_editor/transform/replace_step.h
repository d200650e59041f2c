#pragma once
// The two steps that change sizes: replacing a range with a slice, and replacing a range around a
// kept gap whose content moves into the new slice (wrapping, lifting, changing block types).

#include "kiv-base/rich_editor/transform/step.h"

namespace kiv_base::rich_editor::transform {

class ReplaceStep final : public Step {
public:
    ReplaceStep(size_t from, size_t to, Slice slice, bool structure = false)
        : m_from(from), m_to(to), m_slice(std::move(slice)), m_structure(structure) {}
    size_t from() const { return m_from; }
    size_t to() const { return m_to; }
    const Slice& slice() const { return m_slice; }
    bool structure() const { return m_structure; }

    std::string fmt() const override;
    StepResult<Node> apply(const Node& doc) const override;
    StepMap get_map() const override;
    StepBox invert(const Node& doc) const override;
    StepBox map(const Mappable& mapping) const override;
    StepBox merge(const Step& other) const override;
    Json to_json() const override;
    StepBox boxed_clone() const override { return std::make_unique<ReplaceStep>(*this); }
    static StepResult<StepBox> from_json(const Schema& schema, const Json& json);

private:
    size_t m_from, m_to;
    Slice m_slice;
    bool m_structure;
};

class ReplaceAroundStep final : public Step {
public:
    ReplaceAroundStep(size_t from, size_t to, size_t gap_from, size_t gap_to, Slice slice, size_t insert,
                      bool structure = false)
        : m_from(from), m_to(to), m_gap_from(gap_from), m_gap_to(gap_to), m_slice(std::move(slice)),
          m_insert(insert), m_structure(structure) {}
    size_t from() const { return m_from; }
    size_t to() const { return m_to; }
    size_t gap_from() const { return m_gap_from; }
    size_t gap_to() const { return m_gap_to; }
    const Slice& slice() const { return m_slice; }
    size_t insert() const { return m_insert; }
    bool structure() const { return m_structure; }

    std::string fmt() const override;
    StepResult<Node> apply(const Node& doc) const override;
    StepMap get_map() const override;
    StepBox invert(const Node& doc) const override;
    StepBox map(const Mappable& mapping) const override;
    StepBox merge(const Step&) const override { return nullptr; }
    Json to_json() const override;
    StepBox boxed_clone() const override { return std::make_unique<ReplaceAroundStep>(*this); }
    static StepResult<StepBox> from_json(const Schema& schema, const Json& json);

private:
    size_t m_from, m_to, m_gap_from, m_gap_to;
    Slice m_slice;
    size_t m_insert;
    bool m_structure;
};

// Whether a structure-only replacement of [from, to) would overwrite content.
StepResult<bool> content_between(const Node& doc, size_t from, size_t to);

}  // namespace kiv_base::rich_editor::transform
