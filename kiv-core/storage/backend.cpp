#include "kiv-core/storage/backend.h"

namespace kiv_core::storage {

StorageBackend::~StorageBackend() = default;

void StorageChange::apply_to(Entries& entries) const {
    switch (kind) {
    case Kind::Set: entries.insert_or_assign(key, value); break;
    case Kind::Remove: entries.erase(key); break;
    case Kind::Clear: entries.clear(); break;
    }
}

}  // namespace kiv_core::storage
