#include "kiv-base/lib/prop_rows.h"

namespace kiv_base::prop_rows {

PropSpec required(PropSpec row) {
    row.optional = false;
    return row;
}

PropSpec element(std::string name, PropKind kind) {
    PropSpec row;
    row.ts = "JSX.Element";
    row.name = std::move(name);
    row.kind = kind;
    return row;
}

}  // namespace kiv_base::prop_rows
