#include "kiv-core/core/store/node.h"

#include "kiv-core/core/lists/list_state.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/ops/prop.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>

namespace kiv_core::core {

NodeKind kind_of(ops::Tag tag) {
    using ops::Tag;
    switch (tag) {
    case Tag::View: return NodeKind::View;
    case Tag::Text: return NodeKind::Text;
    case Tag::Image: return NodeKind::Image;
    case Tag::Scroll: return NodeKind::Scroll;
    case Tag::List: return NodeKind::List;
    case Tag::Cell: return NodeKind::Cell;
    case Tag::Input: return NodeKind::Input;
    case Tag::Stack: return NodeKind::Stack;
    case Tag::Screen: return NodeKind::Screen;
    case Tag::Modal: return NodeKind::Modal;
    case Tag::HeaderItem: return NodeKind::HeaderItem;
    case Tag::InputAccessory: return NodeKind::InputAccessory;
    case Tag::Canvas: return NodeKind::Canvas;
    case Tag::WebView: return NodeKind::WebView;
    case Tag::Video: return NodeKind::Video;
    case Tag::Native: return NodeKind::Native;
    case Tag::Overlay: return NodeKind::Overlay;
    case Tag::Shader:
    case Tag::ShaderEffect:
    case Tag::ShaderTransition:
    case Tag::ScreenEffect:
    case Tag::ScreenTransition: return NodeKind::Shader;
    }
    return NodeKind::View;
}

uint8_t view_class(NodeKind kind) {
    static constexpr uint8_t CLASSES[NODE_KIND_COUNT] = {0, 1, 0, 2,  3,  3,  0,  4, 5, 6,
                                                         7, 8, 9, 10, 11, 13, 12, 0, 0};
    return CLASSES[static_cast<uint8_t>(kind)];
}

std::string_view debug_name(NodeKind kind) {
    static constexpr std::string_view NAMES[NODE_KIND_COUNT] = {
        "View",    "Text",  "RawText", "Image",   "Scroll",     "List",           "Cell",
        "Input",   "Stack", "Screen",  "Modal",   "HeaderItem", "InputAccessory", "Canvas",
        "WebView", "Video", "Native",  "Overlay", "Shader"};
    return NAMES[static_cast<uint8_t>(kind)];
}

bool hosts_own_hierarchy(NodeKind kind) {
    switch (kind) {
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay: return true;
    default: return false;
    }
}

bool has_native_children(NodeKind kind) {
    switch (kind) {
    case NodeKind::View:
    case NodeKind::Scroll:
    case NodeKind::List:
    case NodeKind::Cell:
    case NodeKind::Stack:
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay:
    case NodeKind::Shader: return true;
    default: return false;
    }
}

bool keeps_layout_style(NodeKind kind) {
    switch (kind) {
    case NodeKind::Scroll:
    case NodeKind::List:
    case NodeKind::Cell:
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::Overlay: return true;
    default: return false;
    }
}

std::optional<uint32_t> ListState::row_of(Key cell) const {
    for (const auto& [key, row] : cells)
        if (key == cell) return row;
    return std::nullopt;
}

const std::shared_ptr<const style::ViewStyle>& default_view_style() {
    static const std::shared_ptr<const style::ViewStyle> style = std::make_shared<const style::ViewStyle>();
    return style;
}

Node::Node(uint32_t id_, NodeKind kind_, ops::Tag tag_)
    : id(id_), kind(kind_), tag(tag_), view_style(default_view_style()) {
    switch (kind) {
    case NodeKind::Image: rare_mut().image = std::make_unique<ImageState>(); break;
    case NodeKind::Scroll: rare_mut().scroll = std::make_unique<ScrollState>(); break;
    case NodeKind::List:
        rare_mut().scroll = std::make_unique<ScrollState>();
        rare_mut().list = std::make_unique<ListState>();
        break;
    case NodeKind::Input:
        rare_mut().input = std::make_unique<InputState>();
        // Inputs restyle on focus whatever their classes say.
        tracked_states = 0x4;
        break;
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay: {
        RootState& root = make_root_state();
        if (kind == NodeKind::Overlay) {
            root.overlay = std::make_unique<OverlayState>();
            // Until told otherwise an overlay opens below its anchor, centred on it.
            root.overlay->placement = 1;
            root.overlay->align = 1;
        }
        break;
    }
    case NodeKind::WebView: rare_mut().native = std::make_unique<mount::NativeProps>(); break;
    case NodeKind::Video:
        rare_mut().native = std::make_unique<mount::NativeProps>();
        rare_mut().native->video = true;
        break;
    case NodeKind::Native: rare_mut().component = std::make_unique<ComponentState>(); break;
    case NodeKind::Shader: extras_mut().shader = std::make_unique<ShaderNode>(); break;
    default: break;
    }
}

namespace {

using ops::EventKind;

constexpr EventKind DISABLED_EVENTS[] = {
    EventKind::Press,         EventKind::LongPress,     EventKind::PressDown, EventKind::PressUp,
    EventKind::FileDragEnter, EventKind::FileDragLeave, EventKind::FileDrop,  EventKind::ContextMenu};

}  // namespace

bool pressable(const mount::EventSet& events) {
    return events.has(EventKind::Press) || events.has(EventKind::LongPress) ||
           events.has(EventKind::PressDown) || events.has(EventKind::PressUp);
}

bool disabling_changes(const mount::EventSet& events) {
    return std::any_of(std::begin(DISABLED_EVENTS), std::end(DISABLED_EVENTS),
                       [&](EventKind kind) { return events.has(kind); });
}

mount::EventSet Node::mounted_events() const {
    mount::EventSet events = listeners;
    if (!pan_enabled) {
        events.set(EventKind::PanStart, false);
        events.set(EventKind::PanEnd, false);
    }
    if (extras().watchers != 0) events.set(EventKind::Touch, true);
    if (disabled())
        for (EventKind kind : DISABLED_EVENTS) events.set(kind, false);
    if (extras().watchers & 2) {
        events.set(EventKind::MouseEnter, true);
        events.set(EventKind::MouseLeave, true);
    }
    return events;
}

std::shared_ptr<const mount::ViewProps> Node::mounted_props() const {
    auto props = std::make_shared<mount::ViewProps>(view_props ? *view_props : mount::ViewProps{});
    // The overlay settings come from the overlay record alone, whatever the node's own props say.
    props->overlay_mode.reset();
    props->overlay_hint.reset();
    if (root_state() && root_state()->overlay) {
        const OverlayState& overlay = *root_state()->overlay;
        props->overlay_mode = overlay.mode;
        if (overlay.hint) props->overlay_hint = std::make_pair(overlay.hint->seconds, overlay.hint->nanos);
    }
    if (!view_props || props->pointer_events == 0) props->pointer_events = class_pointer_events;
    if (disabled()) props->accessibility.state.disabled = true;
    if (spare || hidden_in_text || left_behind) props->hidden = true;
    if (kind == NodeKind::List && is_list_in_parent_viewport()) props->list_horizontal = list()->horizontal;
    return props;
}

std::shared_ptr<const style::ViewStyle> Node::mounted_view_style() const {
    const auto& drawing = extras().drawing;
    bool canvas_background = kind == NodeKind::Canvas && drawing && drawing->paints_background();
    const effects::BackdropMaterial backdrop_material = extras().backdrop_material;
    const std::optional<effects::MacOsBackdrop>& backdrop = extras().backdrop;
    bool same_surface = view_style->backdrop == backdrop &&
                        view_style->backdrop_flag == static_cast<uint8_t>(backdrop_material);
    // Most nodes mount their style as it is: share it instead of copying.
    bool hidden = spare || hidden_in_text;
    bool parent_viewport = is_list_in_parent_viewport();
    const std::optional<uint8_t>& corner_mask = extras().corner_mask;
    if (same_surface && !hidden && !parent_viewport && !corner_mask && !canvas_background &&
        !view_style->transform.has_fractions())
        return view_style;
    auto style = std::make_shared<style::ViewStyle>(*view_style);
    style->backdrop = backdrop;
    style->backdrop_flag = static_cast<uint8_t>(backdrop_material);
    style->list_in_parent_viewport = parent_viewport;
    // Kept for reuse or inside a text block: the view stays in the tree but is not drawn.
    if (hidden) style->visibility = 1;
    if (corner_mask) {
        for (size_t corner = 0; corner < 4; ++corner)
            if (!(*corner_mask & (1u << corner))) style->corner_radii[corner] = 0.0f;
    }
    if (canvas_background) {
        style->background_color = style::Color::transparent();
        style->clear_background_images();
    }
    if (style->transform.has_fractions()) {
        float width = has_last_frame() ? last_frame[2] : 0.0f;
        float height = has_last_frame() ? last_frame[3] : 0.0f;
        for (uint8_t i = 0; i < style->transform.count; ++i) {
            transform::TransformOp& op = style->transform.ops[i];
            if (op.kind == transform::TransformKind::TranslateXFraction) {
                op = {op.value * width, transform::TransformKind::TranslateX};
            } else if (op.kind == transform::TransformKind::TranslateYFraction) {
                op = {op.value * height, transform::TransformKind::TranslateY};
            }
        }
    }
    return style;
}

// A list of 10,000 rows holds some 100,000 nodes: what few nodes set lives in `NodeExtras`, what
// text nodes show in `ShownText`, so that the node itself stays small.
static_assert(sizeof(Node) <= 240, "a node grew: keep rarely set fields in NodeExtras");

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KIV_STORE_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_STORE_NODE_POOL 0
#endif
#endif
#ifndef KIV_STORE_NODE_POOL
#define KIV_STORE_NODE_POOL 1
#endif
constexpr bool store_node_pooled = KIV_STORE_NODE_POOL;
#undef KIV_STORE_NODE_POOL

// Slots of exactly a record's size (a node's, or its rare records'), carved from blocks that grow
// with the number of records made; a freed slot is reused first. The blocks are the process's for
// its whole run (nodes of every core share them), so a node destroyed late in the program's exit
// still has its slot. Builds with an address sanitizer give each record its own allocation, which
// the sanitizer watches.
template <size_t Size, size_t Align>
class StorePool {
public:
    void* take() {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_free) {
            FreeSlot* slot = m_free;
            m_free = slot->next;
            return slot;
        }
        if (m_next == m_end) {
            // Blocks double from 64 slots up to 4096, so a small program keeps little room unused.
            const size_t slots = m_block_slots;
            m_block_slots = std::min<size_t>(m_block_slots * 2, 4096);
            m_next = static_cast<std::byte*>(::operator new(slots * SLOT));
            m_end = m_next + slots * SLOT;
        }
        void* slot = m_next;
        m_next += SLOT;
        return slot;
    }
    void give_back(void* slot) noexcept {
        std::lock_guard<std::mutex> hold(m_lock);
        m_free = new (slot) FreeSlot{m_free};
    }

    static constexpr size_t SLOT = Size;

private:
    struct FreeSlot {
        FreeSlot* next;
    };
    static_assert(SLOT % Align == 0 && Align <= alignof(std::max_align_t) && SLOT >= sizeof(FreeSlot));

    std::mutex m_lock;
    FreeSlot* m_free = nullptr;
    std::byte* m_next = nullptr;
    std::byte* m_end = nullptr;
    size_t m_block_slots = 64;
};

// Never destroyed: nodes may outlive every other static record.
template <class Pool>
Pool& lasting_pool() {
    static Pool* pool = new Pool;
    return *pool;
}

// A record of type T from its pool, or from the general allocator where records are not pooled.
template <class T>
void* pooled_new(std::size_t size) {
    using Pool = StorePool<sizeof(T), alignof(T)>;
    if (!store_node_pooled || size != Pool::SLOT) return ::operator new(size);
    return lasting_pool<Pool>().take();
}

template <class T>
void pooled_delete(void* record, std::size_t size) noexcept {
    using Pool = StorePool<sizeof(T), alignof(T)>;
    if (!record) return;
    if (!store_node_pooled || size != Pool::SLOT) {
        ::operator delete(record);
        return;
    }
    lasting_pool<Pool>().give_back(record);
}

}  // namespace

void* Node::operator new(std::size_t size) { return pooled_new<Node>(size); }
void Node::operator delete(void* node, std::size_t size) noexcept { pooled_delete<Node>(node, size); }

// Every node with a view has its rare records: a long list frees tens of thousands of them at
// once, and as general allocations of their size each free there would set the allocator merging
// its whole cache of small free blocks again.
void* Node::Rare::operator new(std::size_t size) { return pooled_new<Rare>(size); }
void Node::Rare::operator delete(void* rare, std::size_t size) noexcept { pooled_delete<Rare>(rare, size); }

void* ShownText::operator new(std::size_t size) { return pooled_new<ShownText>(size); }
void ShownText::operator delete(void* shown, std::size_t size) noexcept { pooled_delete<ShownText>(shown, size); }

const element::SharedString& NodeText::empty_text() {
    static const element::SharedString text;
    return text;
}

const NodeExtras& NodeExtras::none() {
    static const NodeExtras record;
    return record;
}

const ShownText& ShownText::none() {
    static const ShownText record;
    return record;
}

Node::Rare& Node::rare_mut() {
    if (!m_rare) m_rare = std::make_unique<Rare>();
    return *m_rare;
}

RootState& Node::make_root_state() {
    rare_mut().root_state = std::make_unique<RootState>();
    return *m_rare->root_state;
}

void Node::drop_root_state() {
    if (m_rare) m_rare->root_state.reset();
}

NodeExtras& Node::extras_mut() {
    Rare& rare = rare_mut();
    if (!rare.extras) rare.extras = std::make_unique<NodeExtras>();
    return *rare.extras;
}

ShownText& Node::shown_mut() {
    Rare& rare = rare_mut();
    if (!rare.shown) rare.shown = std::make_unique<ShownText>();
    return *rare.shown;
}

void Node::forget_sent_text() {
    if (!m_rare || !m_rare->shown) return;
    m_rare->shown->sent_box.reset();
    m_rare->shown->sent_text.reset();
}

const Boxed<style::Logical>& Node::logical() const {
    static const Boxed<style::Logical> none;
    return m_rare ? m_rare->logical : none;
}

void Node::set_logical(const style::Logical& logical) { rare_mut().logical = logical; }

const Boxed<std::array<kiv_layout::Length, 4>>& Node::sticky_insets() const {
    static const Boxed<std::array<kiv_layout::Length, 4>> none;
    return m_rare ? m_rare->sticky_insets : none;
}

void Node::set_sticky_insets(const std::optional<std::array<kiv_layout::Length, 4>>& insets) {
    if (insets)
        rare_mut().sticky_insets = *insets;
    else if (m_rare)
        m_rare->sticky_insets.reset();
}

const OptionalFrameParams& Node::frame_params() const {
    static const OptionalFrameParams none;
    return m_rare ? m_rare->frame_params : none;
}

bool ComponentState::is_bound(std::string_view prop) const {
    return std::any_of(bound.begin(), bound.end(),
                       [&](const element::SharedString& name) { return name == prop; });
}

void ComponentState::pack_numbers() {
    auto buffer = std::make_shared<std::vector<uint8_t>>();
    buffer->reserve(number_values.size() * 10);
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) buffer->push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    for (const auto& [index, value] : number_values) {
        put(index, 2);
        put(value.id, 4);
        put(value.generation, 4);
    }
    numbers.clear();
    if (!buffer->empty()) numbers.push_back(std::move(buffer));
}

void ListState::set_count(uint32_t rows) {
    model->set_count(rows);
    if (count == rows) return;
    count = rows;
    dirty = true;
}

void ListState::set_estimated(float extent) {
    model->set_estimated(extent);
    if (!(extent > 0.0f)) extent = 50.0f;
    if (estimated == extent) return;
    estimated = extent;
    dirty = true;
}

void ListState::set_columns(uint32_t n) {
    model->set_columns(n);
    n = std::max<uint32_t>(n, 1);
    if (columns == n) return;
    columns = n;
    dirty = true;
}

void ListState::splice(uint32_t at, uint32_t removed, uint32_t inserted) {
    model->loads_at_start = loads_at_start;
    model->splice(at, removed, inserted);
    at = std::min(at, count);
    removed = std::min(removed, count - at);
    count = count - removed + inserted;
    dirty = true;
}

void ListState::set_follow_end(bool present, float threshold) {
    model->set_follow_end(present ? std::optional<float>(threshold) : std::nullopt);
    if (follow_end == present && follow_threshold == threshold) return;
    follow_end = present;
    follow_threshold = threshold;
    dirty = true;
}

void ListState::set_sticky(std::vector<uint32_t> rows) {
    model->set_sticky(rows);
    if (sticky_rows == rows) return;
    sticky_rows = std::move(rows);
    dirty = true;
}

void ListState::set_content(const ops::ListContentStyle& style) {
    model->set_content({style.top, style.right, style.bottom, style.left, style.row_gap, style.column_gap});
    if (content == style) return;
    content = style;
    dirty = true;
}

void ListState::set_mirrored(bool on) {
    model->set_mirrored(on);
    if (mirrored == on) return;
    mirrored = on;
    dirty = true;
}

void ListState::set_horizontal(bool on) {
    model->set_horizontal(on);
    if (horizontal == on) return;
    horizontal = on;
    measured_anchor = NAN;
    dirty = true;
}

void ListState::add_slot_cell(uint32_t kind, uint32_t value, Key cell) {
    // The list's slots are the one table of its cells: a cell leaving its slot is taken out of it
    // where it leaves (`Core::unlink`, a new slot property).
    if (kind <= 3) model->add_slot_cell(list::CellKind(kind), value, cell);
    dirty = true;
}

void ListState::rendered(Key cell, uint32_t row) {
    model->rendered(cell, row);
    for (auto& entry : cells)
        if (entry.first == cell) {
            entry.second = row;
            return;
        }
    cells.emplace_back(cell, row);
}

namespace {

// Clamps that keep a video's settings playable.
float clamp_volume(float v) { return std::isnan(v) ? 1.0f : std::clamp(v, 0.0f, 1.0f); }
float clamp_rate(float v) { return std::isnan(v) ? 1.0f : std::max(v, 0.0f); }
float clamp_interval(float v) { return std::isnan(v) ? 250.0f : std::max(v, 16.0f); }

void apply_web(mount::WebViewProps& web, const ops::NativeProp& setting) {
    namespace np = ops::native_prop;
    using Kind = mount::PageSource::Kind;
    if (auto* src = setting.get_if<np::Src>()) {
        if (src->value) {
            web.last_url = src->value;
            if (web.source.kind != Kind::Html) web.source = {Kind::Url, *src->value, std::nullopt};
        } else {
            web.last_url.reset();
            if (web.source.kind == Kind::Url) web.source = {};
        }
    } else if (auto* html = setting.get_if<np::Html>()) {
        if (html->value) {
            web.source = {Kind::Html, *html->value, web.base_url};
        } else if (web.source.kind == Kind::Html) {
            web.source = web.last_url ? mount::PageSource{Kind::Url, *web.last_url, std::nullopt}
                                      : mount::PageSource{};
        }
    } else if (auto* base = setting.get_if<np::BaseUrl>()) {
        web.base_url = base->value;
        if (web.source.kind == Kind::Html) web.source.base = base->value;
    } else if (auto* page = setting.get_if<np::Page>()) {
        const ops::PageValue& v = page->value;
        if (v.kind == 1)
            web.source = {Kind::Url, v.first, std::nullopt};
        else if (v.kind == 2)
            web.source = {Kind::Html, v.first, v.second};
        else
            web.source = {};
    } else if (auto* script = setting.get_if<np::InjectedJavaScript>()) {
        web.injected_script = script->value;
    } else if (auto* early = setting.get_if<np::InjectedJavaScriptBeforeContentLoaded>()) {
        web.injected_script_before_load = early->value;
    } else if (auto* agent = setting.get_if<np::UserAgent>()) {
        web.user_agent = agent->value;
    } else if (auto* scrollable = setting.get_if<np::Scrollable>()) {
        web.scrollable = scrollable->value;
    } else if (auto* js = setting.get_if<np::JavaScriptEnabled>()) {
        web.script_enabled = js->value;
    } else if (auto* gestures = setting.get_if<np::AllowsBackForwardNavigationGestures>()) {
        web.back_forward_gestures = gestures->value;
    } else if (auto* incognito = setting.get_if<np::Incognito>()) {
        web.incognito = incognito->value;
    } else if (auto* schemes = setting.get_if<np::UrlSchemes>()) {
        web.url_schemes = schemes->value;
    }
}

void apply_video(mount::VideoProps& video, const ops::NativeProp& setting) {
    namespace np = ops::native_prop;
    if (auto* src = setting.get_if<np::Src>()) {
        video.source = src->value;
    } else if (auto* page = setting.get_if<np::Page>()) {
        // A page-style source given as a URL plays that URL.
        if (page->value.kind == 1)
            video.source = page->value.first;
        else
            video.source.reset();
    } else if (auto* paused = setting.get_if<np::Paused>()) {
        video.paused = paused->value;
    } else if (auto* muted = setting.get_if<np::Muted>()) {
        video.muted = muted->value;
    } else if (auto* volume = setting.get_if<np::Volume>()) {
        video.volume = clamp_volume(volume->value);
    } else if (auto* rate = setting.get_if<np::Rate>()) {
        video.rate = clamp_rate(rate->value);
    } else if (auto* repeat = setting.get_if<np::Repeat>()) {
        video.repeat = repeat->value;
    } else if (auto* controls = setting.get_if<np::Controls>()) {
        video.controls = controls->value;
    } else if (auto* interval = setting.get_if<np::ProgressUpdateInterval>()) {
        video.progress_interval_ms = clamp_interval(interval->value);
    } else if (auto* session = setting.get_if<np::AudioSession>()) {
        video.audio_session = static_cast<uint8_t>(session->value);
    }
}

}  // namespace

void apply_native(mount::NativeProps& record, const ops::NativeProp& setting) {
    if (record.video)
        apply_video(record.player, setting);
    else
        apply_web(record.web, setting);
}

}  // namespace kiv_core::core
