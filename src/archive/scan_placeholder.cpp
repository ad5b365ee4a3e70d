// Placeholder until the directory walk lands.
#include "archive/archive.h"
ResultCode ScanArchive() { return RC_OK; }
