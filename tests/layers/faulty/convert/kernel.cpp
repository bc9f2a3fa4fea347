#include "first.h"
#include <QString>
#include <string>
