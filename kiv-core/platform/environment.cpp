#include "kiv-core/platform/environment.h"

#include <cmath>

namespace kiv_core::platform {

void HostEnvironment::apply(Environment& environment) const {
    if (locale) {
        environment.locale = *locale;
        environment.locale_settings.languages = environment.locale_settings.languages.preferring(*locale);
    }
    if (font_scale && std::isfinite(*font_scale) && *font_scale > 0) environment.font_scale = *font_scale;
}

}  // namespace kiv_core::platform
