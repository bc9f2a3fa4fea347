#pragma once
// The UTF-8 codec moved to the conversions library; kept for the files that
// still include it by this name.
#include "utf8.h"
