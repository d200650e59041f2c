#include "kiv-core/core/components/components.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/canvas/metrics.h"

#include "kiv-core/element/ambient.h"

#include "kiv-core/classes/class_list.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/style/font.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/text/attributed.h"
#include "kiv-core/text/text_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv_core::core::components {

namespace kind = element::builder::kind;

const std::string& RecordName::empty() {
    static const std::string none;
    return none;
}

const element::builder::SharedAttrs& Expanded::attrs() const {
    static const element::builder::SharedAttrs none;
    return rare ? rare->attrs : none;
}

const ClassListRef& Expanded::extra() const {
    static const ClassListRef none;
    if (!rare) return none;
    return rare->extra;
}

mount::EventSet Expanded::handlers() const { return rare ? rare->handlers : mount::EventSet{}; }

const Boxed<SharedString>& Expanded::key() const {
    static const Boxed<SharedString> none;
    return rare ? rare->key : none;
}

std::optional<element::builder::ListConfig> Expanded::take_list() {
    if (!rare || !rare->list) return std::nullopt;
    std::optional<element::builder::ListConfig> list(std::move(*rare->list));
    rare->list.reset();
    return list;
}

void Expanded::set_rare(element::builder::SharedAttrs attrs, ClassListRef extra, mount::EventSet handlers,
                        std::optional<SharedString> key, std::optional<element::builder::ListConfig> list) {
    if (&attrs.get() == &element::builder::SharedAttrs::none() && !extra && handlers.empty() && !key && !list) {
        rare.reset();
        return;
    }
    if (!rare) rare.emplace();
    rare->attrs = std::move(attrs);
    rare->extra = std::move(extra);
    rare->handlers = handlers;
    // A kept key box takes the new key in place: a keyed row found by its key writes the same key.
    rare->key = std::move(key);
    rare->list = std::move(list);
}

void Expanded::set_key(std::optional<SharedString> key) {
    if (!key && !rare) return;
    if (!rare) rare.emplace();
    rare->key = std::move(key);
}

void Expanded::set_extra(ClassListRef extra) {
    if (!extra && !rare) return;
    if (!rare) rare.emplace();
    rare->extra = std::move(extra);
}

std::vector<BoundTable::Entry>::iterator BoundTable::lower(uint32_t id) {
    return std::lower_bound(m_entries.begin(), m_entries.end(), id,
                            [](const Entry& e, uint32_t key) { return e.first < key; });
}

BoundTable::Entry* BoundTable::place(uint32_t id) {
    if (m_entries.empty()) return nullptr;
    // The newest node is the one most often looked up while a view is built.
    if (m_entries.back().first == id) return &m_entries.back();
    constexpr size_t AHEAD = 4;
    for (size_t i = m_finger, end = std::min(m_entries.size(), m_finger + AHEAD); i < end; ++i) {
        if (m_entries[i].first > id) break;
        if (m_entries[i].first == id) {
            m_finger = i;
            return &m_entries[i];
        }
    }
    auto it = lower(id);
    if (it == m_entries.end() || it->first != id) return nullptr;
    m_finger = size_t(it - m_entries.begin());
    return &*it;
}

std::unique_ptr<views::BoundNode> BoundTable::take(uint32_t id) {
    Entry* entry = place(id);
    if (!entry || !entry->second) return nullptr;
    std::unique_ptr<views::BoundNode> node = std::move(entry->second);
    if (++m_empty > 16 && m_empty * 2 > m_entries.size()) erase_if([](uint32_t) { return false; });
    return node;
}

views::BoundNode& BoundTable::put(uint32_t id, std::unique_ptr<views::BoundNode> node) {
    views::BoundNode& stored = *node;
    if (m_entries.empty() || m_entries.back().first < id) {
        m_entries.emplace_back(id, std::move(node));
        return stored;
    }
    auto it = lower(id);
    if (it != m_entries.end() && it->first == id) {
        if (!it->second) --m_empty;
        it->second = std::move(node);
    } else {
        m_entries.emplace(it, id, std::move(node));
    }
    return stored;
}

Instance::Instance(Inner inner_value, std::shared_ptr<const element::component::ComponentSpec> spec_value,
                   std::shared_ptr<const ::kiv_core::style::StylePatch> base)
    : inner(std::move(inner_value)), spec(std::move(spec_value)), base_style(std::move(base)) {}

element::component::AnyInstance* Instance::native() const {
    if (auto* n = std::get_if<inner::Native>(&inner)) return n->instance.get();
    return nullptr;
}

Components::Components() : executor(element::task::Executor::create()) {
    // Components reach the executor through their runtime's ambient state: timers, tasks and the
    // actions they queue all go to this one.
    auto entered = runtime.enter();
    element::ambient::state().executor = executor;
}

Components::~Components() {
    // Instances and records hold handles into the runtime's graph; they go while it is current.
    auto entered = runtime.enter();
    instances.clear();
}

void Components::mark(uint32_t id) {
    auto it = instances.find(id);
    if (it == instances.end() || !it->second || it->second->queued) return;
    it->second->queued = true;
    dirty.push_back(id);
}

ClassListRef Components::lowered(const StyleRefinement& refinement) { return lowered_classes.lowered(refinement); }

// One record per reconciled element, kept for the element's life: attributes are shared, list
// settings boxed.
static_assert(sizeof(Expanded) <= 280, "the retained record grew");

// A set whose drawing is longer than this is not kept for reuse: such a drawing is seldom repeated
// by another element, and the sets kept would hold it (a large chart's tens of megabytes, several
// times over) long after its canvas drew another, and compare each new one with it.
constexpr size_t RECENT_DRAWING_OPS = 1024;

SharedAttrs Components::share(Attrs&& attrs) {
    if (attrs == SharedAttrs::none()) return {};
    if (attrs.drawing && attrs.drawing->ops.size() > RECENT_DRAWING_OPS)
        return SharedAttrs(std::make_shared<const Attrs>(std::move(attrs)));
    return SharedAttrs(recent_attrs.share(std::move(attrs)));
}

SharedAttrs Components::share(element::builder::ElAttrs&& attrs) {
    if (attrs.unset()) return {};
    return share(std::move(attrs).take());
}

Instance* Components::instance(uint32_t id) const {
    auto it = instances.find(id);
    return it == instances.end() ? nullptr : it->second.get();
}

ElNode Child::into_element() const {
    ElNode element;
    if (whole)
        element.kind = kind::Children{};
    else
        element.kind = kind::Numbered{node};
    return element;
}

bool same_text(const SharedString& a, const SharedString& b) {
    if (a.size() != b.size()) return false;
    if (a.data() == b.data()) return true;
    return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

bool is_plain(const ElNode& element) {
    static const element::builder::Attrs defaults;
    return element.attrs == defaults && element.style.is_empty() && element.listeners.empty() &&
           !element.responder && element.children.empty() && !element.text_binder && element.binders.empty() &&
           element.list_binders.empty();
}

void InstanceListeners::unindex(uint32_t node, uint64_t number) {
    auto found = m_by_node.find(node);
    if (found == m_by_node.end()) return;
    std::vector<uint64_t>& numbers = found->second;
    auto at = std::lower_bound(numbers.begin(), numbers.end(), number);
    if (at != numbers.end() && *at == number) numbers.erase(at);
    if (numbers.empty()) m_by_node.erase(found);
}

std::optional<size_t> InstanceListeners::next(uint32_t node, ops::EventKind kind, size_t start) const {
    if (start >= m_entries.size()) return std::nullopt;
    if (!m_indexed) {
        m_by_node.clear();
        for (size_t i = 0; i < m_entries.size(); ++i) m_by_node[std::get<0>(m_entries[i])].push_back(m_numbers[i]);
        m_indexed = true;
    }
    auto found = m_by_node.find(node);
    if (found == m_by_node.end()) return std::nullopt;
    const std::vector<uint64_t>& numbers = found->second;
    // The numbers rise with the places: a listener's place is where its number stands.
    for (auto it = std::lower_bound(numbers.begin(), numbers.end(), m_numbers[start]); it != numbers.end(); ++it) {
        const size_t at = size_t(std::lower_bound(m_numbers.begin(), m_numbers.end(), *it) - m_numbers.begin());
        if (std::get<1>(m_entries[at]) == kind) return at;
    }
    return std::nullopt;
}

}  // namespace kiv_core::core::components
