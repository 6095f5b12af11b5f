// Build-time tool: draws the application's icon (the tray's picture) as the PNG files of
// the hicolor icon theme that `cmake --install` lays out for the launcher entry, one per
// size the window also uses.
//
//   icon_gen OUT_DIR      writes OUT_DIR/hicolor/<size>x<size>/apps/<identifier>.png
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "core/identity.h"
#include "desktop/pixbuf.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: icon_gen OUT_DIR\n";
    return 2;
  }
  namespace fs = std::filesystem;
  for (int size : tavrin::kAppIconSizes) {
    std::string dim = std::to_string(size) + "x" + std::to_string(size);
    fs::path dir = fs::path(argv[1]) / "hicolor" / dim / "apps";
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::path file = dir / (std::string(tavrin::kAppIdentifier) + ".png");
    GdkPixbuf* icon = tavrin::app_icon_pixbuf(size);
    GError* err = nullptr;
    bool saved = gdk_pixbuf_save(icon, file.c_str(), "png", &err, nullptr);
    g_object_unref(icon);
    if (!saved) {
      std::cerr << "icon_gen: cannot write " << file << ": " << (err ? err->message : "unknown error") << "\n";
      return 1;
    }
  }
  return 0;
}
