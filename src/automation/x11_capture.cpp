/*
 * Fetches the root window's image from the X server and repacks it as tight RGB triples.
 * grab_root_window turns down colour-mapped visuals, since their pixel values are palette indexes
 * that masks cannot split. It then derives one Channel per colour and passes each pixel through
 * pixel_at and the three channels.
 */
#include "automation/x11_capture.h"


#include <memory>

namespace tavrin {
namespace {

// Where one colour channel sits in a pixel value, and how to widen it to 8 bits.
struct Channel {
  int shift = 0;
  int bits = 0;
  explicit Channel(unsigned long mask) {
    // A zero mask has no set bit to stop the loop below; leaving bits at 0 makes value() return 0.
    if (!mask) return;
    // The mask 0xF800 gives shift 11 and then 5 bits.
    while (!(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    while (mask & 1) {
      mask >>= 1;
      ++bits;
    }
  }
  std::uint8_t value(unsigned long pixel) const {
    if (bits == 0) return 0;
    unsigned long v = (pixel >> shift) & ((1UL << bits) - 1);
    // Wider channels keep their top 8 bits: 1023 in 10 bits becomes 255.
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    // Scales the full range to 0..255, rounding to nearest: in 5 bits, 31 gives 255 and 16 gives
    // (4080 + 15) / 31 = 132.
    return static_cast<std::uint8_t>((v * 255 + ((1UL << bits) - 1) / 2) / ((1UL << bits) - 1));
  }
};

unsigned long pixel_at(XImage* img, int x, int y) {
  // The common 32-bit layout is read directly; everything else through Xlib.
  if (img->bits_per_pixel == 32 && img->byte_order == LSBFirst) {
    // Rows are stepped by bytes_per_line because they may be padded beyond the pixels.
    const auto* row = reinterpret_cast<const std::uint8_t*>(img->data) +
                      static_cast<std::size_t>(y) * img->bytes_per_line;
    const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
    // The top byte is widened before the shift, since shifting it by 24 as an int could reach the
    // sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long>(p[3]) << 24);
  }
  return XGetPixel(img, x, y);
}

}  // namespace

Result<RgbImage> grab_root_window(X11Display& dpy) {
  Display* d = dpy.get();
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, dpy.root(), &attrs))
    return Err_("the screen's size could not be read");
  if (attrs.visual->c_class != TrueColor && attrs.visual->c_class != DirectColor)
    return Err_("the screen uses a colour-mapped visual, which is not supported");

  XImage* raw = XGetImage(d, dpy.root(), 0, 0, static_cast<unsigned>(attrs.width),
                          static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (!raw) {
    // Collects the protocol error recorded for the failed request, so that the message can give
    // the server's reason.
    Status s = dpy.sync();
    return Err{"the screen image could not be read" + (s.ok() ? "" : ": " + s.error())};
  }
  auto destroy = [](XImage* i) { XDestroyImage(i); };
  std::unique_ptr<XImage, decltype(destroy)> img(raw, destroy);

  // The image's own masks come first; the visual's stand in when the image carries none.
  Channel red(img->red_mask ? img->red_mask : attrs.visual->red_mask);
  Channel green(img->green_mask ? img->green_mask : attrs.visual->green_mask);
  Channel blue(img->blue_mask ? img->blue_mask : attrs.visual->blue_mask);

  RgbImage out;
  out.width = static_cast<std::uint32_t>(img->width);
  out.height = static_cast<std::uint32_t>(img->height);
  // Sized exactly for the loop below, which writes three bytes per pixel through dst without
  // bounds checks.
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  char* dst = out.pixels.data();
  for (int y = 0; y < img->height; ++y) {
    for (int x = 0; x < img->width; ++x) {
      unsigned long p = pixel_at(img.get(), x, y);
      *dst++ = static_cast<char>(red.value(p));
      *dst++ = static_cast<char>(green.value(p));
      *dst++ = static_cast<char>(blue.value(p));
    }
  }
  return out;
}

}  // namespace tavrin
