#include "kiv-core/element/prop_error.h"

namespace kiv_core::element::value {

PropError PropError::expected(std::string_view what, const Json& got) {
    return PropError(fmt::format("expected {}, got {}", what, json_text_cut(got)));
}

PropError PropError::expected_text(std::string_view what, std::string_view got) {
    return PropError(fmt::format("expected {}, got {}", what, got));
}

PropError PropError::at_index(size_t index) && {
    return PropError(fmt::format("[{}]: {}", index, m_message));
}

PropError PropError::at_field(std::string_view name) && {
    return PropError(fmt::format("`{}`: {}", name, m_message));
}

}  // namespace kiv_core::element::value
