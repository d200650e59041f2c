#pragma once
// The element builders: each wraps one element description and composes the interfaces it offers
// (interfaces.h, on_events.h, and the style setters of `Styled`). Every method takes the builder as
// a temporary and returns it; a finished builder converts into its description.

#include "kiv-core/element/builder/interfaces.h"
#include "kiv-core/element/builder/on_events.h"
#include "kiv-core/element/style/styled.h"

#include <utility>

namespace kiv_core::element::builder {

// What every builder is: the description it fills, reachable by the mixins through `node()`.
template <class Self>
class Builder {
public:
    ElNode& node() { return m_node; }
    const ElNode& node() const { return m_node; }
    ElNode into_element() && { return std::move(m_node); }
    operator ElNode() && { return std::move(m_node); }

protected:
    Builder() = default;
    explicit Builder(ElNode node) : m_node(std::move(node)) {}

private:
    ElNode m_node;
};

// A plain view: the layout container.
class View : public Builder<View>,
             public Element<View>,
             public Interactive<View>,
             public OnEvents<View>,
             public Accessible<View>,
             public ParentElement<View>,
             public style::Styled<View>,
             public FluentBuilder<View> {
public:
    View() = default;
    // Builds on a description made elsewhere (its tag and kind are kept).
    explicit View(ElNode node) : Builder(std::move(node)) {}
};

// A text element; every child becomes a span of it.
class Text : public Builder<Text>,
             public Element<Text>,
             public Interactive<Text>,
             public OnEvents<Text>,
             public Accessible<Text>,
             public ParentElement<Text>,
             public style::Styled<Text> {
public:
    // An empty text, filled by its children.
    Text() : Builder(text(Reactive<SharedString>(SharedString()))) {}
    template <IntoReactive<SharedString> A>
    explicit Text(A&& content) : Builder(text(reactive_of<SharedString>(std::forward<A>(content)))) {}
};

class Image : public Builder<Image>,
              public Element<Image>,
              public Accessible<Image>,
              public style::Styled<Image> {
public:
    template <IntoReactive<asset::ImageSrc> A>
    explicit Image(A&& source) : Builder(image(reactive_of<asset::ImageSrc>(std::forward<A>(source)))) {}
};

// The element that stands for a component slot.
class SlotElement : public Builder<SlotElement>,
                    public Interactive<SlotElement>,
                    public OnEvents<SlotElement>,
                    public Accessible<SlotElement> {
public:
    explicit SlotElement(Slot slot) : Builder(slot.element()) {}
};

// A virtualised list; the description always holds its list settings.
class VirtualList : public Builder<VirtualList>,
                    public Element<VirtualList>,
                    public Interactive<VirtualList>,
                    public OnEvents<VirtualList>,
                    public Accessible<VirtualList> {
public:
    VirtualList();
    // Builds on a description of the virtual-list kind (one of another kind gets empty settings).
    explicit VirtualList(ElNode node);

    // The thresholds at which rows count as viewable.
    VirtualList&& viewability(ops::Viewability viewability) &&;
    // What shows after every row but the last, made for the row it follows.
    VirtualList&& separator(std::function<AnyElement(const Position&)> make) &&;
    VirtualListEl& list();
    const VirtualListEl& list() const;
};

}  // namespace kiv_core::element::builder
