// The BMP reader.
#include "platform/bmp.h"

#include <fstream>
#include <iterator>

namespace plat {
namespace {

uint32_t U32(std::string_view d, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(d[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24;
}
uint16_t U16(std::string_view d, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8);
}

// A bitmap larger than this many pixels is not drawn.
constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

}  // namespace

bool DecodeBmp(std::string_view d, RgbImage* out, std::string* error) {
  auto fail = [&](const char* why) {
    *error = why;
    return false;
  };
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return fail("not a BMP file");
  const uint32_t offset = U32(d, 10);
  const uint32_t header = U32(d, 14);
  if (header < 40 || 14 + static_cast<uint64_t>(header) > d.size()) return fail("unsupported BMP header");
  const int32_t width = static_cast<int32_t>(U32(d, 18));
  int32_t height = static_cast<int32_t>(U32(d, 22));
  const uint16_t bpp = U16(d, 28);
  const uint32_t compression = U32(d, 30);
  uint32_t colours = U32(d, 46);
  if (compression != 0 && !(compression == 3 && bpp == 32)) return fail("compressed BMP");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return fail("unsupported BMP depth");
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels)
    return fail("bad BMP size");
  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    if (colours == 0 || colours > (1u << bpp)) colours = 1u << bpp;
    size_t at = 14 + header;
    if (at + static_cast<uint64_t>(colours) * 4 > d.size()) return fail("damaged BMP palette");
    for (uint32_t i = 0; i < colours; ++i, at += 4)
      palette.push_back(static_cast<uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16 |
                        static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
                        static_cast<unsigned char>(d[at]));
  }
  const uint64_t stride = ((static_cast<uint64_t>(bpp) * static_cast<uint64_t>(width) + 31) / 32) * 4;
  if (offset > d.size() || stride * static_cast<uint64_t>(height) > d.size() - offset) return fail("damaged BMP data");
  out->width = width;
  out->height = height;
  out->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = offset + static_cast<size_t>(top_down ? y : height - 1 - y) * stride;
    uint32_t* dst = &out->pixels[static_cast<size_t>(y) * static_cast<size_t>(width)];
    for (int32_t x = 0; x < width; ++x) {
      uint32_t px;
      if (bpp >= 24) {
        size_t at = row + static_cast<size_t>(x) * (bpp / 8);
        px = static_cast<uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16 |
             static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
             static_cast<unsigned char>(d[at]);
      } else {
        size_t bit = static_cast<size_t>(x) * bpp;
        unsigned char byte = static_cast<unsigned char>(d[row + bit / 8]);
        unsigned index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        px = index < palette.size() ? palette[index] : 0;
      }
      dst[x] = px;
    }
  }
  return true;
}

bool ReadBmp(const std::string& path, RgbImage* out, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = path + ": cannot be read";
    return false;
  }
  std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return DecodeBmp(data, out, error);
}

}  // namespace plat
