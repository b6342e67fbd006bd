// Cell text on PDF pages with cairo.
#include "platform/pdf_canvas.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "xbase/output_file.h"

namespace plat {

// Close releases in a fixed order: the context, then the surface, then the descriptor. Finishing
// the surface pushes its last bytes through WriteToFile into fd, so the descriptor has to outlive
// the surface. Every pointer and fd is reset, so Close may run any number of times.
struct PdfCanvas::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  int fd = -1;  // the file the surface writes to
  // The font's advance per point of size, for each face (regular, bold,
  // italic, bold italic), measured once.
  double advance[4] = {0, 0, 0, 0};
  // These are the ascent and descent of the last font matrix SetFont set on an open context. They
  // stay zero before that, and Ascent and Descent then fall back to 0.8 and 0.2 of the size.
  double ascent = 0, descent = 0;

  ~Impl() { Close(); }
  void Close() {
    if (cr) cairo_destroy(cr);
    if (surface) {
      // The surface is finished before it is destroyed, so the rest of the PDF is written while fd
      // is still open.
      cairo_surface_finish(surface);
      cairo_surface_destroy(surface);
    }
    cr = nullptr;
    surface = nullptr;
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

namespace {

// Bold adds 1 and italic adds 2, giving the advance slots in order: regular 0, bold 1, italic 2,
// bold italic 3.
int FaceIndex(const CellFont& f) { return (f.bold ? 1 : 0) + (f.italic ? 2 : 0); }

// The surface's writes, into the file OpenOutputFile opened.
cairo_status_t WriteToFile(void* closure, const unsigned char* data, unsigned int length) {
  // The closure is the address of Impl::fd, so each call reads the descriptor in effect at that
  // moment. Short writes are continued from where they stopped.
  const int fd = *static_cast<int*>(closure);
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    // A failed or zero-length write becomes a cairo write error. The surface then keeps that error
    // as its status, and End reports it.
    if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

// How many characters a UTF-8 text holds (lead bytes).
size_t CharCount(std::string_view s) {
  size_t n = 0;
  // Only continuation bytes (10xxxxxx) are skipped. For example, "ąb" is the bytes C4 85 62, which
  // counts 2.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

PdfCanvas::PdfCanvas() : impl_(std::make_unique<Impl>()) {}
PdfCanvas::~PdfCanvas() = default;

bool PdfCanvas::Begin(const std::string& path, double width_pt, double height_pt, std::string* error,
                      bool* refused) {
  // A canvas can be reused. Whatever document was open is dropped here without its file being
  // removed.
  impl_->Close();
  path_ = path;
  drawn_ = page_drawn_ = false;
  // The page being drawn counts as a page from the start.
  pages_ = 1;
  if (refused) *refused = false;
  // Opened, looked at for locks on that descriptor and only then emptied:
  // a file another program locks in between keeps its bytes.
  xb::OutputRefusal refusal = xb::OutputRefusal::kNone;
  impl_->fd = xb::OpenOutputFile(path, /*append=*/false, &refusal);
  if (impl_->fd < 0) {
    if (refusal != xb::OutputRefusal::kNone) {
      if (refused) *refused = true;
      *error = path + ": a data file or a file in use, not replaced";
    } else {
      *error = path + ": " + std::strerror(errno);
    }
    // With path_ empty, a later Abandon unlinks nothing.
    path_.clear();  // nothing of ours to remove
    return false;
  }
  // Cairo writes through the callback into the descriptor opened above, not into a file it opens
  // by name, so the refusal rule holds for the PDF too.
  impl_->surface = cairo_pdf_surface_create_for_stream(WriteToFile, &impl_->fd, width_pt, height_pt);
  cairo_status_t st = cairo_surface_status(impl_->surface);
  if (st != CAIRO_STATUS_SUCCESS) {
    *error = path + ": " + cairo_status_to_string(st);
    // path_ stays set here, so Abandon can still remove the emptied file.
    impl_->Close();
    return false;
  }
  cairo_pdf_surface_set_metadata(impl_->surface, CAIRO_PDF_METADATA_CREATOR, "qoradm");
  impl_->cr = cairo_create(impl_->surface);
  // Before Begin, SetFont only stored the font. Now that a context exists, it is applied for real.
  SetFont(font_);
  return true;
}

bool PdfCanvas::IsOpen() const noexcept { return impl_->cr != nullptr; }

void PdfCanvas::SetFont(const CellFont& font) {
  font_ = font;
  if (font_.points <= 0) font_.points = 1;
  // These clamps keep CellWidth and the font matrix finite: a zero pitch would divide 72 by zero.
  if (font_.chars_per_inch <= 0) font_.chars_per_inch = 10;
  cairo_t* cr = impl_->cr;
  if (!cr) return;
  std::string family(kCellFontFamily);
  cairo_select_font_face(cr, family.c_str(), font_.italic ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
                         font_.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  double& adv = impl_->advance[FaceIndex(font_)];
  // The advance of "0" is measured at size 100 and divided by 100. An x_advance of 60.2 gives
  // 0.602 per point. The slot is never reset, not even by Begin, so each face is measured once per
  // canvas.
  if (adv <= 0) {
    cairo_set_font_size(cr, 100.0);
    cairo_text_extents_t te;
    cairo_text_extents(cr, "0", &te);
    adv = te.x_advance > 0 ? te.x_advance / 100.0 : 0.6;
  }
  // Squeezed or stretched sideways so that one character fills one cell.
  cairo_matrix_t m;
  // The x scale makes a glyph's advance exactly one cell, since adv times CellWidth()/adv is
  // CellWidth(). For example, at 10 cpi the cell is 7.2 pt, and with adv 0.602 the x scale is
  // about 11.96 against a y scale of 12. At 17 cpi the x scale is about 7.03, so the glyphs come
  // out narrower. This also replaces the size-100 matrix set for measuring.
  cairo_matrix_init_scale(&m, CellWidth() / adv, font_.points);
  cairo_set_font_matrix(cr, &m);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  // The extents are read after the matrix is set, so they are in points at the real size.
  impl_->ascent = fe.ascent;
  impl_->descent = fe.descent;
}

double PdfCanvas::Ascent() const noexcept { return impl_->ascent > 0 ? impl_->ascent : font_.points * 0.8; }
double PdfCanvas::Descent() const noexcept { return impl_->descent > 0 ? impl_->descent : font_.points * 0.2; }

void PdfCanvas::Text(double x, double y_top, std::string_view utf8) {
  cairo_t* cr = impl_->cr;
  if (!cr || utf8.empty()) return;
  double baseline = y_top + Ascent();
  double cell = CellWidth();
  cairo_scaled_font_t* sf = cairo_get_scaled_font(cr);
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  cairo_text_cluster_t* clusters = nullptr;
  int nclusters = 0;
  cairo_text_cluster_flags_t flags{};
  // When the text cannot be mapped to glyphs, nothing is drawn and the page is not marked as
  // drawn.
  cairo_status_t st = cairo_scaled_font_text_to_glyphs(sf, x, baseline, utf8.data(), static_cast<int>(utf8.size()),
                                                       &glyphs, &count, &clusters, &nclusters, &flags);
  if (st != CAIRO_STATUS_SUCCESS) return;
  // Each cluster (one character here) starts at its cell.
  int g = 0;
  size_t byte = 0;
  // Cairo's own glyph positions are overwritten. All glyphs of a cluster go to the cluster's first
  // cell, and cell_no then moves on by the number of characters in the cluster. For "ab" at x 72
  // with 7.2 pt cells, the glyphs land at 72 and 79.2.
  for (int c = 0, cell_no = 0; c < nclusters; ++c) {
    std::string_view piece = utf8.substr(byte, static_cast<size_t>(clusters[c].num_bytes));
    for (int k = 0; k < clusters[c].num_glyphs && g < count; ++k, ++g) {
      glyphs[g].x = x + cell_no * cell;
      glyphs[g].y = baseline;
    }
    cell_no += static_cast<int>(CharCount(piece));
    byte += static_cast<size_t>(clusters[c].num_bytes);
  }
  cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs, count, clusters, nclusters, flags);
  if (font_.underline) {
    double w = static_cast<double>(CharCount(utf8)) * cell;
    double y = baseline + font_.points * 0.12;
    cairo_set_line_width(cr, font_.points * 0.06);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w, y);
    cairo_stroke(cr);
  }
  cairo_glyph_free(glyphs);
  cairo_text_cluster_free(clusters);
  drawn_ = page_drawn_ = true;
}

void PdfCanvas::Image(double x, double y_top, double w, double h, const uint32_t* pixels, int width, int height) {
  cairo_t* cr = impl_->cr;
  if (!cr || !pixels || width <= 0 || height <= 0 || w <= 0 || h <= 0) return;
  // RGB24 ignores the top byte, which matches the 0x00RRGGBB input.
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    return;
  }
  // Pixels are written between a flush and mark_dirty. They are copied row by row because the
  // stride can exceed width times 4.
  cairo_surface_flush(img);
  unsigned char* data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
    for (int x2 = 0; x2 < width; ++x2) row[x2] = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x2];
  }
  cairo_surface_mark_dirty(img);
  cairo_save(cr);
  cairo_translate(cr, x, y_top);
  // This maps the pixel grid onto the box. For example, 300 pixels into 72 pt is 0.24 pt per
  // pixel.
  cairo_scale(cr, w / width, h / height);
  cairo_set_source_surface(cr, img, 0, 0);
  cairo_paint(cr);
  // Save and restore keep the translation and scale away from later drawing.
  cairo_restore(cr);
  cairo_surface_destroy(img);
  drawn_ = page_drawn_ = true;
}

void PdfCanvas::NewPage() {
  if (!impl_->cr) return;
  cairo_show_page(impl_->cr);
  page_drawn_ = false;
  ++pages_;
}

bool PdfCanvas::End(std::string* error) {
  // When no document is open, this returns false without setting *error.
  if (!impl_->surface) return false;
  // Finishing emits the page being written unless it is blank and not the
  // only one (an eject at the end leaves no empty page behind).
  if (!page_drawn_ && pages_ > 1) --pages_;
  cairo_surface_finish(impl_->surface);
  cairo_status_t st = cairo_surface_status(impl_->surface);
  // The file's close checked too: a network file system reports there a
  // write it could not make.
  const int fd = impl_->fd;
  // The descriptor is taken out of Impl before Close, so Close leaves it open. Closing it here
  // lets its result and errno be observed.
  impl_->fd = -1;
  impl_->Close();
  const bool closed = fd < 0 || ::close(fd) == 0;
  const int e = errno;
  // A cairo error takes precedence over a close error when both occur.
  if (st != CAIRO_STATUS_SUCCESS) {
    *error = path_ + ": " + cairo_status_to_string(st);
    return false;
  }
  if (!closed) {
    *error = path_ + ": " + std::strerror(e);
    return false;
  }
  return true;
}

void PdfCanvas::Abandon() {
  impl_->Close();
  // The surface is finished before the unlink. After a Begin that could not open the file, path_
  // is empty and nothing is removed.
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace plat
