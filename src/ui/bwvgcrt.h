// The dialog's window class: a console child window with the data of the
// runtime's console window class (lModal, TitleBar, Resizable, Title, Icon,
// Closable, aPos, aSize) and the window style a dialog asks for. As an
// object (class "BWVGCRT", made by the function BWVGCRT()) it answers NEW,
// CREATE, DESTROY and its data by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/colour.h"
#include "xbase/value.h"

namespace qor {

// Window style bits, as the console window class reports them.
inline constexpr uint32_t WS_POPUP = 0x80000000u;
inline constexpr uint32_t WS_CAPTION = 0x00C00000u;
inline constexpr uint32_t WS_SYSMENU = 0x00080000u;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000u;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000u;

class BWvgCrt : public xb::Object {
 public:
  std::string ClassName() const override { return "BWVGCRT"; }
  xb::Value Send(std::string_view message, xb::Args& args) override;
  bool GcTrace(xb::GcVisitor& v) const override;
  void GcRelease(xb::GcBag& bag) override;

  // Opens the window: a modal one is a new child window of aSize[1] + 1 rows
  // and aSize[2] + 1 columns at aPos of the selected window (negative:
  // centred), selected until it is destroyed; a non-modal one keeps the
  // current window. Returns false when it is open already.
  bool Create();
  // Closes it; the window selected before is selected again.
  void Destroy();
  bool IsOpen() const noexcept { return handle_ > 0; }
  int Handle() const noexcept { return handle_; }
  uint32_t Style() const noexcept { return style_; }

  bool modal = true;
  bool title_bar = true;
  bool resizable = false;
  bool closable = true;
  bool visible = true;
  std::string title;
  xb::Value icon;
  int row = -1, col = -1;            // aPos
  int last_row = 24, last_col = 79;  // aSize
  xb::con::Attr attr = 0x07;         // the window's cells and frame

 private:
  int handle_ = 0;
  uint32_t style_ = 0;
};

}  // namespace qor
