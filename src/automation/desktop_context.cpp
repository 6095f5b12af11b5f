/*
 * Finds the active window, names its application and title, and reads the clipboard's text. The
 * window comes from the root's _NET_ACTIVE_WINDOW or, failing that, from climbing up from the
 * input focus. Application and title are then looked up separately on one connection, so either
 * can be missing without losing the other. The clipboard path opens a display only to test that it
 * is reachable and leaves the reading to a child program, run at most twice.
 */
#include "automation/desktop_context.h"

#include <unistd.h>

#include "core/child_run.h"
#include "automation/x11_display.h"
#include "core/atomic_file.h"
#include "core/text.h"

namespace tavrin {
namespace {

constexpr const char* kUnknownApp = "Unknown";
constexpr const char* kUnknownWindow = "Unknown Window";
constexpr std::size_t kCommLimit = 15;  // the kernel keeps at most this many bytes

// Reads a property that holds a window id. The format is checked because longs() is empty for
// anything but 32, and the count because item 0 must exist. A stored None counts as no window,
// which sends get_active_window on to the focus search.
std::optional<Window> window_property(X11Display& dpy, Window w, const char* name) {
  auto p = x11_get_property(dpy, w, x11_atom(dpy.get(), name), XA_WINDOW);
  if (!p || p->format != 32 || p->count == 0) return std::nullopt;
  Window found = p->longs()[0];
  if (found == None) return std::nullopt;
  return found;
}

std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  // Latin-1 bytes equal their code points: 0xE9 becomes U+00E9, two bytes in UTF-8. The unsigned
  // loop variable keeps bytes from 0x80 up from turning negative.
  for (unsigned char c : s) append_utf8(out, c);
  return out;
}

// The window's title: _NET_WM_NAME (UTF-8), else the older WM_NAME in its own encoding.
std::optional<std::string> window_title(X11Display& dpy, Window w) {
  Display* d = dpy.get();
  Atom utf8 = x11_atom(d, "UTF8_STRING");
  if (auto p = x11_get_property(dpy, w, x11_atom(d, "_NET_WM_NAME"), utf8); p && p->format == 8)
    return utf8_lossy(p->bytes);
  auto p = x11_get_property(dpy, w, XA_WM_NAME);
  if (!p || p->format != 8) return std::nullopt;
  if (p->type == XA_STRING) return latin1_to_utf8(p->bytes);
  if (p->type == utf8) return utf8_lossy(p->bytes);
  // Xlib converts the remaining encodings. The structure only borrows the bytes of p, so p must
  // stay alive through the call; at format 8 the item count is also the byte count.
  XTextProperty prop{reinterpret_cast<unsigned char*>(p->bytes.data()), p->type, 8, p->count};
  char** list = nullptr;
  int count = 0;
  std::optional<std::string> title;
  // A positive result is the number of characters that could not be converted and still comes with
  // a list; only negative values are failures.
  if (Xutf8TextPropertyToTextList(d, &prop, &list, &count) >= Success && list) {
    if (count > 0) title = utf8_lossy(list[0]);
    XFreeStringList(list);
  }
  return title;
}

std::string host_name() {
  char buf[256] = {0};
  // One byte is held back, so the zero-filled buffer stays terminated even when the name is cut.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

// "box" and "box.example.org" name one machine.
bool same_host(std::string_view a, std::string_view b) {
  // After the swap a is the shorter name, so one prefix test serves both directions. The dot test
  // keeps "box" from matching "boxer".
  if (a.size() > b.size()) std::swap(a, b);
  return b.compare(0, a.size(), a) == 0 && (b.size() == a.size() || b[a.size()] == '.');
}

// The application behind the window: its process when it runs on this machine, else
// the class name the application gave its window.
std::optional<std::string> window_app(X11Display& dpy, Window w) {
  Display* d = dpy.get();
  auto machine = x11_get_property(dpy, w, XA_WM_CLIENT_MACHINE);
  // A process id has meaning only on the machine that gave it, so a window of a remote client must
  // skip the process lookup. A window that names no machine counts as local.
  bool local = !machine || machine->format != 8 ||
               same_host(std::string_view(machine->bytes).substr(0, machine->bytes.find('\0')),
                         host_name());
  if (auto pid = x11_get_property(dpy, w, x11_atom(d, "_NET_WM_PID"), XA_CARDINAL);
      local && pid && pid->format == 32 && pid->count > 0) {
    std::string name = process_name(static_cast<pid_t>(pid->longs()[0]));
    if (!name.empty()) return name;
  }
  if (auto cls = x11_get_property(dpy, w, XA_WM_CLASS, XA_STRING); cls && cls->format == 8) {
    // Two texts, each ended by NUL: the instance name, then the class name.
    std::string_view all(cls->bytes);
    // For "xterm", NUL, "XTerm", NUL the first NUL is at 5, the rest starts at 6 and is cut at its
    // own NUL, giving "XTerm".
    std::size_t nul = all.find('\0');
    if (nul != std::string_view::npos) {
      std::string_view klass = all.substr(nul + 1);
      klass = klass.substr(0, klass.find('\0'));
      if (!klass.empty()) return latin1_to_utf8(klass);
    }
  }
  return std::nullopt;
}

bool has_name(X11Display& dpy, Window w) {
  return window_title(dpy, w).has_value() ||
         x11_get_property(dpy, w, x11_atom(dpy.get(), "_NET_WM_PID")).has_value();
}

// Without an EWMH window manager: the window with the input focus, or its nearest
// ancestor that carries a name.
std::optional<Window> focused_window(X11Display& dpy) {
  Window w = None;
  int revert = 0;
  XGetInputFocus(dpy.get(), &w, &revert);
  // None and PointerRoot are special focus values, not windows to query, and reaching the root
  // means that no ancestor carried a name.
  while (w != None && w != PointerRoot && w != dpy.root()) {
    if (has_name(dpy, w)) return w;
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy.get(), w, &root, &parent, &children, &count)) return std::nullopt;
    // Only the parent is needed, but Xlib allocates the child list at each step up, so it is freed
    // each time.
    if (children) XFree(children);
    w = parent;
  }
  return std::nullopt;
}

// Whether a clipboard owner's list of targets holds a text form.
bool offers_text(std::string_view targets) {
  for (const std::string& t : split_lines(targets)) {
    if (t == "UTF8_STRING" || t == "STRING" || t == "TEXT" || t == "COMPOUND_TEXT" ||
        t.rfind("text/", 0) == 0)
      return true;
  }
  return false;
}

}  // namespace

Json to_json(const ActiveWindowInfo& info) {
  Json j = Json::object();
  j["app_name"] = info.app_name;
  j["os"] = info.os;
  j["window_title"] = info.window_title;
  return j;
}

ActiveWindowInfo make_active_window_info(std::optional<std::string_view> app,
                                         std::optional<std::string_view> title) {
  ActiveWindowInfo info;
  // Only a missing value gives the placeholder; one that is present but blank becomes an empty
  // string.
  info.app_name = app ? std::string(trim_start(*app)) : kUnknownApp;
  info.window_title = title ? std::string(trim_end(*title)) : kUnknownWindow;
  return info;
}

ActiveWindowInfo get_active_window() {
  auto dpy = open_x11_display();
  if (!dpy) return make_active_window_info(std::nullopt, std::nullopt);
  std::optional<Window> w = window_property(*dpy, dpy->root(), "_NET_ACTIVE_WINDOW");
  if (!w) w = focused_window(*dpy);
  if (!w) return make_active_window_info(std::nullopt, std::nullopt);
  auto app = window_app(*dpy, *w);
  auto title = window_title(*dpy, *w);
  return make_active_window_info(app, title);
}

std::string process_name(pid_t pid, const std::filesystem::path& proc) {
  if (pid <= 0) return {};
  fs::path dir = proc / std::to_string(pid);
  auto comm = read_file(dir / "comm");
  if (!comm) return {};
  std::string name = *comm;
  if (!name.empty() && name.back() == '\n') name.pop_back();
  // A name of exactly 15 bytes may have been cut. "gnome-terminal-" with argv0
  // "/usr/libexec/gnome-terminal-server" has the base "gnome-terminal-server", which is longer and
  // starts with the short name, so it replaces it. An unrelated argv0 fails the prefix test and
  // the short name stays.
  if (name.size() == kCommLimit) {
    if (auto cmdline = read_file(dir / "cmdline")) {
      std::string argv0 = cmdline->substr(0, cmdline->find('\0'));
      std::string base = argv0.substr(argv0.rfind('/') == std::string::npos ? 0 : argv0.rfind('/') + 1);
      if (base.size() > name.size() && base.compare(0, name.size(), name) == 0) name = base;
    }
  }
  return utf8_lossy(name);
}

Result<std::string> get_clipboard_text(const ClipboardOptions& options) {
  const std::string failed = "Failed to run " + options.program + ": ";
  {
    auto dpy = open_x11_display();
    if (!dpy) return Err{failed + dpy.error()};
  }
  // Runs the program with the fixed selection arguments plus extra. A failed start and a time-out
  // both become errors, which TRY hands to the caller; the exit status is left for the caller to
  // judge.
  auto ask = [&](std::vector<std::string> extra) -> Result<ChildRun> {
    std::vector<std::string> argv = {options.program, "-selection", "clipboard", "-o"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto run = run_child(argv, options.timeout);
    if (!run) return Err{failed + run.error()};
    if (run->timed_out)
      return Err{failed + "the clipboard's owner did not answer within " +
                 std::to_string(options.timeout.count()) + " ms"};
    return run;
  };
  // Some owners hand out their data for any target asked, an image as "text" included;
  // the list of what the owner offers tells whether there is text at all.
  ChildRun targets = TRY(ask({"-t", "TARGETS"}));
  // Only a successful, non-empty list without a text form proves that there is no text. A failed
  // or empty answer proves nothing, so the plain read below still runs.
  if (targets.succeeded() && !targets.out.empty() && !offers_text(targets.out)) return std::string();
  ChildRun text = TRY(ask({}));
  return utf8_lossy(text.out);
}

}  // namespace tavrin
