// The Deflate decoder (RFC 1951): decodes the current entry's compressed
// input into decodeWindow and hands each full window to FlushWindow.
#pragma once
#include "frame/state.h"

InflateResult InflateEntry();
