// Uncompressed Windows bitmaps (.BMP) read into rows of RGB pixels, for the
// bitmaps of print forms: 1, 4, 8 (with their palette), 24 and 32 bits a
// pixel, bottom-up or top-down. Compressed and damaged files are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows from the top
};

// The image of a BMP file image; false with *error saying why.
bool DecodeBmp(std::string_view data, RgbImage* out, std::string* error);
// Reads and decodes a file (a host path).
bool ReadBmp(const std::string& path, RgbImage* out, std::string* error);

}  // namespace plat
