#include "automation/x11_display.h"


#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrin {
namespace {

// What went wrong on one of our connections since it was last asked.
struct ConnectionTrouble {
  bool has_error = false;
  XErrorEvent first_error{};
  bool broken = false;
  int users = 0;  // a freed Display* may come back from the next XOpenDisplay
};

std::mutex g_mu;
std::map<Display*, ConnectionTrouble> g_ours;
XErrorHandler g_prev_error = nullptr;
XIOErrorHandler g_prev_io = nullptr;

int on_x_error(Display* d, XErrorEvent* e) {
  XErrorHandler prev;
  {
    std::lock_guard lock(g_mu);
    auto it = g_ours.find(d);
    if (it != g_ours.end()) {
      if (!it->second.has_error) {
        it->second.has_error = true;
        it->second.first_error = *e;
      }
      return 0;
    }
    prev = g_prev_error;
  }
  return prev ? prev(d, e) : 0;
}

int on_x_io_error(Display* d) {
  XIOErrorHandler prev;
  {
    std::lock_guard lock(g_mu);
    auto it = g_ours.find(d);
    if (it != g_ours.end()) {
      it->second.broken = true;
      return 0;
    }
    prev = g_prev_io;
  }
  return prev ? prev(d) : 0;
}

// Xlib's default after an I/O error is exit(); on our connections the command fails
// instead and the process carries on.
void stay_alive_on_io_error(Display* d, void*) {
  std::lock_guard lock(g_mu);
  auto it = g_ours.find(d);
  if (it != g_ours.end()) it->second.broken = true;
}

// Installs the chaining handlers once, keeping whatever was there before (the desktop
// runtime's own) for connections that are not ours. A runtime that later swaps handlers
// for a moment hands errors of connections it does not know back to the one it found.
void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XErrorHandler prev_error = XSetErrorHandler(on_x_error);
    XIOErrorHandler prev_io = XSetIOErrorHandler(on_x_io_error);
    std::lock_guard lock(g_mu);
    g_prev_error = prev_error;
    g_prev_io = prev_io;
  });
}

// The trouble recorded for `d` since the last call, cleared.
ConnectionTrouble take_trouble(Display* d) {
  std::lock_guard lock(g_mu);
  auto it = g_ours.find(d);
  if (it == g_ours.end()) return {};
  ConnectionTrouble t = it->second;
  it->second.has_error = false;  // a lost connection stays lost
  return t;
}

struct OpenJob {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  Display* dpy = nullptr;
};

}  // namespace

X11Display::X11Display(X11Display&& other) noexcept : dpy_(other.dpy_) { other.dpy_ = nullptr; }

X11Display::~X11Display() {
  if (!dpy_) return;
  // Closing a broken connection only frees it. The entry stays until then, so that
  // a late error on this connection is still ours.
  XCloseDisplay(dpy_);
  std::lock_guard lock(g_mu);
  auto it = g_ours.find(dpy_);
  if (it != g_ours.end() && --it->second.users <= 0) g_ours.erase(it);
}

Window X11Display::root() const { return DefaultRootWindow(dpy_); }

Status X11Display::sync() {
  if (take_trouble(dpy_).broken) return Err_("the connection to the X display was lost");
  XSync(dpy_, False);
  ConnectionTrouble t = take_trouble(dpy_);
  if (t.broken) return Err_("the connection to the X display was lost");
  if (t.has_error) {
    char text[256] = {0};
    XGetErrorText(dpy_, t.first_error.error_code, text, sizeof text);
    return Err{std::string("the X server refused a request: ") + text + " (request " +
               std::to_string(t.first_error.request_code) + "." +
               std::to_string(t.first_error.minor_code) + ")"};
  }
  return ok_status();
}

Result<X11Display> open_x11_display(std::chrono::milliseconds timeout) {
  const char* env = std::getenv("DISPLAY");
  if (!env || !*env) return Err_("DISPLAY is not set");
  std::string name = env;
  install_handlers();

  auto job = std::make_shared<OpenJob>();
  std::thread([job, name] {
    Display* d = XOpenDisplay(name.c_str());
    std::unique_lock lock(job->mu);
    if (job->abandoned) {
      lock.unlock();
      if (d) XCloseDisplay(d);
      return;
    }
    job->dpy = d;
    job->done = true;
    job->cv.notify_all();
  }).detach();

  std::unique_lock lock(job->mu);
  if (!job->cv.wait_for(lock, timeout, [&] { return job->done; })) {
    job->abandoned = true;
    return Err{"the X display \"" + name + "\" did not answer within " +
               std::to_string(timeout.count()) + " ms"};
  }
  if (!job->dpy) return Err{"cannot open X display \"" + name + "\""};
  Display* d = job->dpy;
  lock.unlock();
  {
    std::lock_guard guard(g_mu);
    ConnectionTrouble& t = g_ours[d];
    t.has_error = false;
    t.broken = false;
    ++t.users;
  }
  XSetIOErrorExitHandler(d, stay_alive_on_io_error, nullptr);
  return X11Display(d);
}

Atom x11_atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

std::vector<unsigned long> X11Property::longs() const {
  std::vector<unsigned long> out;
  if (format != 32) return out;
  out.resize(count);
  std::memcpy(out.data(), bytes.data(), count * sizeof(unsigned long));
  return out;
}

std::optional<X11Property> x11_get_property(X11Display& dpy, Window w, Atom property,
                                            Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(dpy.get(), w, property, 0, 1L << 20, False, type,
                                  &actual_type, &format, &count, &after, &data);
  take_trouble(dpy.get());  // a window that has gone away is simply "no property"
  std::unique_ptr<unsigned char, int (*)(void*)> hold(data, XFree);
  if (status != Success || actual_type == None || !data) return std::nullopt;
  if (type != AnyPropertyType && actual_type != type) return std::nullopt;
  X11Property p;
  p.type = actual_type;
  p.format = format;
  p.count = count;
  std::size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
  p.bytes.assign(reinterpret_cast<const char*>(data), count * unit);
  return p;
}

}  // namespace tavrin
