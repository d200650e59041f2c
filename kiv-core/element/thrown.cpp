#include "kiv-core/element/thrown.h"

namespace kiv_core::element::class_ {

Thrown bad_arg(PropError error, std::string_view label, std::string_view argument) {
    return Thrown::type_error(fmt::format("{}: `{}`: {}", label, argument, std::move(error).into_message()));
}

}  // namespace kiv_core::element::class_
