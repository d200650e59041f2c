// A test may include any layer.
#include "kiv_macos_app/root/native_root.h"
