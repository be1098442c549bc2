// Symbol visibility of the common module's library.
#pragma once

#define COMMON_STUB_EXPORT __attribute__((visibility("default")))
