#include "support.h"

#include "kiv-host/text/typesetter.h"

namespace kiv_test {

double width_of(std::u16string_view text, double size) {
    auto string = std::make_shared<kiv_host::text::AttributedString>();
    string->text = std::u16string(text);
    auto attributes = std::make_shared<kiv_host::text::Attributes>();
    attributes->font = std::make_shared<const kiv_host::text::Font>(
        kiv_host::text::FontSystem::shared().match_family("DejaVu Sans", 400, false), size);
    string->ranges.push_back({0, uint32_t(text.size()), attributes});
    kiv_host::text::Typesetter typesetter(string);
    return typesetter.create_line(0, uint32_t(text.size()))->width();
}

}  // namespace kiv_test
