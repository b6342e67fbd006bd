// Bitmaps on a standard printer's page (PRNDRAWBMP), as print forms draw them.
#include <cmath>

#include "platform/bmp.h"
#include "printing/printer_drivers.h"
#include "ui/text_util.h"
#include "xbase/functions.h"
#include "xbase/paths.h"

namespace qor {

bool StdPrinter::DrawBitmap(const std::string& file, int col, int row, int width, int height) {
  if (!in_doc_) return false;
  auto path = xb::MapPath(file);
  plat::RgbImage image;
  std::string error;
  if (!path || !plat::ReadBmp(*path, &image, &error)) return false;
  const double x = left_ + std::floor((col - 1) * CharWidth());
  const double y = top_ + std::floor((row - 1) * CharHeight());
  const double w = std::floor(width * CharWidth());
  const double h = std::floor(height * CharHeight());
  const double pt = 72 / ppi_;
  canvas_.Image(x * pt, y * pt, w * pt, h * pt, image.pixels.data(), image.width, image.height);
  return true;
}

namespace {

int IntOf(const xb::Value& v, int fallback) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : fallback; }

const xb::FunctionRegistrar kRegistrar(
    {
        // PRNDRAWBMP(cFile, nCol, nRow, nWidth, nHeight): only on a standard
        // printer object with a document, and only a file that exists.
        {"PRNDRAWBMP",
         [](xb::Args& a) {
           auto* p = dynamic_cast<StdPrinter*>(CurrentPrinterObject().get());
           if (!p || !a[0].IsText()) return xb::Value(false);
           return xb::Value(p->DrawBitmap(a[0].AsText(), IntOf(a[1], 1), IntOf(a[2], 1), IntOf(a[3], 1),
                                          IntOf(a[4], 1)));
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
