// Symbol visibility of the broker library.
#pragma once

#define BROKER_EXPORT __attribute__((visibility("default")))
