// A test may include any layer.
#include "kiv-platform-macos/app/native_root.h"
