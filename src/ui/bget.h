// The system's input field: BGet, the runtime's GET with text selection
// (Shift+arrows, Shift+Home/End, dragging the mouse), clipboard cut, copy
// and paste, and a context menu; and its cargo, the GetCargo record that
// carries help name, prompt, description, per-key validation, a value
// picker and, for controls, the control kind, action and current value.
//
// GETNEW is replaced so that every field, also those the runtime's own
// commands make, is a BGet. Fields the READ engine reads carry a GetCargo
// (made by GETCARGOPREPARE, ALERTGET or BUTTONNEW); the accessors below
// answer defaults for a field without one.
#pragma once

#include <memory>
#include <string>

#include "console/get.h"
#include "xbase/value.h"

namespace qor {

// Slots of GetCargo (element 1 of the field's cargo, an 11-slot array).
enum CargoSlot : int {
  kCargoHelpName = 1,
  kCargoHelpItem = 2,
  kCargoHelpChk = 3,
  kCargoPrompt = 4,
  kCargoDescript = 5,
  kCargoValidKey = 6,
  kCargoButton = 7,
  kCargoValue = 8,
  kCargoAction = 9,
  kCargoCtlValue = 10,
  kCargoBasePicture = 11,
};
inline constexpr int kCargoSlots = 11;

// ButtonType: the kind of a control (slot 7); kPlainField for a plain field.
enum ButtonType : int {
  kPlainField = -1,
  kPushButton = 0,
  kCancelButton = 1,
  kOkButton = 2,
  kCheckBox = 3,
  kDropDownList = 4,
  kRadioButton = 5,
  kComboBox = 6,
  kDisplayItem = 7,
};

class BGet : public xb::con::Get {
 public:
  using Get::Get;

  std::string ClassName() const override { return "BGET"; }
  xb::Value Send(std::string_view message, xb::Args& args) override;

  void Display() override;
  void Right() override;
  void Left() override;
  void Home() override;
  void End() override;
  void Delete() override;
  void KillFocus() override;

  // Called for each key before it is applied: starts or extends a selection
  // while Shift is held, or on a drag of the primary mouse button.
  void CheckSelected(int key);
  // After each key: keeps the selection shown while Shift is held, else ends it.
  void CheckUnSelected();
  bool IsSelected() const noexcept { return begin_ > 0 && end_ >= 0; }
  // The selected characters of the buffer, and their 1-based span.
  std::string SelectedText() const;
  bool SelectedSpan(int* first, int* last) const;
  void ClipboardDel();
  void ClipboardCut();
  bool ClipboardCopy();
  // The menu of a secondary click: cut, copy, paste (through MYALERT).
  void ContextMenu();

  int begin_select() const noexcept { return begin_; }
  int end_select() const noexcept { return end_; }

 private:
  void EndSelection();

  bool is_select_ = false;
  bool mouse_select_ = false;
  std::string select_buffer_;
  int begin_ = 0;
  int end_ = 0;
  xb::Value options_cmenu_ = xb::Value(0);
};

// The GetCargo slot of a field, nullptr when the field has none.
xb::Value* CargoSlotOf(xb::con::Get& g, int slot);
// A slot's value, NIL without a GetCargo.
xb::Value CargoOf(xb::con::Get& g, int slot);
// Sets a slot, making the GetCargo first when the field has none.
void SetCargo(xb::con::Get& g, int slot, xb::Value v);
// Makes the field's GetCargo unless it already has one (GETCARGOPREPARE).
void PrepareCargo(xb::con::Get& g, const xb::Value& help_name, const xb::Value& prompt,
                  const xb::Value& descript, const xb::Value& valid_key, const xb::Value& value);
// The control kind (kPlainField for a plain field).
int ButtonTypeOf(xb::con::Get& g);
// WIDTH: the length of the value formatted with the picture; 0 for NIL.
int FieldWidth(xb::con::Get& g);
// The field as a value (the object the blocks receive).
xb::Value FieldValue(xb::con::Get& g);

// Help of a field: looks the HelpItem up (GETHELPITEM by its help name)
// when it was not yet; shows its hint line / text (DISPHELPLINE,
// DISPHELPTEXT). Each does nothing while the help subsystem is absent.
void LookUpHelp(xb::con::Get& g, bool force = false);
void ShowHintLine(xb::con::Get& g);
// Whether the field has a help text to show; shows it when it has.
bool ShowHelpText(xb::con::Get& g);
void EditHelp(xb::con::Get& g);
// Blanks the hint line (DISPHELPLINE without an item).
void ClearHintLine();

// The value picker (PUTVALUE) and its default form (PUTDEFAULT).
void PutValue(xb::con::Get& g);
void PutDefault(xb::con::Get& g);

// Adds the cargo messages to the field class (once).
void GetSysPrepare();

// The mouse event codes of the active and other button, from the public
// variables DODMOUSEBTN .. DODMOUSEDBLREV (the usual codes when not set).
int MouseBtn();
int MouseBtnRev();
int MouseDbl();
int MouseDblRev();

}  // namespace qor
