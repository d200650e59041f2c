#pragma once
// A font as text layout uses it: a face at a size, with the OpenType features it turns on and the faces
// to try, in order, for characters the face lacks before asking the font system.

#include "kiv-host/text/font_system.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kiv_host::text {

struct Feature {
    uint32_t tag = 0;
    uint32_t value = 1;
    bool operator==(const Feature&) const = default;
};

constexpr uint32_t feature_tag(const char (&name)[5]) {
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
           (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}

class Font {
public:
    Font(FaceRef face, double size, std::vector<Feature> features = {}, std::vector<FaceRef> cascade = {})
        : m_face(std::move(face)),
          m_size(size),
          m_features(std::move(features)),
          m_cascade(std::move(cascade)) {}

    const FaceRef& face() const { return m_face; }
    double size() const { return m_size; }
    const std::vector<Feature>& features() const { return m_features; }
    const std::vector<FaceRef>& cascade() const { return m_cascade; }
    const std::string& family_name() const { return m_face->family(); }
    FontMetrics metrics() const { return m_face->metrics(m_size); }

private:
    FaceRef m_face;
    double m_size;
    std::vector<Feature> m_features;
    std::vector<FaceRef> m_cascade;
};

using FontRef = std::shared_ptr<const Font>;

}  // namespace kiv_host::text
