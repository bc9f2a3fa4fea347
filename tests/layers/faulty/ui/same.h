#pragma once
#include "doc.h"
