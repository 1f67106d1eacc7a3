#pragma once
// The engine's large arrays come from the platform's large-block allocator.
#include "platform/core/largealloc.h"
