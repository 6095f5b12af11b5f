// A short-lived connection to the X server named by $DISPLAY, for the desktop-context
// commands (screenshot, synthetic input, active window). Opening never hangs: the
// connection attempt runs on a helper thread and is abandoned after a time-out, so an
// unreachable TCP display cannot freeze the command thread. Protocol errors on our own
// connections are recorded instead of ending the process, and a broken connection never
// exits the process; errors on other connections (the desktop runtime's) still reach the
// handlers that were installed before ours. Each X11Display belongs to one thread at a
// time; different X11Display objects may be used from different threads.
#pragma once

#include "automation/x11_headers.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tavrin {

class X11Display {
 public:
  X11Display(X11Display&& other) noexcept;
  X11Display& operator=(X11Display&&) = delete;
  X11Display(const X11Display&) = delete;
  ~X11Display();

  Display* get() const { return dpy_; }
  Window root() const;

  // Waits for the server to process every request sent so far, then reports (and
  // clears) the first protocol error or a lost connection as a display text.
  Status sync();

 private:
  friend Result<X11Display> open_x11_display(std::chrono::milliseconds timeout);
  explicit X11Display(Display* dpy) : dpy_(dpy) {}
  Display* dpy_;
};

constexpr std::chrono::milliseconds kDefaultX11OpenTimeout{3000};

// Opens $DISPLAY. Errors: "DISPLAY is not set", "cannot open X display \":5\"", or that the
// display did not answer within the time-out.
Result<X11Display> open_x11_display(std::chrono::milliseconds timeout = kDefaultX11OpenTimeout);

// The atom for `name`, created when missing.
Atom x11_atom(Display* dpy, const char* name);

// A window property read whole: its type, format (8, 16 or 32) and items. Format-32
// items are stored as C longs by Xlib, so `longs()` gives them at their real width.
struct X11Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  std::string bytes;  // raw item storage as Xlib returned it
  std::vector<unsigned long> longs() const;
};
// Nothing when the window has no such property (or the window has gone away).
std::optional<X11Property> x11_get_property(X11Display& dpy, Window w, Atom property,
                                            Atom type = AnyPropertyType);

}  // namespace tavrin
