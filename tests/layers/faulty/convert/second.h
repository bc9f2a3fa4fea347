#pragma once
#include "first.h"
