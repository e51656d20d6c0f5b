#pragma once

// The wall-time bounds the tests check (a stop within a second, say) are the program's as
// it is built for use. A sanitizer's build runs several times slower, starting and ending
// a process above all, so there they stretch by this much.
#ifdef TAVIRON_SANITIZED
constexpr int kSlowBuildFactor = 4;
#else
constexpr int kSlowBuildFactor = 1;
#endif
