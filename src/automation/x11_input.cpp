#include "automation/x11_input.h"


#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "core/text.h"

namespace tavrin {
namespace {

// One key to press: its code, and whether Shift is held around it.
struct Stroke {
  KeyCode code;
  bool shift;
};

// The keyboard map as the server holds it now.
class Keymap {
 public:
  static Result<Keymap> read(Display* d) {
    Keymap m;
    XDisplayKeycodes(d, &m.min_, &m.max_);
    int count = m.max_ - m.min_ + 1;
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(m.min_), count, &m.per_code_);
    if (!syms) return Err_("the keyboard map could not be read");
    std::unique_ptr<KeySym, int (*)(void*)> hold(syms, XFree);
    // The unshifted level of any key wins over a shifted one.
    for (int level = 0; level < 2 && level < m.per_code_; ++level) {
      for (int i = 0; i < count; ++i) {
        KeySym s = syms[i * m.per_code_ + level];
        if (s != NoSymbol && !m.strokes_.count(s))
          m.strokes_.emplace(s, Stroke{static_cast<KeyCode>(m.min_ + i), level == 1});
      }
    }
    for (int i = count - 1; i >= 0; --i) {
      bool empty = true;
      for (int j = 0; j < m.per_code_; ++j) empty = empty && syms[i * m.per_code_ + j] == NoSymbol;
      if (empty) m.spare_.push_back(static_cast<KeyCode>(m.min_ + i));
    }
    return m;
  }

  std::optional<Stroke> find(KeySym s) const {
    auto it = strokes_.find(s);
    if (it == strokes_.end()) return std::nullopt;
    return it->second;
  }
  const std::vector<KeyCode>& spare() const { return spare_; }
  int per_code() const { return per_code_; }

 private:
  int min_ = 8, max_ = 255, per_code_ = 0;
  std::map<KeySym, Stroke> strokes_;
  std::vector<KeyCode> spare_;
};

void set_mapping(Display* d, KeyCode code, KeySym sym, int per_code) {
  std::vector<KeySym> row(static_cast<std::size_t>(per_code), NoSymbol);
  // Both levels carry the character, so a held Shift cannot change it.
  row[0] = sym;
  if (per_code > 1) row[1] = sym;
  XChangeKeyboardMapping(d, code, per_code, row.data(), 1);
}

// Types strokes with some key codes borrowed for the moment, then gives them back.
class Typist {
 public:
  Typist(X11Display& dpy, const Keymap& map, std::chrono::milliseconds settle)
      : dpy_(dpy), map_(map), settle_(settle) {
    shift_ = XKeysymToKeycode(dpy.get(), XK_Shift_L);
  }

  Status add(KeySym sym) {
    if (auto s = map_.find(sym)) {
      pending_.push_back(*s);
      return ok_status();
    }
    auto it = borrowed_.find(sym);
    if (it == borrowed_.end()) {
      if (map_.spare().empty()) return Err_("the keyboard map has no free key code");
      if (borrowed_.size() == map_.spare().size()) TRY(flush());
      KeyCode code = map_.spare()[borrowed_.size()];
      set_mapping(dpy_.get(), code, sym, map_.per_code());
      it = borrowed_.emplace(sym, code).first;
    }
    pending_.push_back(Stroke{it->second, false});
    return ok_status();
  }

  // Presses everything queued, waits for the server, and returns borrowed key codes.
  Status flush() {
    Display* d = dpy_.get();
    for (const Stroke& s : pending_) {
      bool shift = s.shift && shift_ != 0;
      if (shift) XTestFakeKeyEvent(d, shift_, True, CurrentTime);
      XTestFakeKeyEvent(d, s.code, True, CurrentTime);
      XTestFakeKeyEvent(d, s.code, False, CurrentTime);
      if (shift) XTestFakeKeyEvent(d, shift_, False, CurrentTime);
    }
    pending_.clear();
    Status typed = dpy_.sync();
    if (!borrowed_.empty()) {
      if (typed.ok()) std::this_thread::sleep_for(settle_);
      for (const auto& [sym, code] : borrowed_) set_mapping(d, code, NoSymbol, map_.per_code());
      borrowed_.clear();
      Status restored = dpy_.sync();
      if (typed.ok() && !restored.ok()) return restored;
    }
    return typed;
  }

 private:
  X11Display& dpy_;
  const Keymap& map_;
  std::chrono::milliseconds settle_;
  KeyCode shift_ = 0;
  std::vector<Stroke> pending_;
  std::map<KeySym, KeyCode> borrowed_;
};

}  // namespace

std::optional<KeySym> keysym_for_char(char32_t c) {
  switch (c) {
    case U'\n':
    case U'\r':
      return XK_Return;
    case U'\t':
      return XK_Tab;
    case U'\b':
      return XK_BackSpace;
    default:
      break;
  }
  if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return std::nullopt;
  if (c <= 0xff) return static_cast<KeySym>(c);  // Latin-1 key symbols are the code points
  if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return std::nullopt;
  return static_cast<KeySym>(0x01000000 | c);
}

bool xtest_available(X11Display& dpy) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  return XTestQueryExtension(dpy.get(), &event_base, &error_base, &major, &minor);
}

Status xtest_click(X11Display& dpy, int x, int y) {
  if (!xtest_available(dpy)) return Err_("the X server has no XTest extension");
  Display* d = dpy.get();
  if (!XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime) ||
      !XTestFakeButtonEvent(d, Button1, True, CurrentTime) ||
      !XTestFakeButtonEvent(d, Button1, False, CurrentTime))
    return Err_("the pointer events could not be sent");
  return dpy.sync();
}

Status xtest_type(X11Display& dpy, std::string_view text, std::chrono::milliseconds settle) {
  if (!xtest_available(dpy)) return Err_("the X server has no XTest extension");
  Keymap map = TRY(Keymap::read(dpy.get()));
  Typist typist(dpy, map, settle);
  std::u32string chars = utf8_decode(text);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') continue;
    auto sym = keysym_for_char(chars[i]);
    if (!sym) continue;
    // Fails only before anything was sent (no free key code at all), so a fallback
    // that types the whole text again cannot double it.
    TRY(typist.add(*sym));
  }
  return typist.flush();
}

}  // namespace tavrin
