#include "kiv-core/ops/image_source.h"

#include <fmt/format.h>

#include <algorithm>

#include "kiv-core/element/json.h"
#include "kiv-core/image/data_uri.h"
#include "kiv-core/style/object_position.h"

namespace kiv_core::ops {

namespace {

constexpr float SCALES[] = {1.0f, 1.5f, 2.0f, 3.0f, 4.0f};

int scale_bit(double ratio) {
    for (int i = 0; i < 5; ++i) {
        if (ratio == SCALES[i]) return 1 << i;
    }
    return 0;
}

}  // namespace

ImageScales& ImageScales::add(double ratio) {
    bits |= static_cast<uint8_t>(scale_bit(ratio));
    return *this;
}

ImageScales ImageScales::with(float ratio) const {
    ImageScales s = *this;
    s.add(ratio);
    return s;
}

bool ImageScales::has(double ratio) const {
    int bit = scale_bit(ratio);
    return bit != 0 && (bits & bit) != 0;
}

ImageSource ImageSource::of(SharedString uri) {
    return ImageSource{std::move(uri), std::nullopt, std::nullopt, {}};
}

std::optional<ImageSource> ImageSource::from_json(const kiv_core::element::Json& value) {
    if (value.is_string()) return of(SharedString(value.get_ref<const std::string&>()));
    if (!value.is_object()) return std::nullopt;
    auto url = value.find("url");
    if (url == value.end() || !url->is_string()) return std::nullopt;
    ImageSource source = of(SharedString(url->get_ref<const std::string&>()));
    if (auto size = value.find("size"); size != value.end() && size->is_object()) {
        auto w = size->find("width");
        auto h = size->find("height");
        if (w != size->end() && w->is_number() && h != size->end() && h->is_number()) {
            source.size = geometry::Size<geometry::Points>{geometry::Points(w->get<float>()),
                                                           geometry::Points(h->get<float>())};
        }
    }
    if (auto scales = value.find("scales"); scales != value.end() && scales->is_array()) {
        for (const auto& s : *scales) {
            if (s.is_number()) source.scales.add(s.get<double>());
        }
    }
    return source;
}

ImageVariant ImageSource::variant(float ratio) const {
    if (scales.empty()) return {};
    std::string_view u = uri.view();
    if (u.size() < 7 || u.substr(0, 7) != "asset:/") return {};
    if (u.find_first_of("#?") != std::string_view::npos) return {};
    std::optional<float> chosen;
    for (float s : SCALES) {
        if (scales.has(s) && s >= ratio) {
            chosen = s;
            break;
        }
    }
    if (!chosen) {
        for (float s : SCALES) {
            if (scales.has(s)) chosen = s;  // the largest the set holds
        }
    }
    if (*chosen == 1.0f) return {};
    return ImageVariant{true, *chosen};
}

SharedString ImageSource::uri_for(float ratio) const {
    ImageVariant v = variant(ratio);
    if (!v.used) return uri;
    std::string_view u = uri.view();
    size_t slash = u.rfind('/');
    size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    size_t dot = u.rfind('.');
    // A dot that starts the file name (".hidden") or sits in the directory part is no extension.
    size_t stem_end = (dot != std::string_view::npos && dot > name_start) ? dot : u.size();
    return SharedString(fmt::format("{}@{}x{}", u.substr(0, stem_end), v.scale, u.substr(stem_end)));
}

ImageSource ImageSource::at_pixel_ratio(float ratio) const {
    ImageSource s = *this;
    s.uri = uri_for(ratio);
    return s;
}

ImageSource ImageSource::resolved(float ratio) const {
    ImageSource s = at_pixel_ratio(ratio);
    s.scales = {};
    return s;
}

ImageSource ImageSource::with_bytes(std::string_view mime_type, image::ImageData bytes) const {
    ImageSource s = *this;
    s.uri = SharedString(image::data_key(mime_type, bytes.bytes()));
    s.data = std::move(bytes);
    return s;
}

ImageSource ImageSource::inlined() const {
    std::string_view u = uri.view();
    if (data || u.size() < 5 || u.substr(0, 5) != "data:") return *this;
    auto decoded = image::decode_data_uri(u);
    if (!decoded) {
        ImageSource s = *this;
        s.uri = SharedString::from_static("data:,");
        return s;
    }
    return with_bytes(decoded->media_type, image::ImageData::from(std::move(decoded->bytes)));
}

geometry::Bounds<geometry::Points> fit(ResizeMode mode, const style::ObjectPosition& position, float cw,
                                       float ch, float bw, float bh) {
    using geometry::Points;
    if (!(std::min(cw, ch) > 0) || mode == ResizeMode::Fill) {
        return {{Points(0), Points(0)}, {Points(bw), Points(bh)}};
    }
    float sx = bw / cw;
    float sy = bh / ch;
    float scale = 1;
    switch (mode) {
    case ResizeMode::Cover: scale = std::max(sx, sy); break;
    case ResizeMode::Contain: scale = std::min(sx, sy); break;
    case ResizeMode::None: scale = 1; break;
    case ResizeMode::ScaleDown: scale = std::min(std::min(sx, sy), 1.0f); break;
    case ResizeMode::Fill: break;
    }
    float w = cw * scale;
    float h = ch * scale;
    auto offset = [](const geometry::DefiniteLength& at, bool from_end, float free) {
        float o = at.resolve(free);
        return from_end ? free - o : o;
    };
    float x = offset(position.x, position.x_from_end, bw - w);
    float y = offset(position.y, position.y_from_end, bh - h);
    return {{Points(x), Points(y)}, {Points(w), Points(h)}};
}

}  // namespace kiv_core::ops
