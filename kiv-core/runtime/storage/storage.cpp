#include "kiv-core/runtime/storage/storage.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/system.h"
#include "kiv-core/element/thrown.h"
#include "kiv-core/storage/store.h"

#include <fmt/format.h>

#include <functional>

namespace kiv_core::runtime::storage {

namespace {

namespace module = element::module;
namespace task = element::task;
using element::Thrown;
using element::js::JsHost;
using element::js::JsIn;
using kiv_core::storage::Store;
using module::CallResult;
using module::Starter;

// Argument `position` as a string; a bad one is the type error naming the function and argument.
tl::expected<std::string, Thrown> text_arg(const JsHost& host, size_t position, std::string_view function,
                                           std::string_view argument) {
    auto decoded = element::value::JsValue<std::string>::from_js(JsIn{host, host.arg(position)});
    if (!decoded) return tl::unexpected(element::class_::bad_arg(std::move(decoded.error()), function, argument));
    return std::move(*decoded);
}

using Work = std::function<CallResult(Store&)>;

// The store is touched only once the promise's work runs, inside the engine thread's runtime.
task::Async<CallResult> settle(Work work) { co_return element::ambient::with_storage(work); }

Starter later(Work work) {
    return Starter([work = std::move(work)]() mutable -> task::BoxFuture<CallResult> {
        return settle(std::move(work)).boxed();
    });
}

tl::expected<Starter, Thrown> get_item(const JsHost& host) {
    auto key = text_arg(host, 0, "Storage.getItem", "key");
    if (!key) return tl::unexpected(std::move(key.error()));
    return later([key = std::move(*key)](Store& store) -> CallResult {
        return element::call::to_js_box(store.get(key));
    });
}

tl::expected<Starter, Thrown> set_item(const JsHost& host) {
    auto key = text_arg(host, 0, "Storage.setItem", "key");
    if (!key) return tl::unexpected(std::move(key.error()));
    auto value = text_arg(host, 1, "Storage.setItem", "value");
    if (!value) return tl::unexpected(std::move(value.error()));
    return later([key = std::move(*key), value = std::move(*value)](Store& store) -> CallResult {
        auto stored = store.set(key, value);
        if (!stored)
            return tl::unexpected(Thrown(element::system::JsError::error(storage_full_message(stored.error().total))
                                             .with_code("ERR_KIV_QUOTA_EXCEEDED")));
        return element::call::to_js_nothing();
    });
}

tl::expected<Starter, Thrown> remove_item(const JsHost& host) {
    auto key = text_arg(host, 0, "Storage.removeItem", "key");
    if (!key) return tl::unexpected(std::move(key.error()));
    return later([key = std::move(*key)](Store& store) -> CallResult {
        store.remove(key);
        return element::call::to_js_nothing();
    });
}

tl::expected<Starter, Thrown> keys(const JsHost&) {
    return later([](Store& store) -> CallResult { return element::call::to_js_box(store.keys()); });
}

tl::expected<Starter, Thrown> clear(const JsHost&) {
    return later([](Store& store) -> CallResult {
        store.clear();
        return element::call::to_js_nothing();
    });
}

constexpr module::ArgDecl KEY[] = {{"key"}};
constexpr module::ArgDecl KEY_VALUE[] = {{"key"}, {"value"}};

}  // namespace

std::string storage_full_message(uint64_t total) {
    return fmt::format("storage is full: {} bytes would exceed the quota of {}", total,
                       kiv_core::storage::STORAGE_QUOTA);
}

const module::Function Storage::FUNCTIONS[5] = {
    {module::Task{get_item}, "getItem", "The value kept under a key, or null.", KEY, nullptr, {}, module::no_type, false},
    {module::Task{set_item}, "setItem", "Keeps a value under a key; rejected when the storage would pass 5 MiB.",
     KEY_VALUE, nullptr, {}, module::no_type, false},
    {module::Task{remove_item}, "removeItem", "Forgets a key.", KEY, nullptr, {}, module::no_type, false},
    {module::Task{keys}, "keys", "Every key, in byte order.", {}, nullptr, {}, module::no_type, false},
    {module::Task{clear}, "clear", "Forgets every key.", {}, nullptr, {}, module::no_type, false},
};

}  // namespace kiv_core::runtime::storage
