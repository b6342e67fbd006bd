// A small program of the pop-up browsers for the end-to-end tests: a table
// of customers in a directory given on the command line, the multi-select
// chooser over it, then the search dialog; each result is shown and the
// program waits for Esc.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/workarea.h"

using xb::Value;
namespace con = xb::con;

int main(int argc, char** argv) {
  // Usage goes to stderr and the exit code is 1 when DIR is missing, cannot be entered, or no
  // terminal is available; the directory change comes first.
  if (argc < 2 || chdir(argv[1]) != 0 || !con::UseTerminal()) {
    std::fprintf(stderr, "popup_demo DIR\n");
    return 1;
  }
  // Create below writes DIR/KL.DBF, while Use and the index take backslash-led names, which have
  // to resolve under this root to reach the same files.
  xb::SetRoot(argv[1]);
  for (const char* role : {"C_K", "C_I", "C_S"}) xb::DeclarePublic(role) = Value("W+/B,N/W");
  // Overrides the three-part colour given to C_I in the loop above.
  xb::DeclarePublic("C_I") = Value("N/W");
  xb::DbfTable::Create(std::string(argv[1]) + "/KL.DBF", {{"NAZWA", 'C', 20, 0}, {"MIASTO", 'C', 12, 0}});
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(10);
  wa.Use(false, "\\KL.DBF", "KL", true, false);
  xb::WorkArea& t = *wa.CurrentArea();
  // The names are UTF-8 here and are converted to CP852 before they are stored.
  const char* rows[][2] = {{"ADAMSKI", "Kraków"}, {"KOWALSKI", "Łódź"}, {"O'BRIEN", "Dublin"},
                           {"ŻUK", "Gdańsk"},     {"ŹREBIAK", "Opole"}, {"ZIELIŃSKI", "Poznań"}};
  for (auto& r : rows) {
    t.Append();
    t.PutField(0, Value(xb::Cp852(r[0])));
    t.PutField(1, Value(xb::Cp852(r[1])));
  }
  t.Commit();
  t.Unlock();
  // Built after the rows are committed, so the NAZWA index covers all six rows.
  xb::CallFunction("DBCREATEINDEX", {Value("\\KL.NTX"), Value("NAZWA")});
  t.GoTop();
  con::SetColour("W/N");
  con::ClearWindow();

  Value columns = Value::FromItems({Value::FromItems({Value("Nazwa"), Value("NAZWA"), Value("@!")}),
                                    Value::FromItems({Value("Miasto"), Value("MIASTO")})});
  // Each returned mark is taken as a record number of KL, as the loop below uses it.
  Value marks = xb::CallFunction("MYLISTCHOOSE", {Value(), Value(), Value(), Value(), columns, Value(),
                                                  Value(xb::Cp852("Odbiorcy"))});
  std::string chosen = "Wybrano:";
  // Marks are read with 1-based At, from 1 to Len; an empty result leaves only the label.
  for (size_t i = 1; i <= marks.Len(); ++i) {
    t.GoTo(static_cast<uint32_t>(marks.At(i)->AsNumber()));
    chosen += " " + xb::CallFunction("TRIM", {t.GetField(0)}).AsText();
  }
  con::WriteAt(1, 0, chosen, con::StandardAttr());

  // The search: one field, the customer's name, sought in order 1.
  Value name(std::string(20, ' '));
  // Called with an argument, the block stores it in name; called with none, it returns name. It
  // holds name by reference, and name lives until main returns.
  Value get = xb::CallFunction("GETNEW", {Value(1), Value(1), Value(xb::MakeNativeBlock([&name](xb::Args& a) {
                                            if (a.Count() > 0) name = a[0];
                                            return name;
                                          })),
                                          Value("NAZWA")});
  Value defs = Value::FromItems({Value::FromItems({Value("NAZWA"), Value(1), Value(false), Value(1)})});
  Value choices = Value::FromItems({Value::FromItems({Value("Nazwa")}), Value::FromItems({Value(1)})});
  Value keys = Value::FromItems({Value("NAZWA")});
  bool found = xb::CallFunction("SZUKAJ_OG", {Value::FromItems({get}), defs, choices, keys, columns}).AsLogical();
  // Field 0 is read from whichever record the search left current.
  con::WriteAt(2, 0, found ? "Znaleziono: " + xb::CallFunction("TRIM", {t.GetField(0)}).AsText() : "Nie znaleziono",
               con::StandardAttr());
  con::WriteAt(3, 0, "Esc ends", con::StandardAttr());
  // Spins, polling, until Inkey returns Esc.
  while (con::Inkey(0.0) != con::K_ESC) {
  }
  return 0;
}
