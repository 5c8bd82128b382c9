/*
 * Computes a picture pixel by pixel on request and keeps nothing between calls. bitmapById turns
 * the id into a mark; draw picks that mark's colours, takes the fingerprint's colour at each point
 * and then lets stroke paint over it. The mark has to come second, since stroke overwrites the
 * pixel it is given.
 */
#include "ui/bitmaps.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr int kSize = 101;

struct Rgb {
  uint8_t r, g, b;
};

double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay;
  // Clamping t keeps the nearest point on the segment, so strokes get round ends: from (24, 46) to
  // (24, 56)-(42, 74), t is -180/648, becomes 0, and the distance is 10. The two ends must differ,
  // or this divides by zero.
  double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A fingerprint: elliptic ridges around a core, with a gentle whorl, inside
// an oval pad, on a pale panel with a rounded frame.
Rgb fingerprintPixel(int x, int y, Rgb ridge, Rgb panel) {
  const double cx = 50, cy = 56;
  double dx = (x - cx) / 31.0, dy = (y - cy) / 40.0;
  double pad = dx * dx + dy * dy;
  // Near a corner both parts add up, which cuts the corner off. Along y = 50, x = 3 gives 7 and x
  // = 4 gives 6, so the frame is two pixels wide there.
  double corner = std::max(std::abs(x - 50.0) - 40.0, 0.0) + std::max(std::abs(y - 50.0) - 40.0, 0.0);
  if (corner > 7.0 || x < 2 || y < 2 || x > kSize - 3 || y > kSize - 3) return Rgb{255, 255, 255};
  if (corner > 5.0) return Rgb{static_cast<uint8_t>(ridge.r / 2 + 100), static_cast<uint8_t>(ridge.g / 2 + 100),
                              static_cast<uint8_t>(ridge.b / 2 + 100)};
  if (pad > 1.0) return panel;
  double angle = std::atan2(y - cy, x - cx);
  // The angle's factor in the sine must stay a whole number: atan2 jumps from pi to -pi left of
  // the core, and a fraction would show a seam there.
  double radius = std::hypot((x - cx) * 1.15, (y - cy) * 0.9) + 2.2 * std::sin(angle * 2.0 + 0.6);
  double phase = std::fmod(radius, 5.5);
  // Radius 12 leaves a phase of 1.0 and is ridge; 14 leaves 3.0 and is gap.
  bool onRidge = phase < 2.3;
  // A short break across the ridges, as real prints have.
  if (std::abs(x - 63.0 + 0.4 * (y - 40.0)) < 1.2 && y > 30 && y < 62) onRidge = false;
  return onRidge ? ridge : Rgb{250, 251, 253};
}

enum class Mark { None, Check, Cross, Clock };

// A thick stroke with a white rim, so the mark reads on the ridges.
bool stroke(double d, Rgb colour, Rgb& p) {
  if (d < 6.0) p = colour;
  else if (d < 8.5) p = Rgb{255, 255, 255};
  else return false;
  return true;
}

Bitmap draw(Mark mark) {
  Bitmap bitmap{kSize, kSize, std::vector<uint8_t>(kSize * kSize * 3)};
  const bool green = mark == Mark::Check;
  const bool grey = mark == Mark::Cross || mark == Mark::Clock;
  const Rgb ridge = green ? Rgb{46, 125, 70} : grey ? Rgb{110, 116, 128} : Rgb{32, 74, 150};
  const Rgb panel = green ? Rgb{226, 244, 230} : grey ? Rgb{236, 236, 238} : Rgb{228, 236, 248};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      Rgb p = fingerprintPixel(x, y, ridge, panel);
      switch (mark) {
        case Mark::Check:
          stroke(std::min(segmentDistance(x, y, 24, 56, 42, 74), segmentDistance(x, y, 42, 74, 80, 32)), Rgb{22, 160, 60}, p);
          break;
        case Mark::Cross:
          stroke(std::min(segmentDistance(x, y, 28, 30, 74, 78), segmentDistance(x, y, 74, 30, 28, 78)), Rgb{200, 40, 40}, p);
          break;
        case Mark::Clock: {
          double r = std::hypot(x - 62.0, y - 64.0);
          if (r < 26.0) p = Rgb{255, 255, 255};
          // The added 3.0 thins the ring to |r - 22| < 3. The hands are tried just where the ring
          // painted nothing, so their white rim cannot cut into it.
          if (!stroke(std::abs(r - 22.0) + 3.0, Rgb{210, 130, 20}, p) && r < 22.0)
            stroke(std::min(segmentDistance(x, y, 62, 64, 62, 49), segmentDistance(x, y, 62, 64, 73, 70)) + 2.5,
                   Rgb{210, 130, 20}, p);
          break;
        }
        case Mark::None:
          break;
      }
      uint8_t* out = &bitmap.rgb[(y * kSize + x) * 3];
      out[0] = p.r;
      out[1] = p.g;
      out[2] = p.b;
    }
  }
  return bitmap;
}

}  // namespace

std::optional<Bitmap> bitmapById(int id) {
  switch (id) {
    case kBitmapFingerPrompt:
    case kBitmapApiPrompt: return draw(Mark::None);
    case kBitmapFingerSuccess:
    case kBitmapApiSuccess: return draw(Mark::Check);
    case kBitmapApiFailure: return draw(Mark::Cross);
    case kBitmapApiTimeout: return draw(Mark::Clock);
    default: return std::nullopt;
  }
}

}  // namespace ui
