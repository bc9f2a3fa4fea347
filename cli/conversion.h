#pragma once
#include "options.h"

// Does what a Request::Run asks: prints the encodings of the inputs (detect),
// or converts the input into the output. Returns the exit status; throws
// UsageError and RunError.
int RunConversion(Options options);
