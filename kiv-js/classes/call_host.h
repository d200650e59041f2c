#pragma once
// The value host over live engine values: every native decoder, encoder, class member and module
// function reads and makes script values through a `CallHost`. A host is a stack record made for
// one native call (with its arguments, receiver and new.target) or for one decoding done by native
// code; it owns no references. A failure that is an engine exception leaves the exception pending
// and sets `thrown`: whoever made the host either finishes the call with it (`finish`) or discards
// it (`clear_pending`).

#include "kiv-js/classes/classes.h"
#include "kiv-js/host/key_atoms.h"

#include "kiv-core/element/bounded_reads.h"
#include "kiv-core/element/field_reader.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/module.h"
#include "kiv-core/element/value_writer.h"
#include "kiv-core/element/native_op.h"

#include <cstdint>
#include <functional>
#include <span>

namespace kiv_js::classes {

using kiv_core::element::js::JsClass;
using kiv_core::element::js::JsKind;
using kiv_core::element::js::JsPrimitive;
template <class T>
using HostResult = kiv_core::element::js::Result<T>;

// Entries one host may read in all.
inline constexpr uint64_t READ_BUDGET = 1'048'576;
// Entries a host that decodes the rows of data of a table or a chart may read in all: a million
// rows of a few fields each.
inline constexpr uint64_t ROW_DATA_READ_BUDGET = 16'777'216;
inline constexpr std::string_view EXCEPTION_TEXT = "a JS exception was thrown";

// What a native call yields: a value, or a failure for the script.
using NativeResult = tl::expected<JsRaw, kiv_core::element::Thrown>;
// The body of an asynchronous call op, or the failure that stops it before it is queued.
using CallBody = decltype(kiv_core::element::call::NativeOp::body);
using CallMaker = std::function<tl::expected<CallBody, kiv_core::element::Thrown>()>;

class CallHost final : public kiv_core::element::js::JsHost,
                       public kiv_core::element::js::WritesValues,
                       public kiv_core::element::js::ReadsFields,
                       public kiv_core::element::js::BoundsReads {
public:
    // A host for decoding outside a call, reading at most `budget` entries in all.
    explicit CallHost(JSContext* ctx, uint64_t budget = READ_BUDGET) : m_ctx(ctx), m_budget(budget), m_field_atoms(ctx) {}
    // A host for one native call.
    CallHost(JSContext* ctx, int argc, JSValueConst* argv, JSValueConst this_value, JSValueConst new_target)
        : m_args(argc >= 1 && argv ? std::span<JSValueConst>(argv, size_t(argc)) : std::span<JSValueConst>()),
          m_ctx(ctx),
          m_this(this_value),
          m_new_target(new_target),
          m_field_atoms(ctx) {}
    CallHost(const CallHost&) = delete;
    CallHost& operator=(const CallHost&) = delete;
    ~CallHost() override;

    JSContext* context() const { return m_ctx; }
    bool thrown() const { return m_thrown; }
    uint64_t entries() const { return m_entries; }
    // Discards the engine's pending exception when this host's failure left one, and clears the flag.
    void clear_pending() const;

    // 1-10
    JsKind kind(JsRaw value) const override;
    std::optional<bool> bool_(JsRaw value) const override;
    std::optional<double> number(JsRaw value) const override;
    std::optional<std::string> string(JsRaw value) const override;
    std::optional<std::vector<uint8_t>> bytes(JsRaw value) const override;
    HostResult<std::optional<size_t>> len(JsRaw value) const override;
    HostResult<JsRaw> index(JsRaw value, size_t position) const override;
    HostResult<JsRaw> field(JsRaw value, std::string_view name) const override;
    HostResult<std::vector<std::string>> keys(JsRaw value) const override;
    std::optional<double> date(JsRaw value) const override;
    // 11-16
    HostResult<std::optional<std::vector<JsPrimitive>>> primitives(JsRaw value) const override;
    HostResult<std::vector<std::pair<std::string, JsPrimitive>>> primitive_entries(JsRaw value) const override;
    std::optional<JsClass> class_(JsRaw value) const override;
    bool same_value(JsRaw a, JsRaw b) const override;
    std::optional<std::vector<uint8_t>> buffer(JsRaw value) const override;
    HostResult<std::optional<std::vector<JsRaw>>> iterate(JsRaw value) const override;
    // 17-20
    HostResult<JsRaw> invoke(JsRaw value, std::string_view method, std::span<const JsRaw> args) const override;
    HostResult<kiv_core::element::Json> to_json(JsRaw value) const override;
    std::string describe(JsRaw value) const override;
    HostResult<std::shared_ptr<const kiv_core::style::StylePatch>> style(JsRaw value) const override;
    // 21-26
    std::optional<uint32_t> node(JsRaw value) const override;
    JsRaw node_value(uint32_t node) const override;
    std::shared_ptr<ClassInstance> instance(JsRaw value) const override;
    std::shared_ptr<kiv_core::element::callback::CallbackHandle> callback(JsRaw value) const override;
    std::shared_ptr<kiv_core::element::callback::CallbackHandle> retain(JsRaw value) const override;
    void free(JsRaw value) const override;
    // 27-40
    JsRaw undefined() const override;
    JsRaw null() const override;
    JsRaw new_bool(bool value) const override;
    JsRaw new_number(double value) const override;
    HostResult<JsRaw> new_string(std::string_view text) const override;
    HostResult<JsRaw> new_bytes(std::span<const uint8_t> bytes) const override;
    HostResult<JsRaw> new_date(double ms) const override;
    HostResult<JsRaw> new_array(std::vector<JsRaw> values) const override;
    HostResult<JsRaw> new_object() const override;
    HostResult<void> set_field(JsRaw object, std::string_view name, JsRaw value) const override;
    HostResult<JsRaw> json(const kiv_core::element::Json& value) const override;
    HostResult<JsRaw> new_file(const kiv_core::image::ImageData& content, std::string_view media_type,
                               std::string_view file_name, std::optional<double> last_modified) const override;
    HostResult<JsRaw> new_function(kiv_core::element::js::NativeFunction callback) const override;
    HostResult<JsRaw> wrap(std::shared_ptr<ClassInstance> instance) const override;
    // 41-47
    JsRaw arg(size_t position) const override;
    JsRaw this_() const override;
    HostResult<JsRaw> construct(std::shared_ptr<ClassInstance> instance) const override;
    kiv_core::element::system::System system() const override;
    void start_task(kiv_core::element::js::NativeTask task) const override;
    std::optional<kiv_core::image::ImageData> image_blob(std::string_view url) const override;
    kiv_core::element::js::OnceClosure on_cleanup(kiv_core::element::js::OnceClosure closure) const override;
    void widen_read_budget(uint64_t entries) const override;
    // What the content reads of this call build, under the script heap's limit.
    kiv_core::element::js::ReadTally& read_tally() const override { return m_tally; }
    uint64_t heap_limit() const override;
    bool left_out_of_json(JsRaw value) const override;
    // Values written part by part, made straight into engine values.
    HostResult<JsRaw> write_value(const kiv_core::element::js::ValueSource& source) const override;
    // The fields of a plain object whose properties are plain data, read in one pass; any other
    // value is read field by field.
    HostResult<bool> fields(JsRaw value, std::span<const std::string_view> names, std::span<JsRaw> out) const override;
    bool same_data(JsRaw a, JsRaw b) const override;

    // --- the call path ---

    // Runs a member or module function by its call mode; `promise` tells whether an asynchronous
    // call answers with a promise. The result is a completion: a value or the exception marker.
    JSValue run(const kiv_core::element::module::Call& call, bool promise) const;
    JSValue run_sync(NativeFn function) const;
    // Turns a native result into a script return or throw.
    JSValue finish(NativeResult result) const;
    // Queues an asynchronous call made by `maker`; with `promise`, the promise its answer settles.
    JSValue send(bool promise, const CallMaker& maker) const;
    // The script object of an instance, made from `prototype`.
    HostResult<JSValue> new_object(JSValueConst prototype, std::shared_ptr<ClassInstance> instance) const;

private:
    HostResult<void> count(uint64_t entries) const;
    tl::unexpected<std::string> exception() const;

    std::span<JSValueConst> m_args;
    JSContext* m_ctx;
    JSValueConst m_this = JS_UNDEFINED;
    JSValueConst m_new_target = JS_UNDEFINED;
    mutable uint64_t m_budget = READ_BUDGET;
    mutable uint64_t m_entries = 0;
    mutable kiv_core::element::js::ReadTally m_tally;
    mutable bool m_thrown = false;
    // The atoms of the field names read through this host: a decoder of many records reads the
    // same few names again and again.
    mutable host::KeyAtoms m_field_atoms;
    // The atoms of the names last read together: a decoder of many records passes the same list of
    // names for each.
    static constexpr size_t FIELDS_AT_ONCE = 16;
    mutable std::vector<std::string> m_fields_names;
    mutable size_t m_fields_count = 0;
    mutable JSAtom m_fields_atoms[FIELDS_AT_ONCE] = {};
};

// The budget message of a host that may read `budget` entries.
std::string budget_text(uint64_t budget = READ_BUDGET);

}  // namespace kiv_js::classes
