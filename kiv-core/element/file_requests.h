#pragma once
// The action that asks the engine for a file panel or a file-manager operation, with the answer the
// awaiting task receives.

#include "kiv-core/element/task/executor.h"
#include "kiv-core/file_dialog/file_dialog.h"

namespace kiv_core::element::services::action {

struct FileRequest {
    file_dialog::FileRequest request;
    task::FileAnswer answer;
};

}  // namespace kiv_core::element::services::action
