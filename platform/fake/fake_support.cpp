// The fakes are header-only; this file gives their library something to build.
#include "fake_edit_control.h"
#include "fake_clipboard.h"
#include "scripted_dialogs.h"
