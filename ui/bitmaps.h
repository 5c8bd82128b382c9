// The dialogs' pictures, drawn in code (no image files to ship). Each is a
// 24-bit RGB image found by its resource id.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace ui {

struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3, rows top to bottom
};

// Ids of the pictures the system's dialogs show.
enum BitmapId : int {
  kBitmapFingerPrompt = 6009,   // fingerprint login: put your finger on
  kBitmapFingerSuccess = 6010,  // fingerprint login: verified
};

// The picture with that id; nullopt for an id that has no drawing.
std::optional<Bitmap> bitmapById(int id);

}  // namespace ui
