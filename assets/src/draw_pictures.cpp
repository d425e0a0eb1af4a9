// Draws the console's pictures: the four 75 x 75 unit pictures of the
// components window (JPEG) and the three load-selector knob positions of
// the panel (PNG with transparency). Run from the assets folder:
//   make pictures
// Everything is drawn here from simple shapes, four times oversampled.
#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Colour {
  double r, g, b, a;
};
Colour Rgb(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
Colour Mix(Colour x, Colour y, double t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

constexpr int kScale = 4;

// A canvas in picture coordinates (pixels of the final picture, fractions
// allowed); it stores kScale x kScale samples per pixel.
class Canvas {
 public:
  Canvas(int w, int h, Colour background) : w(w), h(h), px(w * kScale * h * kScale, background) {}

  // Paints every sample whose centre satisfies inside(x, y), with a colour
  // that may depend on the position.
  void Fill(const std::function<bool(double, double)>& inside,
            const std::function<Colour(double, double)>& colour, double x0 = -1e9, double y0 = -1e9,
            double x1 = 1e9, double y1 = 1e9) {
    const int sx0 = std::max(0, static_cast<int>(std::floor(x0 * kScale)));
    const int sy0 = std::max(0, static_cast<int>(std::floor(y0 * kScale)));
    const int sx1 = std::min(w * kScale, static_cast<int>(std::ceil(x1 * kScale)) + 1);
    const int sy1 = std::min(h * kScale, static_cast<int>(std::ceil(y1 * kScale)) + 1);
    for (int sy = sy0; sy < sy1; ++sy) {
      for (int sx = sx0; sx < sx1; ++sx) {
        const double x = (sx + 0.5) / kScale, y = (sy + 0.5) / kScale;
        if (!inside(x, y)) continue;
        const Colour c = colour(x, y);
        Colour& d = px[sy * w * kScale + sx];
        const double a = c.a + d.a * (1 - c.a);
        if (a <= 0) continue;
        d = {(c.r * c.a + d.r * d.a * (1 - c.a)) / a, (c.g * c.a + d.g * d.a * (1 - c.a)) / a,
             (c.b * c.a + d.b * d.a * (1 - c.a)) / a, a};
      }
    }
  }

  void Rect(double x, double y, double rw, double rh, Colour top, Colour bottom, double radius = 0) {
    Fill(
        [=](double px_, double py) {
          if (px_ < x || px_ > x + rw || py < y || py > y + rh) return false;
          const double cx = std::clamp(px_, x + radius, x + rw - radius);
          const double cy = std::clamp(py, y + radius, y + rh - radius);
          return (px_ - cx) * (px_ - cx) + (py - cy) * (py - cy) <= radius * radius;
        },
        [=](double, double py) { return Mix(top, bottom, rh > 0 ? (py - y) / rh : 0); }, x, y, x + rw,
        y + rh);
  }
  void Rect(double x, double y, double rw, double rh, Colour c, double radius = 0) {
    Rect(x, y, rw, rh, c, c, radius);
  }

  void Disc(double cx, double cy, double r, Colour c, double inner = 0) {
    Fill(
        [=](double x, double y) {
          const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          return d2 <= r * r && d2 >= inner * inner;
        },
        [=](double, double) { return c; }, cx - r, cy - r, cx + r, cy + r);
  }
  // A disc lit from the upper left.
  void ShadedDisc(double cx, double cy, double r, Colour light, Colour dark) {
    Fill([=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; },
         [=](double x, double y) {
           const double t = std::clamp(((x - cx) + (y - cy)) / (2.2 * r) + 0.5, 0.0, 1.0);
           return Mix(light, dark, t);
         },
         cx - r, cy - r, cx + r, cy + r);
  }

  // A thick line with round ends.
  void Line(double x0, double y0, double x1, double y1, double width, Colour c) {
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    const double r = width / 2;
    Fill(
        [=](double x, double y) {
          double t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0;
          t = std::clamp(t, 0.0, 1.0);
          const double ex = x0 + t * dx - x, ey = y0 + t * dy - y;
          return ex * ex + ey * ey <= r * r;
        },
        [=](double, double) { return c; }, std::min(x0, x1) - r, std::min(y0, y1) - r,
        std::max(x0, x1) + r, std::max(y0, y1) + r);
  }

  wxImage ToImage(bool alpha) const {
    wxImage image(w, h);
    if (alpha) image.InitAlpha();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        double r = 0, g = 0, b = 0, a = 0;
        for (int j = 0; j < kScale; ++j) {
          for (int i = 0; i < kScale; ++i) {
            const Colour& c = px[(y * kScale + j) * w * kScale + x * kScale + i];
            r += c.r * c.a;
            g += c.g * c.a;
            b += c.b * c.a;
            a += c.a;
          }
        }
        const double n = kScale * kScale;
        if (a > 0) {
          r /= a;
          g /= a;
          b /= a;
        }
        auto byte = [](double v) { return static_cast<unsigned char>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
        image.SetRGB(x, y, byte(r), byte(g), byte(b));
        if (alpha) image.SetAlpha(x, y, byte(a / n));
      }
    }
    return image;
  }

 private:
  int w, h;
  std::vector<Colour> px;
};

const Colour kWindowGrey = Rgb(200, 200, 200);
const Colour kCabinetLight = Rgb(218, 222, 226);
const Colour kCabinetDark = Rgb(150, 156, 164);
const Colour kTrimDark = Rgb(70, 74, 82);
const Colour kCardCream = Rgb(238, 226, 190);
const Colour kShadow = Rgb(0, 0, 0, 0.22);

void Floor(Canvas& c) { c.Rect(4, 68, 67, 4, kShadow, Rgb(0, 0, 0, 0.0), 2); }

// Type 711: a waist-high cabinet; a hopper of cards on top at the right, the
// stacker below it, the operator's keys at the left.
wxImage CardReader() {
  Canvas c(75, 75, kWindowGrey);
  Floor(c);
  c.Rect(8, 30, 60, 40, kCabinetLight, kCabinetDark, 2);          // body
  c.Rect(8, 30, 60, 4, Rgb(240, 242, 244), Rgb(200, 204, 210));   // top edge
  c.Rect(10, 66, 56, 3, kTrimDark);                                // kick plate
  c.Rect(14, 38, 20, 22, Rgb(196, 200, 206), Rgb(170, 176, 184), 1);  // door panel
  c.Line(31, 46, 31, 52, 1.4, kTrimDark);                          // handle
  // Card hopper: a stack of cards in a dark frame.
  c.Rect(40, 14, 24, 18, Rgb(80, 84, 92), Rgb(50, 54, 60), 1.5);
  for (int i = 0; i < 6; ++i) c.Rect(42, 16.5 + i * 2.2, 20, 1.7, kCardCream, Rgb(220, 206, 168));
  c.Rect(42, 15, 20, 1.2, Rgb(190, 60, 50));                       // the top card's edge stripe
  // Stacker and feed slot.
  c.Rect(38, 38, 26, 8, Rgb(60, 64, 70), Rgb(40, 44, 50), 1);
  c.Rect(40, 40, 22, 4, kCardCream, Rgb(214, 200, 160));
  // Keys: start (green), stop (red), and a lamp.
  c.ShadedDisc(16, 26, 2.6, Rgb(120, 220, 120), Rgb(20, 110, 30));
  c.ShadedDisc(23, 26, 2.6, Rgb(240, 120, 110), Rgb(140, 20, 20));
  c.Rect(12, 22, 16, 1.2, kTrimDark);
  return c.ToImage(false);
}

// Type 721: the punch, a taller cabinet with the card path in front, a blank
// card hopper at the left and a stacker of punched cards at the right.
wxImage CardPunch() {
  Canvas c(75, 75, kWindowGrey);
  Floor(c);
  c.Rect(6, 24, 64, 46, kCabinetLight, kCabinetDark, 2);
  c.Rect(6, 24, 64, 4, Rgb(240, 242, 244), Rgb(200, 204, 210));
  c.Rect(8, 66, 60, 3, kTrimDark);
  // Blank cards in the hopper.
  c.Rect(10, 10, 20, 16, Rgb(80, 84, 92), Rgb(50, 54, 60), 1.5);
  for (int i = 0; i < 5; ++i) c.Rect(12, 12.5 + i * 2.3, 16, 1.8, kCardCream, Rgb(220, 206, 168));
  // Punch station: a dark bar with the die.
  c.Rect(10, 32, 56, 9, Rgb(64, 68, 76), Rgb(36, 40, 46), 1.5);
  for (int i = 0; i < 12; ++i) c.Rect(13 + i * 4.2, 35, 2.2, 3, Rgb(200, 200, 190));
  // A punched card in the stacker.
  c.Rect(44, 46, 22, 12, kCardCream, Rgb(224, 210, 172), 1);
  for (int col = 0; col < 9; ++col) {
    for (int row = 0; row < 4; ++row) {
      if ((col * 7 + row * 3) % 5 < 2) c.Rect(46 + col * 2.2, 48 + row * 2.5, 1.1, 1.6, Rgb(40, 40, 40));
    }
  }
  c.Rect(12, 46, 26, 14, Rgb(196, 200, 206), Rgb(170, 176, 184), 1);
  c.Line(35, 50, 35, 56, 1.4, kTrimDark);
  c.ShadedDisc(62, 16, 2.6, Rgb(120, 220, 120), Rgb(20, 110, 30));
  c.ShadedDisc(55, 16, 2.6, Rgb(240, 120, 110), Rgb(140, 20, 20));
  return c.ToImage(false);
}

void Reel(Canvas& c, double cx, double cy, double r) {
  c.Disc(cx, cy, r, Rgb(60, 64, 72));
  c.Disc(cx, cy, r * 0.93, Rgb(120, 84, 50));          // wound tape
  c.Disc(cx, cy, r * 0.55, Rgb(190, 196, 204));        // hub flange
  for (int k = 0; k < 3; ++k) {
    const double a = k * 2.0944 + 0.4;
    c.Disc(cx + std::cos(a) * r * 0.33, cy + std::sin(a) * r * 0.33, r * 0.15, Rgb(60, 64, 72));
  }
  c.Disc(cx, cy, r * 0.12, Rgb(40, 40, 44));
}

// Type 726: a tall tape unit, two reels behind a window at the top, the
// vacuum columns below them and the read-write head between.
wxImage TapeUnit() {
  Canvas c(75, 75, kWindowGrey);
  Floor(c);
  c.Rect(14, 3, 47, 67, kCabinetLight, kCabinetDark, 2);
  c.Rect(17, 6, 41, 30, Rgb(60, 66, 76), Rgb(36, 40, 48), 1.5);   // reel window
  Reel(c, 27.5, 18, 9.5);
  Reel(c, 47.5, 18, 9.5);
  c.Rect(34, 30, 7, 4, Rgb(170, 176, 184));                          // head
  // Vacuum columns with tape loops.
  c.Rect(19, 38, 14, 26, Rgb(40, 44, 52), Rgb(26, 28, 34), 1);
  c.Rect(42, 38, 14, 26, Rgb(40, 44, 52), Rgb(26, 28, 34), 1);
  c.Rect(20.5, 38, 11, 17, Rgb(120, 84, 50), Rgb(96, 66, 40));
  c.Rect(43.5, 38, 11, 12, Rgb(120, 84, 50), Rgb(96, 66, 40));
  c.Rect(14, 66, 47, 3, kTrimDark);
  c.ShadedDisc(37.5, 45, 2.2, Rgb(250, 220, 120), Rgb(170, 120, 20));   // ready lamp
  return c.ToImage(false);
}

// Type 716: a wide printer with its lid, fan-fold paper coming out at the
// top and folding down behind.
wxImage Printer() {
  Canvas c(75, 75, kWindowGrey);
  Floor(c);
  // Paper rising from the lid and falling back.
  c.Rect(20, 4, 35, 26, Rgb(250, 250, 244), Rgb(232, 232, 222));
  for (int i = 0; i < 6; ++i) c.Line(24, 8 + i * 3.5, 24 + (i % 3 == 1 ? 18 : 26), 8 + i * 3.5, 0.8, Rgb(80, 90, 110));
  c.Rect(20, 4, 2, 26, Rgb(210, 214, 206));
  c.Rect(53, 4, 2, 26, Rgb(210, 214, 206));
  for (int i = 0; i < 7; ++i) {
    c.Disc(21, 6 + i * 3.6, 0.5, Rgb(150, 150, 150));
    c.Disc(54, 6 + i * 3.6, 0.5, Rgb(150, 150, 150));
  }
  // Body.
  c.Rect(4, 26, 67, 44, kCabinetLight, kCabinetDark, 2);
  c.Rect(4, 26, 67, 6, Rgb(236, 238, 240), Rgb(196, 200, 206), 2);   // lid
  c.Rect(16, 28, 43, 2.5, Rgb(40, 44, 50), 1);                        // paper slot
  c.Rect(8, 38, 26, 24, Rgb(196, 200, 206), Rgb(170, 176, 184), 1);
  c.Rect(41, 38, 26, 24, Rgb(196, 200, 206), Rgb(170, 176, 184), 1);
  c.Line(34, 46, 34, 54, 1.4, kTrimDark);
  c.Line(41, 46, 41, 54, 1.4, kTrimDark);
  c.Rect(6, 66, 63, 3, kTrimDark);
  c.ShadedDisc(12, 34.5, 1.8, Rgb(120, 220, 120), Rgb(20, 110, 30));
  return c.ToImage(false);
}

// The load selector: a black fluted skirt with a chrome ring and a
// "chicken-head" pointer, turned by `degrees` (negative = left).
wxImage Knob(double degrees) {
  const int size = 60;
  Canvas c(size, size, Rgb(0, 0, 0, 0.0));
  const double cx = 30, cy = 30;
  c.Disc(cx + 1.2, cy + 1.6, 27, Rgb(0, 0, 0, 0.5));                      // shadow
  c.ShadedDisc(cx, cy, 27, Rgb(205, 208, 214), Rgb(95, 98, 106));         // chrome ring
  c.ShadedDisc(cx, cy, 24, Rgb(70, 72, 78), Rgb(8, 8, 10));               // skirt
  for (int k = 0; k < 24; ++k) {                                          // flutes
    const double a = k * M_PI / 12;
    c.Line(cx + std::cos(a) * 19, cy + std::sin(a) * 19, cx + std::cos(a) * 23,
           cy + std::sin(a) * 23, 1.1, Rgb(110, 112, 120, 0.55));
  }
  c.ShadedDisc(cx, cy, 17, Rgb(54, 56, 62), Rgb(14, 14, 16));
  // The pointer bar, then its white index line toward the chosen position.
  const double a = (degrees - 90) * M_PI / 180;
  const double ux = std::cos(a), uy = std::sin(a);
  c.Line(cx - ux * 15, cy - uy * 15, cx + ux * 21, cy + uy * 21, 11, Rgb(28, 28, 32));
  c.Line(cx - ux * 14, cy - uy * 14, cx + ux * 20, cy + uy * 20, 8.5, Rgb(60, 62, 70));
  c.Line(cx - ux * 13, cy - uy * 13 - 0.5, cx + ux * 19, cy + uy * 19 - 0.5, 3, Rgb(96, 98, 108, 0.6));
  c.Line(cx + ux * 3, cy + uy * 3, cx + ux * 19, cy + uy * 19, 2.2, Rgb(250, 250, 240));
  c.Disc(cx + ux * 21.5, cy + uy * 21.5, 1.6, Rgb(255, 220, 60));
  return c.ToImage(true);
}

bool Save(const wxImage& image, const char* name, wxBitmapType type) {
  wxImage copy = image;
  if (type == wxBITMAP_TYPE_JPEG) copy.SetOption(wxIMAGE_OPTION_QUALITY, 95);
  if (!copy.SaveFile(name, type)) {
    std::fprintf(stderr, "can't write %s\n", name);
    return false;
  }
  std::printf("wrote %s\n", name);
  return true;
}

}  // namespace

int main() {
  wxInitializer init;
  wxImage::AddHandler(new wxPNGHandler);
  wxImage::AddHandler(new wxJPEGHandler);
  bool ok = true;
  ok &= Save(CardReader(), "card-reader-711-75x75.jpg", wxBITMAP_TYPE_JPEG);
  ok &= Save(CardPunch(), "card-punch-721-75x75.jpg", wxBITMAP_TYPE_JPEG);
  ok &= Save(TapeUnit(), "tape-726a-75x75.jpg", wxBITMAP_TYPE_JPEG);
  ok &= Save(Printer(), "printer-716-75x75.jpg", wxBITMAP_TYPE_JPEG);
  ok &= Save(Knob(-45), "knob-45left.png", wxBITMAP_TYPE_PNG);
  ok &= Save(Knob(0), "knob-0.png", wxBITMAP_TYPE_PNG);
  ok &= Save(Knob(45), "knob-45right.png", wxBITMAP_TYPE_PNG);
  return ok ? 0 : 1;
}
