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
  // The user API's prompt has its own resource ids for the same pictures,
  // and two more.
  kBitmapApiFailure = 3012,     // cancelled or not matched
  kBitmapApiPrompt = 3013,
  kBitmapApiSuccess = 3014,
  kBitmapApiTimeout = 3015,
};

// The picture with that id; nullopt for an id that has no drawing.
std::optional<Bitmap> bitmapById(int id);

}  // namespace ui
