#pragma once
#include "plain.h"
#include "second.h"
