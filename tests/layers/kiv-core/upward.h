// The core reaching up into the host layer.
#pragma once
#include "kiv-layout/style.h"
#include "kiv-host/host.h"
