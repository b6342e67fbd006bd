// A program of the register engines for the end-to-end tests: demo tables
// made in a directory and a two-part form register over them, run on the
// real terminal with every library of the system linked.
//
//   register_demo DIR [REGISTER]
//
// DIR holds the tables (made with sample rows when missing) and is the
// program's working directory, so the files a run leaves at its end
// (LAST_TRC.CFG) stay there too; REGISTER names
// one of kRegisters (default "orders"). A table is one entry of kTables and a
// register one entry of kRegisters: new tests add theirs there.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "registers/register_windows.h"
#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/runtime.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;

struct DemoField {
  const char* name;
  char type;
  int width, decimals;
};

struct DemoTable {
  const char* alias;
  int area;
  const char* file;
  std::vector<DemoField> fields;
  const char* key;                              // index key, indexed into <file>.NTX
  std::vector<std::vector<Value>> rows;         // sample rows (UTF-8 texts)
};

const std::vector<DemoTable> kTables = {
    {"NAGL", 11, "NAGL", {{"NR", 'C', 3, 0}, {"NAZWA", 'C', 30, 0}, {"DATA", 'D', 8, 0}}, "NR",
     {{Value("001"), Value("Zamówienie pierwsze"), Value()},
      {Value("002"), Value("Zamówienie drugie"), Value()},
      {Value("003"), Value("Zamówienie trzecie"), Value()}}},
    {"POZ", 12, "POZ",
     {{"NR", 'C', 3, 0}, {"LP", 'N', 3, 0}, {"NAZWA", 'C', 30, 0}, {"CENA", 'N', 10, 2}, {"ILOSC", 'N', 5, 0}},
     "NR+STR(LP,3)",
     {{Value("001"), Value(1), Value("Śruba M6"), Value(0.5), Value(100)},
      {Value("001"), Value(2), Value("Nakrętka M6"), Value(0.2), Value(100)},
      {Value("002"), Value(1), Value("Łożysko kulkowe"), Value(25.0), Value(4)},
      {Value("003"), Value(1), Value("Pasek klinowy"), Value(18.9), Value(2)},
      {Value("003"), Value(2), Value("Koło zębate"), Value(42.0), Value(1)}}},
    {"KL", 13, "KL", {{"NAZWA", 'C', 20, 0}, {"MIASTO", 'C', 12, 0}}, "NAZWA",
     {{Value("ADAMSKI"), Value("Kraków")}, {Value("KOWALSKI"), Value("Łódź")}, {Value("O'BRIEN"), Value("Dublin")},
      {Value("ŻUK"), Value("Gdańsk")}, {Value("ŹREBIAK"), Value("Opole")}, {Value("ZIELIŃSKI"), Value("Poznań")}}},
};

bool OpenTable(const std::string& dir, const DemoTable& t) {
  const std::string dbf = dir + "/" + t.file + ".DBF", ntx = dir + "/" + t.file + ".NTX";
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const bool fresh = !std::filesystem::exists(dbf);
  if (fresh) {
    std::vector<xb::FieldInfo> spec;
    for (const DemoField& f : t.fields) spec.push_back({f.name, f.type, f.width, f.decimals});
    if (!xb::DbfTable::Create(dbf, spec).ok()) return false;
  }
  wa.Select(t.area);
  if (!wa.Use(false, dbf, t.alias, true, false)) return false;
  xb::WorkArea& a = *wa.CurrentArea();
  if (fresh) {
    for (const auto& row : t.rows) {
      if (!a.Append()) return false;
      for (size_t i = 0; i < row.size(); ++i)
        if (!row[i].IsNil()) a.PutField(static_cast<int>(i), row[i].IsText() ? Value(xb::Cp852(row[i].AsText())) : row[i]);
    }
    a.Commit();
    a.Unlock();
  }
  if (fresh || !std::filesystem::exists(ntx)) xb::CallFunction("DBCREATEINDEX", {Value(ntx), Value(t.key)});
  else xb::CallFunction("DBSETINDEX", {Value(ntx)});
  a.GoTop();
  return true;
}

// {value, display, replace, label, picture, row, label column, field, valid, when}
Value Field(const char* label, int row, int col, const char* name, const char* picture = nullptr,
            Value replace = Value()) {
  return Value::FromItems({Value(), Value(), replace, Value(xb::Cp852(label)), picture ? Value(picture) : Value(),
                           Value(row), col > 0 ? Value(col) : Value(), Value(name), Value(), Value()});
}

Value Block(std::function<Value(xb::Args&)> fn) { return Value(xb::MakeNativeBlock(std::move(fn))); }

void Blocks(int code, Value pre, Value main = Value(), Value post = Value()) {
  xb::CallFunction("BLCHANGE", {Value(code), pre, main, post});
}

// Calls the form register entry with its 24 parameters, those not given NIL.
void CallForm(const char* entry, std::initializer_list<std::pair<int, Value>> given) {
  std::vector<Value> args(24);
  for (const auto& [at, v] : given) args[static_cast<size_t>(at)] = v;
  xb::ArgList list;
  for (Value& v : args) list.Add(v);
  xb::Args view = list.View();
  xb::CallFunction(entry, view);
}

// The tables are open already: the open event only sets the order and the
// first record, and the close event keeps them open.
void TablesOpenAlready() {
  Blocks(1, Block([](xb::Args& a) {
           xb::WorkArea& t = xb::CurrentTable();
           t.SetControllingOrder(1);
           t.GoTop();
           a.Store(2, Value(false));
           return Value();
         }));
  Blocks(19, Block([](xb::Args& a) {
           a.Store(0, Value(false));
           return Value();
         }));
}

struct DemoRegister {
  const char* name;
  std::function<void()> run;
};

// Orders: the header NAGL as a form (rows 3-5) over positions POZ as a list
// (rows 9-20) scoped to the header's number; entry NFORM, or MTNFORM in a
// window of its own.
void RunOrders(const char* entry) {
  Value p_fields = Value::FromItems(
      {Field("", 0, 0, "NR", nullptr, Block([](xb::Args&) {
               return xb::WorkAreas::Get().Area(11)->GetField(0);
             })),
       Field("", 0, 3, "LP", "999"), Field(" ", 0, 7, "NAZWA"), Field(" ", 0, 38, "CENA", "9999999.99"),
       Field(" ", 0, 50, "ILOSC", "99999")});
  Value n_fields = Value::FromItems({Field("Numer: ", 3, 2, "NR"), Field("Nazwa: ", 4, 2, "NAZWA")});
  TablesOpenAlready();
  Blocks(2, Block([p_fields, n_fields](xb::Args& a) {
           a.Store(1, a[0].AsLogical() ? p_fields.DeepCopy() : n_fields.DeepCopy());
           return Value();
         }));
  Blocks(6, Block([](xb::Args& a) {
           if (a[0].AsLogical()) {
             xb::con::WriteAt(8, 2, xb::Cp852(" Lp Nazwa                           Cena        Ilość"),
                              xb::con::StandardAttr());
             a.Store(2, Value(false));
           }
           return Value();
         }));
  CallForm(entry, {{0, Value(9)}, {1, Value(1)}, {2, Value(20)}, {3, Value(76)}, {4, Value(12)},
                   {5, Value(1)}, {6, Value("NAGL->NR")}, {8, Value(1)}, {11, Value(3)}, {12, Value(1)},
                   {13, Value(5)}, {14, Value(76)}, {15, Value(11)}, {16, Value(1)},
                   {17, Value(xb::MakeNativeBlock([](xb::Args&) { return Value(true); }))}, {19, Value(0)},
                   {21, Value(1)}});
}

void Orders() { RunOrders("NFORM"); }

// Customers KL: the multi-select chooser, then the search dialog over one
// field (the name, order 1); each result is shown and Esc ends.
void Popups() {
  xb::WorkAreas::Get().Select(13);
  xb::WorkArea& t = xb::CurrentTable();
  Value columns = Value::FromItems({Value::FromItems({Value("Nazwa"), Value("NAZWA"), Value("@!")}),
                                    Value::FromItems({Value("Miasto"), Value("MIASTO")})});
  Value marks = xb::CallFunction("MYLISTCHOOSE", {Value(), Value(), Value(), Value(), columns, Value(),
                                                  Value(xb::Cp852("Odbiorcy"))});
  std::string chosen = "Wybrano:";
  for (size_t i = 1; i <= marks.Len(); ++i) {
    t.GoTo(static_cast<uint32_t>(marks.At(i)->AsNumber()));
    chosen += " " + xb::CallFunction("TRIM", {t.GetField(0)}).AsText();
  }
  xb::con::WriteAt(1, 0, chosen, xb::con::StandardAttr());

  auto name = std::make_shared<Value>(std::string(20, ' '));
  Value get = xb::CallFunction("GETNEW", {Value(1), Value(1), Block([name](xb::Args& a) {
                                            if (a.Count() > 0) *name = a[0];
                                            return *name;
                                          }),
                                          Value("NAZWA")});
  Value defs = Value::FromItems({Value::FromItems({Value("NAZWA"), Value(1), Value(false), Value(1)})});
  Value choices = Value::FromItems({Value::FromItems({Value("Nazwa")}), Value::FromItems({Value(1)})});
  Value keys = Value::FromItems({Value("NAZWA")});
  bool found = xb::CallFunction("SZUKAJ_OG", {Value::FromItems({get}), defs, choices, keys, columns}).AsLogical();
  xb::con::WriteAt(2, 0, found ? "Znaleziono: " + xb::CallFunction("TRIM", {t.GetField(0)}).AsText() : "Nie znaleziono",
                   xb::con::StandardAttr());
  xb::con::WriteAt(3, 0, "Esc ends", xb::con::StandardAttr());
  while (xb::con::Inkey(0.0) != xb::con::K_ESC) {
  }
}

int IntOr(const Value& v) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : 0; }

const DemoTable& TableOf(const char* alias) {
  for (const DemoTable& t : kTables)
    if (std::string(t.alias) == alias) return t;
  return kTables.front();
}

// Customers KL alone: a form register of one part, a list (rows 4-20).
void Customers() {
  Value fields = Value::FromItems({Field(" ", 0, 2, "NAZWA"), Field(" ", 0, 24, "MIASTO")});
  TablesOpenAlready();
  Blocks(2, Block([fields](xb::Args& a) {
           a.Store(1, fields.DeepCopy());
           return Value();
         }));
  Blocks(6, Block([](xb::Args& a) {
           xb::con::WriteAt(3, 2, xb::Cp852("Nazwa                Miasto"), xb::con::StandardAttr());
           a.Store(2, Value(false));
           return Value();
         }));
  CallForm("MTNFORM", {{0, Value(4)}, {1, Value(1)}, {2, Value(20)}, {3, Value(76)}, {4, Value(13)},
                       {5, Value(1)}, {6, Value("")}, {8, Value(1)}, {21, Value(1)}});
}

// Two registers of a group, each in a window of its own over the tables it
// opens itself (F6 the orders, F7 the customers); the program's own screen
// waits for Esc, which ends the run and closes both windows.
std::string g_dir;

void Windows() {
  xb::WorkAreas::Get().CloseAll();
  // The demo has no installation: a window's user table (code 3) is taken
  // as open.
  for (const char* name : {"VEXAOPEN", "VEXACLOSE"}) {
    xb::NativeFunction real = xb::FindFunction(name)->fn;
    xb::RegisterFunction(name, [real](xb::Args& a) { return IntOr(a[0]) == 3 ? Value(true) : real(a); }, true);
  }
  *xb::FindVar("FLAGMTEWID") = Value(true);
  auto in_window = [](std::vector<const char*> aliases, void (*run)()) {
    return Block([aliases, run](xb::Args&) {
      for (const char* alias : aliases)
        if (!OpenTable(g_dir, TableOf(alias))) return Value();
      run();
      xb::WorkAreas::Get().CloseAll();
      return Value();
    });
  };
  xb::CallFunction("EWGRADD", {Value(xb::con::K_F6), in_window({"NAGL", "POZ"}, [] { RunOrders("MTNFORM"); }),
                               Value(xb::Cp852("Zamówienia"))});
  xb::CallFunction("EWGRADD", {Value(xb::con::K_F7), in_window({"KL"}, Customers), Value("Klienci")});
  xb::con::WriteAt(2, 2, xb::Cp852("Okna: Alt+1, Alt+2, lista Alt+0; Esc kończy"), xb::con::StandardAttr());
  xb::CallFunction("MTEWGRDO", {Value(xb::con::K_F6)});
  xb::CallFunction("MTEWGRDO", {Value(xb::con::K_F7)});
  while (qor::WindowKey() != xb::con::K_ESC) {
  }
  xb::ctx::CloseAll();
}

const std::vector<DemoRegister> kRegisters = {
    {"orders", Orders},
    {"popups", Popups},
    {"windows", Windows},
};

void Session() {
  xb::SetSetting(xb::_SET_DELETED, Value(true));
  const std::pair<const char*, const char*> colours[] = {
      {"C_S", "W/N"}, {"C_1", "N/W"}, {"C_I", "N/W"}, {"C_I1", "GR+/R"}, {"C_R", "W/B,W+/R"},
      {"C_R1", "W/B"}, {"C_K", "W+/B,N/W"}, {"C_H", "W+/N"}, {"C_B", "W/N"}};
  for (const auto& [name, colour] : colours) xb::DeclarePublic(name) = Value(colour);
  for (const char* name : {"PRNTR", "PRNTF"}) xb::DeclarePublic(name) = Value(2);
  xb::DeclarePublic("FLAGMTEWID") = Value(false);
  // The session user may change the tables: level 0 in every system.
  Value user = xb::CallFunction("H_SETGET", {});
  if (Value* rights = user.At(5)) *rights = Value(std::string(20, '0'));
  xb::CallFunction("USER_SYSTEM", {Value(9)});
  xb::CallFunction("MW_LINIA", {Value(2)});
  xb::con::SetColour("W/N");
  xb::con::ClearWindow();
  xb::con::WriteAt(0, 2, xb::Cp852("Rejestr demonstracyjny - zamówienia"), xb::con::StandardAttr());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: register_demo DIR [REGISTER]\n");
    return 2;
  }
  const std::string dir = std::filesystem::absolute(argv[1]).string();
  g_dir = dir;
  const std::string which = argc > 2 ? argv[2] : "orders";
  if (!xb::con::UseTerminal()) {
    std::fprintf(stderr, "register_demo: no terminal\n");
    return 1;
  }
  std::error_code ec;
  std::filesystem::current_path(dir, ec);
  if (ec) {
    std::fprintf(stderr, "register_demo: cannot work in %s\n", dir.c_str());
    return 1;
  }
  xb::SetRoot("/");
  return xb::RunProgram([&] {
    Session();
    for (const DemoTable& t : kTables)
      if (!OpenTable(dir, t)) {
        std::fprintf(stderr, "register_demo: table %s cannot be opened in %s\n", t.alias, dir.c_str());
        return;
      }
    for (const DemoRegister& r : kRegisters)
      if (which == r.name) r.run();
    xb::WorkAreas::Get().CloseAll();
  });
}
