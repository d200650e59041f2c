#include "kiv-core/runtime/clipboard/clipboard.h"

#include "kiv-core/access/access.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/ops/command.h"

#include <fmt/format.h>

namespace kiv_core::runtime::clipboard {

namespace {

namespace module = element::module;
namespace task = element::task;
namespace ambient = element::ambient;
using element::Json;
using element::Thrown;
using element::js::JsHost;
using element::system::JsError;
using module::CallResult;

// The root node stands for the whole window.
constexpr uint32_t ROOT = 1;

JsError not_granted() {
    return JsError::access_denied("the clipboard is not granted: add `\"clipboard\": true` to capabilities in kiv.json",
                                  "clipboard", "");
}

task::BoxFuture<CallResult> settled(CallResult result) {
    return task::poll_fn<CallResult>([result = std::make_shared<CallResult>(std::move(result))](task::Context&) {
        return std::optional<CallResult>(std::move(*result));
    });
}

// Android's clipboard holds text only: the image functions are refused there.
constexpr uint8_t ANDROID = 1;

// The call's work: refused without the capability (and an image function on a platform whose
// clipboard holds text only), else `work` once the promise's work runs.
template <class Work>
module::Starter guarded(const JsHost& host, Work work, std::string_view image_function = {}) {
    const element::system::System system = host.system();
    std::optional<JsError> refused;
    if (!system.access->allows_clipboard())
        refused = not_granted();
    else if (!image_function.empty() && system.os == ANDROID)
        refused = JsError::error(fmt::format("Clipboard.{}: the clipboard holds text only on {}", image_function, "android"))
                      .with_code("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM");
    return module::Starter([refused = std::move(refused), work = std::move(work)]() mutable -> task::BoxFuture<CallResult> {
        if (refused) return settled(tl::unexpected(Thrown(std::move(*refused))));
        return work();
    });
}

// A read: waits for the answer and converts it with `convert`.
template <class T, class Convert>
task::BoxFuture<CallResult> read(task::Answer<T> (*ask)(), Convert convert) {
    return task::poll_fn<CallResult>(
        [answer = std::optional<task::Answer<T>>(), ask, convert](task::Context& cx) mutable -> std::optional<CallResult> {
            if (!answer) answer = ask();
            auto ready = answer->poll(cx);
            if (!ready) return std::nullopt;
            return convert(std::move(*ready));
        });
}

// A write: the command goes to the root node and the promise resolves once it is queued.
task::BoxFuture<CallResult> write(ops::Command command) {
    ambient::act(task::Action::of(ambient::action::NodeCommand{ROOT, std::move(command)}));
    return settled(CallResult(element::call::to_js_nothing()));
}

tl::expected<module::Starter, Thrown> write_text(const JsHost& host) {
    auto text = element::class_::arg<std::string>(host, 0, "Clipboard.writeText", "text");
    if (!text) return tl::unexpected(std::move(text.error()));
    return guarded(host, [text = std::move(*text)]() mutable {
        return write(ops::Command(ops::command::SetClipboard{std::move(text)}));
    });
}

tl::expected<module::Starter, Thrown> write_image(const JsHost& host) {
    auto src = element::class_::arg<std::string>(host, 0, "Clipboard.writeImage", "src");
    if (!src) return tl::unexpected(std::move(src.error()));
    return guarded(host, [src = std::move(*src)]() mutable {
        return write(ops::Command(ops::command::SetClipboardImage{std::move(src)}));
    }, "writeImage");
}

template <class T>
CallResult boxed(T value) {
    return CallResult(element::call::to_js_box(std::move(value)));
}

tl::expected<module::Starter, Thrown> read_text(const JsHost& host) {
    return guarded(host, [] { return read<std::string>(ambient::clipboard_string, boxed<std::string>); });
}

tl::expected<module::Starter, Thrown> has_text(const JsHost& host) {
    return guarded(host, [] { return read<bool>(ambient::clipboard_has_string, boxed<bool>); });
}

tl::expected<module::Starter, Thrown> has_image(const JsHost& host) {
    return guarded(host, [] { return read<bool>(ambient::clipboard_has_image, boxed<bool>); });
}

tl::expected<module::Starter, Thrown> read_files(const JsHost& host) {
    return guarded(host, [] {
        return read<std::vector<std::string>>(ambient::clipboard_files, boxed<std::vector<std::string>>);
    });
}

tl::expected<module::Starter, Thrown> read_image(const JsHost& host) {
    using Checked = tl::expected<std::optional<ambient::ClipboardImage>, size_t>;
    return guarded(host, [] {
        return read<Checked>(ambient::clipboard_checked_image, [](Checked checked) -> CallResult {
            if (!checked) return tl::unexpected(Thrown(too_large(checked.error())));
            if (!*checked) return boxed(Json(nullptr));
            const ambient::ClipboardImage& image = **checked;
            return boxed(Json{{"url", image.url},
                              {"size", {{"width", image.size.width.value}, {"height", image.size.height.value}}}});
        });
    }, "readImage");
}

constexpr module::ArgDecl TEXT[] = {{"text"}};
constexpr module::ArgDecl SRC[] = {{"src"}};

}  // namespace

JsError too_large(uint64_t bytes) {
    return JsError::error(fmt::format("Clipboard.readImage: the clipboard's image is {} bytes ({} MB), over the {} MB "
                                      "an app reads",
                                      bytes, (bytes + 1'048'575) / 1'048'576, MAX_IMAGE_BYTES / 1'048'576))
        .with_code("ERR_KIV_QUOTA_EXCEEDED");
}

const module::Function Clipboard::FUNCTIONS[7] = {
    {module::Task{write_text}, "writeText", "Puts text on the clipboard.", TEXT, nullptr, {}, module::no_type, false},
    {module::Task{read_text}, "readText", "The clipboard's text.", {}, nullptr, {}, module::no_type, false},
    {module::Task{has_text}, "hasText", "Whether the clipboard holds text.", {}, nullptr, {}, module::no_type, false},
    {module::Task{write_image}, "writeImage", "Puts an image, given as a base64 data URI, on the clipboard.", SRC,
     nullptr, {}, module::no_type, false},
    {module::Task{read_image}, "readImage", "The clipboard's image as a data URI with its pixel size, or null.", {},
     nullptr, {}, module::no_type, false},
    {module::Task{has_image}, "hasImage", "Whether the clipboard holds an image.", {}, nullptr, {}, module::no_type,
     false},
    {module::Task{read_files}, "readFiles", "The paths of the files on the clipboard.", {}, nullptr, {},
     module::no_type, false},
};

}  // namespace kiv_core::runtime::clipboard
