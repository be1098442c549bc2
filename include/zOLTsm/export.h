// Symbol visibility of the module library.
#pragma once

#define SMCOMMON_STUB_EXPORT __attribute__((visibility("default")))
