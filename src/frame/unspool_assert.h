// UNSPOOL_ASSERT: the preconditions that the contract comments give, checked.
// On in every host build (the default RelWithDebInfo defines NDEBUG, which
// turns the standard assert off), so in the tool, the tests, the fuzzers and
// the benchmarks; off in the EXE, which has no console to say a failure on,
// would have to show a box of its own that no user could act on, and would
// carry every condition's text: it runs the same code as the host, where
// every precondition is checked.
#pragma once

#if UNSPOOL_ASSERTS
// Says which condition failed where, on stderr, and aborts.
[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line);
#define UNSPOOL_ASSERT(condition) \
    ((condition) ? (void)0 : AssertionFailed(#condition, __FILE__, __LINE__))
#else
#define UNSPOOL_ASSERT(condition) ((void)sizeof(condition))   // compiled, never run
#endif
