// Whether the SSE2 paths are built. The plain paths beside them are built instead when the build
// defines LUMENFOLD_PLAIN (the test command builds and tests them that way too).
#pragma once

#if defined(__SSE2__) && !defined(LUMENFOLD_PLAIN)
#define LUMENFOLD_SSE2 1
#include <emmintrin.h>
#else
#define LUMENFOLD_SSE2 0
#endif
