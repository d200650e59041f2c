#include "kiv-js/host/payload.h"

#include "kiv-js/host/hold_off.h"
#include "kiv-js/host/key_atoms.h"

#include "kiv-core/platform/content_type.h"
#include "kiv-core/time/time.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/sandbox/sandbox.h"
#include "kiv-js/sandbox/stack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

// Containers made whole from their parts (our addition to the engine, see deps/quickjs): both take
// the values over, also when they fail.
extern "C" {
JSValue JS_NewArrayFrom(JSContext* ctx, uint32_t count, JSValue* values);
JSValue JS_NewObjectFromProps(JSContext* ctx, uint32_t count, const JSAtom* atoms, JSValue* values);
}

namespace kiv_js::host {

namespace {

namespace js = web::js;
namespace payload = kiv_core::ops::payload;
using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;

// An object under construction: each `set` defines one property in order, the first failure sticks.
struct Building {
    JSContext* ctx;
    V object;
    bool failed = false;

    explicit Building(JSContext* c) : ctx(c), object(V::take(c, JS_NewObject(c))) { failed = object.is_exception(); }

    Building& set(std::string_view name, Result<V> value) {
        if (failed) return *this;
        if (!value || !js::define_property(ctx, object.get(), name, std::move(*value), true)) failed = true;
        return *this;
    }
    Building& set(std::string_view name, V value) { return set(name, Result<V>(std::move(value))); }
    Result<V> done() {
        if (failed) return js::thrown();
        return std::move(object);
    }
};

Result<V> string_value(JSContext* ctx, std::string_view text) { return js::string(ctx, text); }
V bool_value(JSContext* ctx, bool value) { return V::take(ctx, JS_NewBool(ctx, value)); }

template <class Items, class Make>
Result<V> array_of(JSContext* ctx, const Items& items, Make&& make) {
    V array = V::take(ctx, JS_NewArray(ctx));
    if (array.is_exception()) return js::thrown();
    uint32_t index = 0;
    for (const auto& item : items) {
        Result<V> value = make(item);
        if (!value) return js::thrown();
        if (JS_DefinePropertyValueUint32(ctx, array.get(), index++, value->release(), JS_PROP_C_W_E) < 0) {
            return js::thrown();
        }
    }
    return array;
}

Result<V> page_point(JSContext* ctx, const kiv_core::ops::PagePoint& point) {
    return point_object(ctx, point.x.value, point.y.value);
}

// Position, page position and modifiers, the head of every pointer event object.
Building pointer_head(JSContext* ctx, const kiv_core::ops::PagePoint& position, const kiv_core::ops::PagePoint& page,
                      const kiv_core::ops::Modifiers& modifiers) {
    Building out(ctx);
    out.set("position", page_point(ctx, position))
        .set("pagePosition", page_point(ctx, page))
        .set("modifiers", modifiers_object(ctx, modifiers));
    return out;
}

Result<V> click_object(JSContext* ctx, const kiv_core::ops::PressEvent& press) {
    Building out = pointer_head(ctx, press.position, press.page_position, press.modifiers);
    out.set("clickCount", number_value(ctx, press.click_count));
    return out.done();
}

Result<V> optional_name(JSContext* ctx, std::optional<std::string_view> name) {
    if (!name) return V::take(ctx, JS_NULL);
    return string_value(ctx, *name);
}

Result<V> pan_object(JSContext* ctx, const kiv_core::ops::PanReport& pan, bool cancelled) {
    Building out(ctx);
    out.set("cancelled", bool_value(ctx, cancelled))
        .set("translation", page_point(ctx, pan.translation))
        .set("velocity", page_point(ctx, pan.velocity));
    if (pan.value_x || pan.value_y) {
        Building value(ctx);
        if (pan.value_x) value.set("x", number_value(ctx, *pan.value_x));
        if (pan.value_y) value.set("y", number_value(ctx, *pan.value_y));
        out.set("value", value.done());
    }
    return out.done();
}

Result<V> touch_object(JSContext* ctx, const kiv_core::ops::TouchEvent& touch) {
    Building out(ctx);
    out.set("phase", string_value(ctx, kiv_core::ops::touch_phase_name(touch.phase)))
        .set("timestamp", number_value(ctx, touch.timestamp))
        .set("points", array_of(ctx, touch.touches, [&](const kiv_core::ops::TouchPoint& point) {
            Building p(ctx);
            p.set("identifier", number_value(ctx, point.identifier))
                .set("target", number_value(ctx, point.target))
                .set("path", array_of(ctx, point.path, [&](uint32_t id) -> Result<V> { return number_value(ctx, id); }))
                .set("pageX", number_value(ctx, point.pageX))
                .set("pageY", number_value(ctx, point.pageY))
                .set("locationX", number_value(ctx, point.locationX))
                .set("locationY", number_value(ctx, point.locationY))
                .set("changed", bool_value(ctx, point.changed))
                .set("timestamp", number_value(ctx, touch.timestamp));
            return p.done();
        }));
    return out.done();
}

Result<V> file_lists(JSContext* ctx, Building& out, const std::vector<std::string>& paths) {
    out.set("uris", array_of(ctx, paths, [&](const std::string& path) { return string_value(ctx, path); }))
        .set("mimeTypes", array_of(ctx, paths, [&](const std::string& path) -> Result<V> {
                 auto type = kiv_core::platform::file_mime_type(path);
                 return string_value(ctx, type ? *type : std::string_view("application/octet-stream"));
             }));
    return V();
}

// A pasted file as the script's `File`: its bytes, its name and type, modified now.
Result<V> pasted_file(JSContext* ctx, const kiv_core::ops::PastedFile& file) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    auto constructor = js::get(ctx, global.get(), "File");
    if (!constructor) return js::thrown();
    if (!JS_IsConstructor(ctx, constructor->get())) {
        return tl::unexpected(js::type_error(ctx, "a pasted file needs the File class, which this context lacks"));
    }
    auto buffer = js::array_buffer(ctx, file.bytes);
    if (!buffer) return js::thrown();
    auto parts = js::new_array(ctx, [&] {
        std::vector<V> items;
        items.push_back(std::move(*buffer));
        return items;
    }());
    if (!parts) return js::thrown();
    auto name = string_value(ctx, file.name);
    if (!name) return js::thrown();
    Building options(ctx);
    const double now_ms = std::floor(kiv_core::time::unix_ms());
    options.set("type", string_value(ctx, file.mime_type)).set("lastModified", number_value(ctx, now_ms));
    auto options_value = options.done();
    if (!options_value) return js::thrown();
    const JSValueConst args[] = {parts->get(), name->get(), options_value->get()};
    return js::construct(ctx, constructor->get(), args);
}

}  // namespace

V number_value(JSContext* ctx, double number) {
    if (number >= -2147483648.0 && number <= 2147483647.0 && number == std::trunc(number) &&
        !(number == 0 && std::signbit(number))) {
        return V::take(ctx, JS_NewInt32(ctx, static_cast<int32_t>(number)));
    }
    return V::take(ctx, JS_NewFloat64(ctx, number));
}

Result<V> point_object(JSContext* ctx, double x, double y) {
    Building out(ctx);
    out.set("x", V::take(ctx, JS_NewFloat64(ctx, x))).set("y", V::take(ctx, JS_NewFloat64(ctx, y)));
    return out.done();
}

Result<V> size_object(JSContext* ctx, double width, double height) {
    Building out(ctx);
    out.set("width", V::take(ctx, JS_NewFloat64(ctx, width))).set("height", V::take(ctx, JS_NewFloat64(ctx, height)));
    return out.done();
}

Result<V> bounds_object(JSContext* ctx, const kiv_core::ops::PageBounds& bounds) {
    Building out(ctx);
    out.set("origin", point_object(ctx, bounds.origin.x.value, bounds.origin.y.value))
        .set("size", size_object(ctx, bounds.size.width.value, bounds.size.height.value));
    return out.done();
}

Result<V> modifiers_object(JSContext* ctx, const kiv_core::ops::Modifiers& modifiers) {
    Building out(ctx);
    out.set("control", bool_value(ctx, modifiers.control))
        .set("alt", bool_value(ctx, modifiers.alt))
        .set("shift", bool_value(ctx, modifiers.shift))
        .set("platform", bool_value(ctx, modifiers.platform));
    return out.done();
}

Result<V> payload_value(JSContext* ctx, const kiv_core::ops::PayloadValue& value) {
    using Kind = kiv_core::ops::PayloadValue::Kind;
    switch (value.kind()) {
    case Kind::Number: return number_value(ctx, *value.as_number());
    case Kind::Bool: return bool_value(ctx, *value.as_bool());
    case Kind::Text: return string_value(ctx, *value.as_text());
    case Kind::Null: return V::take(ctx, JS_NULL);
    case Kind::Point: {
        const auto point = *value.as_exact_point();
        return point_object(ctx, point.x, point.y);
    }
    case Kind::Size: {
        const auto size = *value.as_size();
        return size_object(ctx, size.width.value, size.height.value);
    }
    case Kind::Bounds: return bounds_object(ctx, *value.as_bounds());
    }
    return V::take(ctx, JS_NULL);
}

namespace {

// Values written before the table below is set up: a small payload never pays for it.
constexpr size_t WRITER_WARM_UP = 16;

// Short strings a writer meets often (type names, short texts), each made once per written value
// and shared from then on (strings are immutable, so sharing one cannot be seen): a table indexed
// by the text's hash, whose slot holds the last string that hashed there.
class ShortStrings {
public:
    explicit ShortStrings(JSContext* ctx) : m_ctx(ctx) {}
    ShortStrings(const ShortStrings&) = delete;
    ShortStrings& operator=(const ShortStrings&) = delete;
    ~ShortStrings() {
        if (!m_slots) return;
        for (size_t i = 0; i < SLOTS; ++i) JS_FreeValue(m_ctx, m_slots[i].value);
    }

    // A new reference to the string of `text` (the exception marker when it cannot be made).
    JSValue get(std::string_view text) {
        if (text.size() > MAX_KEPT || ++m_uses <= WRITER_WARM_UP) return JS_NewStringLen(m_ctx, text.data(), text.size());
        if (!m_slots) m_slots = std::make_unique<Slot[]>(SLOTS);
        const ShortText words = ShortText::of(text);
        Slot& slot = m_slots[words.slot(SLOTS)];
        if (JS_IsString(slot.value) && slot.text == words) return JS_DupValue(m_ctx, slot.value);
        JSValue made = JS_NewStringLen(m_ctx, text.data(), text.size());
        if (JS_IsException(made)) return made;
        JS_FreeValue(m_ctx, slot.value);
        slot.value = JS_DupValue(m_ctx, made);
        slot.text = words;
        return made;
    }

private:
    static constexpr size_t SLOTS = 128;
    // Kept texts are compared by their words alone.
    static constexpr size_t MAX_KEPT = 15;
    static_assert(MAX_KEPT <= ShortText::kWhole);
    struct Slot {
        JSValue value = JS_UNDEFINED;
        ShortText text;
    };
    JSContext* m_ctx;
    size_t m_uses = 0;
    std::unique_ptr<Slot[]> m_slots;
};

// Containers a writer makes before it holds the collector off: a small value never touches the
// runtime's collection threshold.
constexpr size_t WRITER_HOLD_OFF_AFTER = 4096;

// Members a writer lets wait between checks that they still fit the heap's room.
constexpr size_t WRITER_ROOM_CHECK_EVERY = 1024;

// The script values of a writer's parts. A container is made when it closes, whole: its members
// wait on one stack of values (and, for objects, one of keys) until then, so an array is allocated
// once at its length and an object of keys met before takes the shape the earlier ones left, rather
// than either growing member by member. The first failure sticks, with the engine's exception
// pending, and every later part is dropped.
class ScriptValueWriter final : public kiv_core::element::js::ValueWriter {
public:
    explicit ScriptValueWriter(JSContext* ctx) : m_ctx(ctx), m_keys(ctx), m_strings(ctx), m_hold_off(ctx, WRITER_HOLD_OFF_AFTER) {
        modules::ModuleTable* table = modules::table_of(ctx);
        m_heap = table ? table->heap() : nullptr;
    }
    ScriptValueWriter(const ScriptValueWriter&) = delete;
    ScriptValueWriter& operator=(const ScriptValueWriter&) = delete;
    ~ScriptValueWriter() override {
        drop_key();
        drop_from(0, 0);
        for (const Open& open : m_open)
            if (open.key != JS_ATOM_NULL) JS_FreeAtom(m_ctx, open.key);
    }

    void begin_object() override { open(false); }
    void key(std::string_view name) override {
        if (m_failed) return;
        drop_key();
        m_key = m_keys.get(name, m_key_owned);
        if (m_key == JS_ATOM_NULL) fail();
    }
    void begin_array() override { open(true); }
    void end() override {
        if (m_open.empty()) return;
        const Open top = m_open.back();
        m_open.pop_back();
        drop_key();
        m_key = top.key;
        m_key_owned = top.key != JS_ATOM_NULL;
        if (m_failed) {
            drop_key();
            return;
        }
        const size_t count = m_values.size() - top.values;
        JSValue made = JS_EXCEPTION;
        if (count > UINT32_MAX) {
            JS_ThrowRangeError(m_ctx, "a written value has too many members");
            drop_from(top.values, top.keys);
        } else if (top.array) {
            made = JS_NewArrayFrom(m_ctx, static_cast<uint32_t>(count), m_values.data() + top.values);
        } else {
            made = JS_NewObjectFromProps(m_ctx, static_cast<uint32_t>(count), m_atoms.data() + top.keys,
                                         m_values.data() + top.values);
        }
        // The members were taken over (or freed) by the engine; the keys are ours to free.
        m_values.resize(top.values);
        for (size_t i = top.keys; i < m_atoms.size(); ++i) JS_FreeAtom(m_ctx, m_atoms[i]);
        m_atoms.resize(top.keys);
        put(made);
    }
    void string(std::string_view text) override {
        if (!m_failed) put(m_strings.get(text));
    }
    void integer(int64_t value) override { number(static_cast<double>(value)); }
    void unsigned_integer(uint64_t value) override { number(static_cast<double>(value)); }
    void number(double value) override {
        if (!m_failed) put(number_value(m_ctx, value).release());
    }
    void boolean(bool value) override {
        if (!m_failed) put(JS_NewBool(m_ctx, value));
    }
    void null() override {
        if (!m_failed) put(JS_NULL);
    }
    // A JSON document from the engine's side (a service's answer, a host message) may nest as deep
    // as its sender liked: past a few levels, each level asks for stack room first.
    void json(const kiv_core::element::Json& value) override { json_at(value, 0); }

    Result<V> finish() {
        // A source that left containers open gets them as far as it wrote them.
        while (!m_open.empty()) end();
        if (m_failed) return js::thrown();
        return std::move(m_out);
    }

private:
    // An open container: where its members begin on the stacks.
    struct Open {
        size_t values;
        size_t keys;
        bool array;
        // The key it goes under in its parent (an object, else none), held while its own members
        // are written.
        JSAtom key;
    };

    void json_at(const kiv_core::element::Json& value, size_t depth) {
        using T = kiv_core::element::Json::value_t;
        if (m_failed) return;
        switch (value.type()) {
        case T::null:
        case T::discarded:
        case T::binary: null(); return;
        case T::boolean: boolean(value.get<bool>()); return;
        case T::number_integer:
        case T::number_unsigned:
        case T::number_float: number(value.get<double>()); return;
        case T::string: string(value.get_ref<const std::string&>()); return;
        case T::array:
            if (!sandbox::stack_room_at(m_ctx, depth)) {
                m_failed = true;
                return;
            }
            begin_array();
            for (const auto& item : value) {
                if (m_failed) return;
                json_at(item, depth + 1);
            }
            end();
            return;
        case T::object:
            if (!sandbox::stack_room_at(m_ctx, depth)) {
                m_failed = true;
                return;
            }
            begin_object();
            for (const auto& [name, item] : value.items()) {
                key(name);
                if (m_failed) return;
                json_at(item, depth + 1);
            }
            end();
            return;
        }
        null();
    }

    void drop_key() {
        if (m_key_owned && m_key != JS_ATOM_NULL) JS_FreeAtom(m_ctx, m_key);
        m_key = JS_ATOM_NULL;
        m_key_owned = false;
    }

    // The pending key as a reference of ours, leaving none pending.
    JSAtom take_key() {
        const JSAtom key = m_key_owned ? m_key : JS_DupAtom(m_ctx, m_key);
        m_key = JS_ATOM_NULL;
        m_key_owned = false;
        return key;
    }

    // Frees the waiting members from the given stack heights on.
    void drop_from(size_t values, size_t keys) {
        for (size_t i = values; i < m_values.size(); ++i) JS_FreeValue(m_ctx, m_values[i]);
        m_values.resize(std::min(values, m_values.size()));
        for (size_t i = keys; i < m_atoms.size(); ++i) JS_FreeAtom(m_ctx, m_atoms[i]);
        m_atoms.resize(std::min(keys, m_atoms.size()));
    }

    // The first failure: every waiting member is freed, and later parts are dropped.
    void fail() {
        m_failed = true;
        drop_key();
        drop_from(0, 0);
    }

    // Puts a value into the open container (or makes it the outermost value), taking it over.
    void put(JSValue value) {
        if (m_failed) {
            JS_FreeValue(m_ctx, value);
            return;
        }
        if (JS_IsException(value)) {
            fail();
            return;
        }
        if (m_open.empty()) {
            m_out = V::take(m_ctx, value);
            return;
        }
        if (!m_open.back().array) {
            if (m_key == JS_ATOM_NULL) {
                // A member written without its key: the value is malformed, not a member named null.
                JS_FreeValue(m_ctx, value);
                fail();
                return;
            }
        }
        if ((m_values.size() % WRITER_ROOM_CHECK_EVERY) == 0 && !room_for_waiting()) {
            JS_FreeValue(m_ctx, value);
            JS_ThrowOutOfMemory(m_ctx);
            fail();
            return;
        }
        try {
            if (!m_open.back().array) {
                m_atoms.push_back(m_key);
                m_key = JS_ATOM_NULL;
                // The stack's reference is its own: a borrowed key is taken only once it is held.
                if (!std::exchange(m_key_owned, false)) m_atoms.back() = JS_DupAtom(m_ctx, m_atoms.back());
            }
            m_values.push_back(value);
        } catch (const std::bad_alloc&) {
            JS_FreeValue(m_ctx, value);
            JS_ThrowOutOfMemory(m_ctx);
            fail();
        }
    }

    // Whether the waiting members still fit the heap's room: each becomes at least a value's worth
    // of its container when that closes, so past the room the write could only fail later, after
    // holding them all outside the heap's count.
    bool room_for_waiting() const {
        if (!m_heap || m_heap->limit() == 0) return true;
        const uint64_t used = m_heap->used(), limit = m_heap->limit();
        const uint64_t waiting = uint64_t(m_values.size()) * sizeof(JSValue) + uint64_t(m_atoms.size()) * sizeof(JSAtom);
        return used < limit && waiting <= limit - used;
    }

    void open(bool array) {
        if (m_failed) return;
        m_hold_off.made();
        if (!m_open.empty() && !m_open.back().array && m_key == JS_ATOM_NULL) {
            // A member written without its key, as in `put`.
            fail();
            return;
        }
        // The key the container goes under waits with it until it is made.
        const JSAtom key = m_key == JS_ATOM_NULL ? JS_ATOM_NULL : take_key();
        if (m_open.empty() && m_values.capacity() == 0) {
            // Room for a small value's members at once, so that an event's few do not grow the
            // stacks step by step.
            m_open.reserve(8);
            m_values.reserve(32);
            m_atoms.reserve(32);
        }
        m_open.push_back(Open{m_values.size(), m_atoms.size(), array, key});
    }

    JSContext* m_ctx;
    KeyAtoms m_keys;
    ShortStrings m_strings;
    CollectorHoldOff m_hold_off;
    std::vector<Open> m_open;
    // The members of the open containers, innermost last, and the keys of the open objects' own
    // (each a reference of ours: the key table may let its own go before the object is made).
    std::vector<JSValue> m_values;
    std::vector<JSAtom> m_atoms;
    JSAtom m_key = JS_ATOM_NULL;
    bool m_key_owned = false;
    bool m_failed = false;
    const sandbox::HeapAllocator* m_heap = nullptr;
    V m_out;
};

}  // namespace

Result<V> json_value(JSContext* ctx, const kiv_core::element::Json& json) {
    ScriptValueWriter writer(ctx);
    writer.json(json);
    return writer.finish();
}

Result<V> written_value(JSContext* ctx, const kiv_core::element::js::ValueSource& source) {
    ScriptValueWriter writer(ctx);
    source(writer);
    return writer.finish();
}

Result<V> video_load(JSContext* ctx, const kiv_core::ops::PayloadFields& fields) {
    Building out(ctx);
    Building size(ctx);
    for (const auto& field : fields) {
        const std::string_view key = field.name.view();
        if (key == "width" || key == "height")
            size.set(key, payload_value(ctx, field.value));
        else
            out.set(key, payload_value(ctx, field.value));
    }
    out.set("size", size.done());
    return out.done();
}

Result<V> payload_object(JSContext* ctx, const EventPayload& event) {
    return std::visit(
        [&](const auto& form) -> Result<V> {
            using F = std::decay_t<decltype(form)>;
            if constexpr (std::is_same_v<F, payload::Empty>) {
                return V();
            } else if constexpr (std::is_same_v<F, payload::Value>) {
                return payload_value(ctx, form.value);
            } else if constexpr (std::is_same_v<F, payload::Fields>) {
                Building out(ctx);
                for (const auto& field : form.fields) out.set(field.name.view(), payload_value(ctx, field.value));
                return out.done();
            } else if constexpr (std::is_same_v<F, payload::Bounds>) {
                return Building(ctx).set("bounds", bounds_object(ctx, form.bounds)).done();
            } else if constexpr (std::is_same_v<F, payload::Offset>) {
                return Building(ctx).set("offset", page_point(ctx, form.offset)).done();
            } else if constexpr (std::is_same_v<F, payload::Size>) {
                return Building(ctx).set("size", size_object(ctx, form.size.width.value, form.size.height.value)).done();
            } else if constexpr (std::is_same_v<F, payload::PixelSize>) {
                return Building(ctx).set("size", size_object(ctx, form.size.width.value, form.size.height.value)).done();
            } else if constexpr (std::is_same_v<F, payload::Text>) {
                return Building(ctx).set("text", string_value(ctx, form.text)).done();
            } else if constexpr (std::is_same_v<F, payload::Message>) {
                return Building(ctx).set("message", string_value(ctx, form.message)).done();
            } else if constexpr (std::is_same_v<F, payload::TextInput>) {
                return Building(ctx).set("text", string_value(ctx, form.text)).done();
            } else if constexpr (std::is_same_v<F, payload::Press>) {
                return click_object(ctx, form.event);
            } else if constexpr (std::is_same_v<F, payload::Mouse>) {
                Building out = pointer_head(ctx, form.event.position, form.event.page_position, form.event.modifiers);
                const auto name = [](std::optional<kiv_core::ops::MouseButton> b) -> std::optional<std::string_view> {
                    if (!b) return std::nullopt;
                    return kiv_core::ops::mouse_button_name(*b);
                };
                out.set("pressedButton", optional_name(ctx, name(form.event.pressed_button)))
                    .set("button", optional_name(ctx, name(form.event.button)));
                return out.done();
            } else if constexpr (std::is_same_v<F, payload::ContextMenu>) {
                Building out = pointer_head(ctx, form.event.position, form.event.page_position, form.event.modifiers);
                std::optional<std::string_view> type;
                if (form.event.pointer_type) type = kiv_core::ops::pointer_type_name(*form.event.pointer_type);
                out.set("pointerType", optional_name(ctx, type));
                return out.done();
            } else if constexpr (std::is_same_v<F, payload::Wheel>) {
                Building out(ctx);
                out.set("position", page_point(ctx, form.event.position))
                    .set("pagePosition", page_point(ctx, form.event.page_position))
                    .set("delta", page_point(ctx, form.event.delta))
                    .set("deltaMode", string_value(ctx, kiv_core::ops::delta_mode_name(form.event.delta_mode)))
                    .set("modifiers", modifiers_object(ctx, form.event.modifiers));
                return out.done();
            } else if constexpr (std::is_same_v<F, payload::Pan>) {
                return pan_object(ctx, form.pan, false);
            } else if constexpr (std::is_same_v<F, payload::PanCancel>) {
                return pan_object(ctx, form.pan, true);
            } else if constexpr (std::is_same_v<F, payload::Touch>) {
                return touch_object(ctx, form.event);
            } else if constexpr (std::is_same_v<F, payload::Paste>) {
                static const kiv_core::ops::PasteEvent empty_paste;
                const kiv_core::ops::PasteEvent& paste = form.event ? *form.event : empty_paste;
                Building out(ctx);
                out.set("text", string_value(ctx, paste.text))
                    .set("html", string_value(ctx, paste.html))
                    .set("files", array_of(ctx, paste.files, [&](const auto& file) { return pasted_file(ctx, file); }))
                    .set("uris", array_of(ctx, paste.uris, [&](const std::string& uri) { return string_value(ctx, uri); }));
                return out.done();
            } else if constexpr (std::is_same_v<F, payload::FileDrag>) {
                Building out(ctx);
                (void)file_lists(ctx, out, form.paths);
                return out.done();
            } else if constexpr (std::is_same_v<F, payload::FileDrop>) {
                Building out(ctx);
                (void)file_lists(ctx, out, form.paths);
                out.set("pagePosition", page_point(ctx, form.page_position));
                return out.done();
            } else if constexpr (std::is_same_v<F, payload::TextLayout>) {
                return Building(ctx)
                    .set("lines", array_of(ctx, form.lines, [&](const kiv_core::ops::TextLayoutLine& line) {
                        Building l(ctx);
                        l.set("text", string_value(ctx, line.text))
                            .set("bounds", bounds_object(ctx, line.bounds))
                            .set("ascender", number_value(ctx, line.ascender))
                            .set("descender", number_value(ctx, line.descender))
                            .set("capHeight", number_value(ctx, line.cap_height))
                            .set("xHeight", number_value(ctx, line.x_height));
                        return l.done();
                    }))
                    .done();
            } else if constexpr (std::is_same_v<F, payload::Native>) {
                Building out(ctx);
                out.set("name", string_value(ctx, form.name.view()));
                if (form.data)
                    out.set("data", json_value(ctx, *form.data));
                else
                    out.set("data", V::take(ctx, JS_NULL));
                return out.done();
            } else if constexpr (std::is_same_v<F, payload::Json>) {
                if (!form.value) return V::take(ctx, JS_NULL);
                return json_value(ctx, *form.value);
            } else if constexpr (std::is_same_v<F, payload::Id>) {
                return Building(ctx).set("id", number_value(ctx, form.id)).done();
            } else if constexpr (std::is_same_v<F, payload::Pick> || std::is_same_v<F, payload::FileRequest>) {
                // Answers of requests made through modules, which read them natively: a node
                // handler learns which request answered.
                return Building(ctx).set("id", number_value(ctx, form.request)).done();
            } else if constexpr (std::is_same_v<F, payload::Speech>) {
                return Building(ctx).set("id", number_value(ctx, form.session)).done();
            } else {
                // Window changes go to the window module, never to a node handler.
                return V();
            }
        },
        event.form());
}

Result<V> event_object(JSContext* ctx, EventKind kind, const EventPayload& event) {
    if (kind == EventKind::ChangeText) {
        const std::string* text = nullptr;
        if (const auto* t = event.get_if<payload::Text>()) text = &t->text;
        if (const auto* t = event.get_if<payload::TextInput>()) text = &t->text;
        if (text) return Building(ctx).set("value", string_value(ctx, *text)).done();
    }
    if (event.kind() == EventPayload::Kind::Empty &&
        (kind == EventKind::Press || kind == EventKind::LongPress || kind == EventKind::PressDown ||
         kind == EventKind::PressUp)) {
        kiv_core::ops::PressEvent click;
        click.click_count = 1;
        return click_object(ctx, click);
    }
    if (const auto* fields = event.get_if<payload::Fields>()) {
        if (kind == EventKind::Load) {
            for (const auto& field : fields->fields)
                if (field.name.view() == "duration") return video_load(ctx, fields->fields);
        }
        if (kind == EventKind::ContentSizeChange) {
            return Building(ctx).set("size", payload_object(ctx, event)).done();
        }
    }
    return payload_object(ctx, event);
}

}  // namespace kiv_js::host
