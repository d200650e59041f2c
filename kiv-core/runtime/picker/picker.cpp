#include "kiv-core/runtime/picker/picker.h"
#include "kiv-core/runtime/option_fields.h"

#include "kiv-core/access/access.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/services.h"
#include "kiv-core/file_dialog/file_dialog.h"
#include "kiv-core/time/time.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kiv_core::runtime::picker {

namespace {

namespace module = element::module;
namespace task = element::task;
namespace core_picker = kiv_core::picker;
using element::Json;
using element::Thrown;
using element::js::JsHost;
using element::js::JsIn;
using element::js::JsKind;
using element::js::JsRaw;
using element::system::JsError;
using element::value::Decoded;
using element::value::PropError;
using module::CallResult;

constexpr uint32_t MOST_FILES = 100;

Decoded<PickFileFilter> filter_from_js(JsIn value) {
    if (auto keys = fields::only_keys(value, {"name", "extensions"}); !keys) return tl::unexpected(std::move(keys.error()));
    auto name = fields::optional_field<std::string>(value, "name");
    if (!name) return tl::unexpected(std::move(name.error()));
    if (!*name) return tl::unexpected(PropError("`name` is missing"));
    auto extensions = fields::optional_field<std::vector<std::string>>(value, "extensions");
    if (!extensions) return tl::unexpected(std::move(extensions.error()));
    if (!*extensions) return tl::unexpected(PropError("`extensions` is missing"));
    return PickFileFilter{std::move(**name), std::move(**extensions)};
}

Decoded<std::vector<PickFileFilter>> filters_from_js(JsIn value) {
    if (value.kind() != JsKind::Array)
        return tl::unexpected(PropError::expected_text("an array", value.host.describe(value.raw)));
    auto length = value.host.len(value.raw);
    if (!length) return tl::unexpected(PropError(std::move(length.error())));
    std::vector<PickFileFilter> out;
    for (size_t i = 0; i < length->value_or(0); ++i) {
        // Owned, so that each element is released once decoded.
        auto element = value.index(i);
        if (!element) return tl::unexpected(PropError(std::move(element.error())));
        auto filter = filter_from_js(element->in());
        if (!filter) return tl::unexpected(std::move(filter.error()).at_index(i));
        out.push_back(std::move(*filter));
    }
    return out;
}

Decoded<core_picker::PickFormat> format_from_js(JsIn value) {
    auto text = value.kind() == JsKind::String ? value.host.string(value.raw) : std::nullopt;
    if (text && *text == "current") return core_picker::PickFormat::Current;
    if (text && *text == "compatible") return core_picker::PickFormat::Compatible;
    return tl::unexpected(
        PropError::expected_text("one of \"compatible\" | \"current\"", value.host.describe(value.raw)));
}

tl::expected<uint32_t, JsError> limit_of(std::optional<bool> multiple, std::optional<uint32_t> limit) {
    if (limit && *limit == 0) return tl::unexpected(JsError::range_error("`limit` must be at least 1"));
    if (multiple.value_or(false)) return std::min(limit.value_or(MOST_FILES), MOST_FILES);
    return 1u;
}

tl::expected<void, JsError> granted(const access::Access& access) {
    if (access.allows_picker()) return {};
    return tl::unexpected(
        JsError::access_denied("the picker is not granted: add `\"picker\": true` to capabilities in kiv.json", "picker", ""));
}

// The script form of one picked file: {"file"} for a document, {"file", "size"} for an image.
class PickedFiles final : public element::call::ToJs {
public:
    PickedFiles(std::vector<core_picker::PickedFile> files, bool images) : m_files(std::move(files)), m_images(images) {}

    element::js::Result<element::js::JsOwned> to_js_value(const JsHost& host) && override {
        std::vector<element::js::JsOwned> made;
        made.reserve(m_files.size());
        for (const core_picker::PickedFile& f : m_files) {
            auto one = picked(host, f);
            if (!one) return tl::unexpected(std::move(one.error()));
            made.push_back(std::move(*one));
        }
        std::vector<JsRaw> raws;
        raws.reserve(made.size());
        for (auto& m : made) raws.push_back(std::move(m).into_raw());
        auto array = host.new_array(std::move(raws));
        if (!array) return tl::unexpected(std::move(array.error()));
        return host.own(*array);
    }

private:
    element::js::Result<element::js::JsOwned> picked(const JsHost& host, const core_picker::PickedFile& f) const {
        double modified = time::unix_ms();
        if (f.modified && f.modified->time_since_epoch().count() >= 0)
            modified = double(std::chrono::duration_cast<std::chrono::milliseconds>(f.modified->time_since_epoch()).count());
        auto file = host.new_file(f.data, f.mime, f.name, modified);
        if (!file) return tl::unexpected(std::move(file.error()));
        element::js::JsOwned file_owned = host.own(*file);
        auto object = host.new_object();
        if (!object) return tl::unexpected(std::move(object.error()));
        element::js::JsOwned owned = host.own(*object);
        if (auto set = host.set_field(owned.raw(), "file", file_owned.raw()); !set) return tl::unexpected(set.error());
        // The object holds each value once it is set.
        (void)std::move(file_owned).into_raw();
        if (m_images) {
            auto size = host.json(Json{{"width", f.size.width.value}, {"height", f.size.height.value}});
            if (!size) return tl::unexpected(std::move(size.error()));
            element::js::JsOwned size_owned = host.own(*size);
            if (auto set = host.set_field(owned.raw(), "size", size_owned.raw()); !set) return tl::unexpected(set.error());
            (void)std::move(size_owned).into_raw();
        }
        return owned;
    }

    std::vector<core_picker::PickedFile> m_files;
    bool m_images;
};

// Waits for the pick's answer, asked for when the promise's work first runs.
task::BoxFuture<CallResult> answer(std::function<element::services::Request<task::Answer<std::vector<core_picker::PickedFile>>>()> ask,
                                   bool images) {
    return task::poll_fn<CallResult>(
        [ask = std::move(ask), images, cell = std::optional<task::Answer<std::vector<core_picker::PickedFile>>>()](
            task::Context& cx) mutable -> std::optional<CallResult> {
            if (!cell) {
                auto request = ask();
                cell = std::move(request.handle);
                element::ambient::act(std::move(request.action));
            }
            auto files = cell->poll(cx);
            if (!files) return std::nullopt;
            return CallResult(std::make_unique<PickedFiles>(std::move(*files), images));
        });
}

task::BoxFuture<CallResult> rejected(JsError error) {
    return task::poll_fn<CallResult>([error = std::make_shared<JsError>(std::move(error))](task::Context&) {
        return std::optional<CallResult>(tl::unexpected(Thrown(std::move(*error))));
    });
}

template <class Options>
tl::expected<std::optional<Options>, Thrown> options_arg(const JsHost& host, std::string_view label) {
    const JsIn value{host, host.arg(0)};
    if (value.is_nullish()) return std::optional<Options>();
    auto decoded = Options::from_js(value);
    if (!decoded) return tl::unexpected(element::class_::bad_arg(std::move(decoded.error()), label, "options"));
    return std::optional<Options>(std::move(*decoded));
}

tl::expected<module::Starter, Thrown> pick_files(const JsHost& host) {
    auto options = options_arg<PickFilesOptions>(host, "Picker.pickFiles");
    if (!options) return tl::unexpected(std::move(options.error()));
    auto request = file_request(*options, *host.system().access);
    return module::Starter([request = std::move(request)]() mutable -> task::BoxFuture<CallResult> {
        if (!request) return rejected(std::move(request.error()));
        return answer([request = std::move(*request)] { return element::services::pick_files(request); }, false);
    });
}

tl::expected<module::Starter, Thrown> pick_images(const JsHost& host) {
    auto options = options_arg<PickImagesOptions>(host, "Picker.pickImages");
    if (!options) return tl::unexpected(std::move(options.error()));
    auto request = image_request(*options, *host.system().access);
    return module::Starter([request = std::move(request)]() mutable -> task::BoxFuture<CallResult> {
        if (!request) return rejected(std::move(request.error()));
        return answer([request = std::move(*request)] { return element::services::pick_images(request); }, true);
    });
}

constexpr module::ArgDecl OPTIONS[] = {{"options", module::no_type, true}};

}  // namespace

Decoded<PickFilesOptions> PickFilesOptions::from_js(JsIn value) {
    if (auto keys = fields::only_keys(value, {"multiple", "limit", "filters"}); !keys) return tl::unexpected(std::move(keys.error()));
    PickFilesOptions out;
    auto multiple = fields::optional_field<bool>(value, "multiple");
    if (!multiple) return tl::unexpected(std::move(multiple.error()));
    auto limit = fields::optional_field<uint32_t>(value, "limit");
    if (!limit) return tl::unexpected(std::move(limit.error()));
    auto filters = fields::optional_field<std::vector<PickFileFilter>>(value, "filters", filters_from_js);
    if (!filters) return tl::unexpected(std::move(filters.error()));
    out.multiple = *multiple;
    out.limit = *limit;
    out.filters = std::move(*filters);
    return out;
}

Decoded<PickImagesOptions> PickImagesOptions::from_js(JsIn value) {
    if (auto keys = fields::only_keys(value, {"multiple", "limit", "maxDimension", "quality", "format"}); !keys)
        return tl::unexpected(std::move(keys.error()));
    PickImagesOptions out;
    auto multiple = fields::optional_field<bool>(value, "multiple");
    if (!multiple) return tl::unexpected(std::move(multiple.error()));
    auto limit = fields::optional_field<uint32_t>(value, "limit");
    if (!limit) return tl::unexpected(std::move(limit.error()));
    auto max_dimension = fields::optional_field<int32_t>(value, "maxDimension");
    if (!max_dimension) return tl::unexpected(std::move(max_dimension.error()));
    auto quality = fields::optional_field<double>(value, "quality");
    if (!quality) return tl::unexpected(std::move(quality.error()));
    auto format = fields::optional_field<core_picker::PickFormat>(value, "format", format_from_js);
    if (!format) return tl::unexpected(std::move(format.error()));
    out.multiple = *multiple;
    out.limit = *limit;
    out.max_dimension = *max_dimension;
    out.quality = *quality;
    out.format = *format;
    return out;
}

tl::expected<core_picker::FilePickRequest, JsError> file_request(const std::optional<PickFilesOptions>& options,
                                                                  const access::Access& access) {
    tl::expected<uint32_t, JsError> limit = 1u;
    if (options) limit = limit_of(options->multiple, options->limit);
    if (!limit) return tl::unexpected(std::move(limit.error()));
    core_picker::FilePickRequest request;
    request.limit = *limit;
    if (options && options->filters) {
        for (const PickFileFilter& f : *options->filters) {
            core_picker::FileFilter filter{f.name, f.extensions};
            file_dialog::normalize(filter.extensions);
            if (filter.extensions.empty())
                return tl::unexpected(JsError::range_error("a filter's `extensions` must name at least one extension"));
            request.filters.push_back(std::move(filter));
        }
    }
    if (auto allowed = granted(access); !allowed) return tl::unexpected(std::move(allowed.error()));
    return request;
}

tl::expected<core_picker::PickRequest, JsError> image_request(const std::optional<PickImagesOptions>& options,
                                                               const access::Access& access) {
    core_picker::PickRequest request;
    if (options) {
        auto limit = limit_of(options->multiple, options->limit);
        if (!limit) return tl::unexpected(std::move(limit.error()));
        request.limit = *limit;
        if (options->max_dimension && *options->max_dimension < 1)
            return tl::unexpected(JsError::range_error("`maxDimension` must be at least 1"));
        if (options->quality && !(*options->quality >= 0 && *options->quality <= 1))
            return tl::unexpected(JsError::range_error("`quality` must be from 0 to 1"));
        if (options->max_dimension) request.max_dimension = geometry::DevicePixels(*options->max_dimension);
        if (options->quality) request.quality = float(*options->quality);
        request.format = options->format.value_or(core_picker::PickFormat::Compatible);
    }
    if (auto allowed = granted(access); !allowed) return tl::unexpected(std::move(allowed.error()));
    return request;
}

const module::Function Picker::FUNCTIONS[2] = {
    {module::Start{pick_images}, "pickImages", "Lets the user pick images; answers each with its file and size.",
     OPTIONS, nullptr, {}, module::no_type, false},
    {module::Start{pick_files}, "pickFiles", "Lets the user pick documents; answers each with its file.", OPTIONS,
     nullptr, {}, module::no_type, false},
};

}  // namespace kiv_core::runtime::picker
