// The component library reaching a lower library that is not among its own.
#include "kiv-base/lib/registry.h"
#include "kiv-core/element/node.h"
#include "kiv-updater/check.h"
