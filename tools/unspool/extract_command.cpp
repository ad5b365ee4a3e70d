// unspool extract: placeholder until extraction is available on the host.
#include <cstdio>

#include "commands.h"

int ExtractCommand(int, char**) {
    fputs("unspool extract: not available yet\n", stderr);
    return 1;
}
