// Every X11 header the desktop-context code uses, included in one place. Xlib defines
// `Status` as a macro, which would replace our own Status type everywhere after it; the
// macro is removed here, once all X headers have seen it. Include this instead of any
// X11 header.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#undef Status
