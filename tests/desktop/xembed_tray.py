#!/usr/bin/env python3
# A stand-in XEmbed tray for the desktop tests and benchmarks: it owns the selection
# _NET_SYSTEM_TRAY_S0 on $DISPLAY, as a panel's tray does, prints "owned" and waits until
# it is ended. It embeds nothing; the app only looks for the selection's owner.
import ctypes
import signal
from ctypes import c_char_p, c_int, c_uint, c_ulong, c_void_p

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype, x.XOpenDisplay.argtypes = c_void_p, [c_char_p]
x.XDefaultRootWindow.restype, x.XDefaultRootWindow.argtypes = c_ulong, [c_void_p]
x.XCreateSimpleWindow.restype = c_ulong
x.XCreateSimpleWindow.argtypes = [c_void_p, c_ulong, c_int, c_int, c_uint, c_uint, c_uint, c_ulong, c_ulong]
x.XInternAtom.restype, x.XInternAtom.argtypes = c_ulong, [c_void_p, c_char_p, c_int]
x.XSetSelectionOwner.argtypes = [c_void_p, c_ulong, c_ulong, c_ulong]
x.XGetSelectionOwner.restype, x.XGetSelectionOwner.argtypes = c_ulong, [c_void_p, c_ulong]
x.XFlush.argtypes = [c_void_p]

display = x.XOpenDisplay(None)
if not display:
    raise SystemExit("no display")
window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
tray = x.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0)
x.XSetSelectionOwner(display, tray, window, 0)
x.XFlush(display)
print("owned" if x.XGetSelectionOwner(display, tray) == window else "not owned", flush=True)
signal.pause()
