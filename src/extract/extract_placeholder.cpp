// Placeholder until extraction lands.
#include "extract/extract.h"
ResultCode ExtractAll() { return RC_OK; }
void MakeDestinationDirectories() {}
