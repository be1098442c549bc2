// The release of the libraries (the broker, common_stub and SMCommon_stub are
// released together) and the number of their binary interface. The build reads
// both from here.
#pragma once

#define SMCOMMON_VERSION_MAJOR 0
#define SMCOMMON_VERSION_MINOR 1
#define SMCOMMON_VERSION_PATCH 0
#define SMCOMMON_VERSION_STRING "0.1.0"

// Changes whenever a release breaks binary compatibility: it is the SOVERSION
// of every library and the number in the broker's ABI namespace.
#define SMCOMMON_ABI_VERSION 0
