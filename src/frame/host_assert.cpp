// The host's answer to a failed UNSPOOL_ASSERT: the condition and its place
// on stderr, then an abort, which a debugger, a sanitizer or a test's death
// check sees.
#include <cstdio>
#include <cstdlib>
#include "frame/unspool_assert.h"

void AssertionFailed(const char* condition, const char* file, int line) {
    fprintf(stderr, "unspool: internal error: %s does not hold (%s:%d)\n", condition, file, line);
    abort();
}
