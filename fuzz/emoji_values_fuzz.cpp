// The emoji picker's value decoders over JSON values: the group, tone, label and annotation
// decoders either decode or give one error; a list decodes exactly when each element decodes
// alone and otherwise names its first failing element with that element's own error; decoded
// annotations index without fault.
#include "kiv-base/emoji_picker/search.h"
#include "kiv-base/emoji_picker/values.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using kiv_base::emoji_picker::EmojiAnnotation;
using kiv_base::emoji_picker::EmojiGroupId;
using kiv_base::emoji_picker::EmojiGroupLabels;
using kiv_base::emoji_picker::EmojiSkinTone;
using kiv_core::element::Json;
using kiv_core::element::JsIn;
using kiv_core::element::json_host::JsonHost;

namespace {

template <class T>
void list_agrees(JsonHost& host, const Json& doc) {
    auto list = kiv_core::element::value::from_js<std::vector<T>>(JsIn{host, host.value(doc)});
    if (!doc.is_array()) {
        if (list || list.error().message().rfind("expected an array, got ", 0) != 0) std::abort();
        return;
    }
    for (size_t i = 0; i < doc.size(); ++i) {
        auto one = kiv_core::element::value::from_js<T>(JsIn{host, host.value(doc[i])});
        if (!one) {
            if (list || list.error().message() != "[" + std::to_string(i) + "]: " + one.error().message()) std::abort();
            return;
        }
    }
    if (!list || list->size() != doc.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    JsonHost host;
    const JsIn in{host, host.value(doc)};
    if (const auto g = kiv_core::element::value::from_js<EmojiGroupId>(in)) {
        if (!doc.is_string() || doc.get<std::string>() != kiv_base::emoji_picker::script_name(*g)) std::abort();
    }
    if (const auto t = kiv_core::element::value::from_js<EmojiSkinTone>(in)) {
        if (!doc.is_string() || doc.get<std::string>() != kiv_base::emoji_picker::script_name(*t)) std::abort();
    }
    const auto labels = kiv_core::element::value::from_js<EmojiGroupLabels>(in);
    if (labels && !doc.is_object()) std::abort();
    list_agrees<EmojiGroupId>(host, doc);
    list_agrees<EmojiAnnotation>(host, doc);
    if (auto annotations = kiv_core::element::value::from_js<std::vector<EmojiAnnotation>>(in)) {
        const kiv_base::emoji_picker::Index index(kiv_base::emoji_picker::data::catalog(), *annotations);
        if (index.texts.size() != kiv_base::emoji_picker::data::catalog().rows.size()) std::abort();
        if (index.annotations.size() > annotations->size()) std::abort();
    }
    return 0;
}
