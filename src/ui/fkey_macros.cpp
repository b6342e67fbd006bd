// Function-key macros: the texts, their blocks, the key bindings and the editor.
#include "ui/fkey_macros.h"

#include <cstdio>

#include "console/input.h"
#include "ui/text_util.h"
#include "util/guarded.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memfile.h"
#include "xbase/memvar.h"

namespace qor {
namespace {

using xb::Value;

// Deff pads each text to this width so that its input field has room beyond the text's current
// length.
constexpr size_t kFieldWidth = 40;

// The visible array variable of that name, made a public array of 12 NILs
// when it is missing or not an array.
Value& MacroArray(const char* name) {
  Value* v = xb::FindVar(name);
  if (!v) v = &xb::DeclarePublic(name);
  // An array shorter than kMacroSlots is replaced as a whole, so any texts it held are lost; after
  // this, every slot from 1 to kMacroSlots exists for Slot.
  if (!v->IsArray() || v->Len() < static_cast<size_t>(kMacroSlots)) {
    Value a = Value::NewArray();
    a.AsArray()->items.resize(kMacroSlots);
    *v = a;
  }
  return *v;
}

Value* Slot(const char* array, int n) { return MacroArray(array).At(static_cast<size_t>(n)); }

// A non-blank text names the file; otherwise PATHDEF() is used when that function is registered
// and answers a text, else "DEF.MEM".
std::string MacroFile(const Value& file) {
  if (file.IsText() && !Trim(file.AsText()).empty()) return file.AsText();
  Value p = xb::FindFunction("PATHDEF") ? xb::CallFunction("PATHDEF", {}) : Value();
  return p.IsText() ? p.AsText() : std::string("DEF.MEM");
}

// Slot 5, for example, is kept in the file as DEFMEM5.
std::string MemName(int n) { return "DEFMEM" + std::to_string(n); }

// The block typing the result of TKLAWBLOCK[n].
Value TypingBlock(int n) {
  // The block looks up TKLAWBLOCK[n] each time it runs, so a slot recompiled by CmpTKlaw takes
  // effect without rebinding the key; a result that is not text types nothing.
  return Value(xb::MakeNativeBlock([n](xb::Args&) {
    const Value* b = Slot("TKLAWBLOCK", n);
    if (b && b->IsBlock()) {
      Value text = xb::EvalBlock(*b, {});
      if (text.IsText()) xb::con::KeyboardStuff(text.AsText());
    }
    return Value();
  }));
}

Value EmptyTextBlock() {
  return Value(xb::MakeNativeBlock([](xb::Args&) { return Value(""); }));
}

}  // namespace

// Worked values: slot 2 gives -1 and slot 10 gives -9; slot 11 gives -10 - 30 = -40 and slot 12
// gives -41.
int MacroKey(int slot) { return slot <= 10 ? -(slot - 1) : -(slot - 1) - 30; }

void CreateMacroVariables() {
  MacroArray("TKLAWSTRING");
  MacroArray("TKLAWBLOCK");
  Value& eval = MacroArray("TKLAWEVAL");
  // Slot 1 keeps its NIL, so CzytDefKlaw never binds a block for it.
  for (int n = 2; n <= kMacroSlots; ++n) *eval.At(static_cast<size_t>(n)) = TypingBlock(n);
}

void ReadTKlaw(const Value& file) {
  std::string name = MacroFile(file);
  // The DEFMEMn privates exist only inside this scope and start as "", so a slot the file does not
  // hold reads back as an empty text.
  xb::PrivateScope scope;
  for (int n = 2; n <= kMacroSlots; ++n) xb::DeclarePrivate(MemName(n)) = Value("");
  if (xb::FileExists(name)) {
    // A damaged file restores nothing: the macros stay empty.
    util::RunGuarded([&] { return Value(xb::RestoreMemFile(name, true)); });
  }
  Value& texts = MacroArray("TKLAWSTRING");
  // The array is built whole and then assigned, so a value in the file that is not text becomes ""
  // instead of reaching TKLAWSTRING.
  Value fresh = Value::NewArray();
  fresh.AsArray()->items.resize(kMacroSlots);
  for (int n = 2; n <= kMacroSlots; ++n) {
    const Value* v = xb::FindVar(MemName(n));
    *fresh.At(static_cast<size_t>(n)) = v && v->IsText() ? *v : Value("");
  }
  texts = fresh;
  // Recompiling every slot keeps TKLAWBLOCK in step with the texts just read.
  for (int n = 2; n <= kMacroSlots; ++n) CmpTKlaw(n);
}

bool SaveTKlaw(const Value& file) {
  std::string name = MacroFile(file);
  xb::PrivateScope scope;
  for (int n = 2; n <= kMacroSlots; ++n) {
    const Value* v = Slot("TKLAWSTRING", n);
    xb::DeclarePrivate(MemName(n)) = v && v->IsText() ? *v : Value("");
  }
  // The mask "defmem*" limits the save to the privates declared above; the answer is VARSAVE's
  // logical result.
  return xb::CallFunction("VARSAVE", {Value(name), Value("defmem*")}).AsLogical();
}

void CmpTKlaw(int n) {
  // Slot numbers outside 1..kMacroSlots are ignored, so a bad CMPTKLAW argument changes nothing.
  if (n < 1 || n > kMacroSlots) return;
  const Value* v = Slot("TKLAWSTRING", n);
  std::string text = RTrim(v && v->IsText() ? v->AsText() : std::string());
  Value block;
  if (text.empty()) {
    block = EmptyTextBlock();
  } else {
    // Only a text wrapped in braces, such as "{|| DTOC(DATE())}", is tried as a code block; a
    // block whose compile fails or that gives no block falls through to the text forms below.
    if (text.front() == '{' && text.back() == '}') {
      // A code block: its result is typed; a text that does not compile is typed as text.
      xb::GuardResult g = util::RunGuarded([&] { return xb::EvalText(text); });
      if (g.ok && g.value.IsBlock()) block = g.value;
    }
    if (block.IsNil()) {
      // S2B is asked first; when it does not answer a block, a native block reads the slot's text
      // at run time.
      block = xb::CallFunction("S2B", {Value("tKlawString[" + std::to_string(n) + "]")});
      if (!block.IsBlock()) {
        block = Value(xb::MakeNativeBlock([n](xb::Args&) {
          const Value* s = Slot("TKLAWSTRING", n);
          return s && s->IsText() ? *s : Value("");
        }));
      }
    }
  }
  *Slot("TKLAWBLOCK", n) = block;
}

void CzytDefKlaw() {
  for (int n = 2; n <= kMacroSlots; ++n) {
    const Value* b = Slot("TKLAWEVAL", n);
    // A slot without a block clears the binding of its key.
    xb::con::SetKey(MacroKey(n), b && b->IsBlock() ? *b : Value());
  }
}

void ZerDefKlaw() {
  for (int n = 2; n <= kMacroSlots; ++n) xb::con::SetKey(MacroKey(n), Value());
}

void Deff() {
  for (int n = 2; n <= kMacroSlots; ++n) {
    Value* v = Slot("TKLAWSTRING", n);
    std::string t = v->IsText() ? v->AsText() : std::string();
    if (t.size() < kFieldWidth) t.resize(kFieldWidth, ' ');
    *v = Value(t);
  }
  std::vector<Value> fields;
  for (int n = 2; n <= kMacroSlots; ++n) {
    // Each field reads and writes its slot of the array in force at the time.
    Value var = Value(xb::MakeNativeBlock([n](xb::Args& a) {
      Value* s = Slot("TKLAWSTRING", n);
      if (a.Count() > 0 && !a[0].IsNil()) *s = a[0];
      return *s;
    }));
    char name[24], prompt[8];
    std::snprintf(name, sizeof name, "tKlawString[%2d]", n);
    // "F2" becomes " F2: " and "F12" becomes "F12: ", so the prompts line up.
    std::snprintf(prompt, sizeof prompt, "%3s: ", ("F" + std::to_string(n)).c_str());
    fields.push_back(xb::CallFunction("ALERTGET", {var, Value(name), Value(), Value(), Value(), Value(prompt),
                                                   Value(), Value("_KLAWFUN"), Value(), Value(0), Value(0)}));
  }
  Value r = xb::CallFunction("MYALERT", {Value("Podaj definicje klawiszy funkcyjnych:"),
                                         Value::FromItems(std::move(fields))});
  // The padding added for the editor is trimmed whatever the dialog answered.
  for (int n = 2; n <= kMacroSlots; ++n) {
    Value* v = Slot("TKLAWSTRING", n);
    *v = Value(RTrim(v->IsText() ? v->AsText() : std::string()));
  }
  // Only an answer of 1 (the form confirmed) compiles and saves the texts.
  if (!r.IsNumber() || r.AsNumber() != 1) return;
  for (int n = 2; n <= kMacroSlots; ++n) CmpTKlaw(n);
  SaveTKlaw();
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"READTKLAW", [](xb::Args& a) { ReadTKlaw(a[0]); return Value(); }},
        {"SAVETKLAW", [](xb::Args& a) { return Value(SaveTKlaw(a[0])); }},
        {"CMPTKLAW",
         [](xb::Args& a) {
           // A non-numeric argument is ignored.
           if (a[0].IsNumber()) CmpTKlaw(static_cast<int>(a[0].AsNumber()));
           return Value();
         }},
        {"CZYT_DEF_KLAW", [](xb::Args&) { CzytDefKlaw(); return Value(); }},
        {"ZER_DEF_KLAW", [](xb::Args&) { ZerDefKlaw(); return Value(); }},
        {"DEFF", [](xb::Args&) { Deff(); return Value(); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
