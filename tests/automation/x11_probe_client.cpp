// x11-probe-client TITLE RECORD-FILE WIDTH HEIGHT
//
// A plain Xlib window for the desktop-context tests. It fills itself with pure red, names
// itself TITLE (UTF-8), asks the window manager for the focus, and appends one line per
// event to RECORD-FILE, flushed at once:
//   ready X Y W H          the window has the focus; its position and size on the screen
//   button B X Y           button B pressed at root position X, Y
//   key HEX                a key that yields the character U+HEX (Return is 0a, Tab 09)
// It runs until it is killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

FILE* g_record = nullptr;

void record(const char* fmt, long a = 0, long b = 0, long c = 0, long d = 0) {
  std::fprintf(g_record, fmt, a, b, c, d);
  std::fputc('\n', g_record);
  std::fflush(g_record);
}

// The character a key symbol stands for, or 0 for keys that type nothing.
long char_of(KeySym sym) {
  if (sym == XK_Return || sym == XK_KP_Enter) return '\n';
  if (sym == XK_Tab) return '\t';
  if (sym == XK_BackSpace) return '\b';
  if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return static_cast<long>(sym);
  if (sym >= 0x01000100 && sym <= 0x0110ffff) return static_cast<long>(sym - 0x01000000);
  return 0;
}

void set_names(Display* d, Window w, const char* title) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
  XStoreName(d, w, "x11-probe");
  long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  XChangeProperty(d, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<unsigned char*>(host), static_cast<int>(std::strlen(host)));
  XClassHint hint{const_cast<char*>("x11-probe-client"), const_cast<char*>("X11Probe")};
  XSetClassHint(d, w, &hint);
}

void ask_for_focus(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // a request from a pager-like tool: always honoured
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s TITLE RECORD-FILE WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  g_record = std::fopen(argv[2], "a");
  Display* d = XOpenDisplay(nullptr);
  if (!g_record || !d) return 1;
  unsigned width = static_cast<unsigned>(std::atoi(argv[3]));
  unsigned height = static_cast<unsigned>(std::atoi(argv[4]));

  int screen = DefaultScreen(d);
  XColor red{};
  XAllocNamedColor(d, DefaultColormap(d, screen), "#ff0000", &red, &red);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, width, height, 0,
                                 BlackPixel(d, screen), red.pixel);
  set_names(d, w, argv[1]);
  XSelectInput(d, w, KeyPressMask | ButtonPressMask | FocusChangeMask | StructureNotifyMask);
  XMapWindow(d, w);

  bool mapped = false, ready = false;
  for (;;) {
    // A window manager that is still starting may pass over the first request to map
    // the window or to focus it, so each is repeated until it has been carried out.
    if (!XPending(d)) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      if (poll(&p, 1, 100) == 0) {
        if (!mapped) XMapWindow(d, w);
        else if (!ready) ask_for_focus(d, w);
        XFlush(d);
        continue;
      }
    }
    XEvent ev;
    XNextEvent(d, &ev);
    switch (ev.type) {
      case MapNotify:
        mapped = true;
        ask_for_focus(d, w);
        break;
      case FocusIn:
        if (!ready) {
          ready = true;
          int x = 0, y = 0;
          Window child;
          XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
          record("ready %ld %ld %ld %ld", x, y, width, height);
        }
        break;
      case ButtonPress:
        record("button %ld %ld %ld", ev.xbutton.button, ev.xbutton.x_root, ev.xbutton.y_root);
        break;
      case KeyPress: {
        char buf[32];
        KeySym sym = NoSymbol;
        XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
        if (long c = char_of(sym)) record("key %lx", c);
        break;
      }
      case MappingNotify:
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
      default:
        break;
    }
  }
}
