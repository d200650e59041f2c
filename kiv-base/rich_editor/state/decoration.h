#pragma once
// View-only annotations over a document: attributes over a text range (inline), a widget at a
// position, or attributes on a whole node. A `DecorationSet` keeps them sorted by (from, to), the
// given order kept among equal keys; sets map through document changes in one pass. A set never
// changes once made, so its copies share one list: handing a set of many decorations on is free.

#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/transform/step_map.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::rich_editor::state {

class Decoration {
public:
    enum class Kind : uint8_t { Inline, Widget, Node };

    static Decoration inline_(size_t from, size_t to, model::Attrs attrs, bool inclusive_start = false,
                              bool inclusive_end = false, model::Attrs spec = {});
    static Decoration widget(size_t pos, std::string widget, int32_t side = 0, model::Attrs spec = {});
    static Decoration node(size_t from, size_t to, model::Attrs attrs, model::Attrs spec = {});
    // The same decoration over another range (a widget at `from`): many decorations of one look
    // share what they carry.
    static Decoration over(const Decoration& like, size_t from, size_t to);

    Kind kind() const { return m_kind; }
    size_t from() const { return m_from; }
    size_t to() const { return m_to; }
    const model::Attrs& attrs() const { return m_parts ? m_parts->attrs : no_parts().attrs; }
    const model::Attrs& spec() const { return m_parts ? m_parts->spec : no_parts().spec; }
    bool inclusive_start() const { return m_inclusive_start; }
    bool inclusive_end() const { return m_inclusive_end; }
    int32_t side() const { return m_side; }
    const std::string& widget_name() const { return m_parts ? m_parts->widget : no_parts().widget; }

    // The decoration after a change, or none when it does not survive it.
    std::optional<Decoration> map(const transform::Mappable& mapping) const;
    bool operator==(const Decoration& other) const;

private:
    // What a decoration carries besides its place, shared by its copies: a decoration is copied
    // whole into every set and view list it is in, and mapped at every change.
    struct Parts {
        model::Attrs attrs;
        model::Attrs spec;
        std::string widget;
    };
    static const Parts& no_parts();
    static std::shared_ptr<const Parts> parts_of(model::Attrs attrs, model::Attrs spec, std::string widget);

    Kind m_kind = Kind::Inline;
    size_t m_from = 0;
    size_t m_to = 0;
    std::shared_ptr<const Parts> m_parts;  // none when all three are empty
    int32_t m_side = 0;
    bool m_inclusive_start = false;
    bool m_inclusive_end = false;
};

class DecorationSet {
public:
    DecorationSet() = default;
    // Keeps the decorations that end inside the document, sorted by (from, to).
    static DecorationSet create(const model::Node& doc, std::vector<Decoration> decorations);
    // Every surviving decoration mapped onto the new document.
    DecorationSet map(const transform::Mappable& mapping, const model::Node& doc) const;
    const std::vector<Decoration>& decorations() const { return m_decorations ? *m_decorations : none(); }
    bool operator==(const DecorationSet& other) const {
        return m_decorations == other.m_decorations || decorations() == other.decorations();
    }

private:
    static DecorationSet sorted(std::vector<Decoration> decorations);
    static const std::vector<Decoration>& none();
    // None for an empty set.
    std::shared_ptr<const std::vector<Decoration>> m_decorations;
};

}  // namespace kiv_base::rich_editor::state
