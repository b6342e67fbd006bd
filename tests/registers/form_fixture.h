// A form register over two small tables on the headless console: headers
// HDR (NR C 3, NAZWA C 20; indexed on NR) in area 11 shown as a form (rows
// 3-5), and positions POS (NR C 3, LP N 3, NAZWA C 20, CENA N 8.2, ILOSC N 5;
// indexed on NR+STR(LP,3)) in area 12 shown as a list of 5 lines (rows
// 10-14), scoped to the current header with {||HDR->NR}.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registers/form_register.h"
#include "registers/register_fixture.h"
#include "registers/register_state.h"

namespace qor::testing {

class FormTest : public RegisterTest {
 protected:
  static constexpr int kHdr = 11, kPos = 12;

  void SetUp() override {
    RegisterTest::SetUp();
    stand.Put("VEXAOPEN", [](xb::Args&) { return Value(true); });
    stand.Put("VEXACLOSE", [](xb::Args&) { return Value(true); });
    xb::CallFunction("CLEARBLOCK", {});
    xb::CallFunction("SETEXIT", {Value(1)});
  }

  void TearDown() override {
    xb::CallFunction("CLEARBLOCK", {});
    RegisterTest::TearDown();
  }

  // HDR with one header a count ("001", "002", ...), and that many positions each.
  void MakeTables(const std::vector<int>& counts) {
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    std::string hdr = dir + "/HDR.DBF", pos = dir + "/POS.DBF";
    ASSERT_TRUE(xb::DbfTable::Create(hdr, {{"NR", 'C', 3, 0}, {"NAZWA", 'C', 20, 0}}).ok());
    ASSERT_TRUE(xb::DbfTable::Create(pos, {{"NR", 'C', 3, 0}, {"LP", 'N', 3, 0}, {"NAZWA", 'C', 20, 0},
                                           {"CENA", 'N', 8, 2}, {"ILOSC", 'N', 5, 0}})
                    .ok());
    wa.Select(kHdr);
    ASSERT_TRUE(wa.Use(false, hdr, "HDR", true, false));
    wa.Select(kPos);
    ASSERT_TRUE(wa.Use(false, pos, "POS", true, false));
    for (size_t h = 0; h < counts.size(); ++h) {
      std::string nr = Nr(static_cast<int>(h + 1));
      xb::WorkArea& ht = *wa.Area(kHdr);
      ASSERT_TRUE(ht.Append());
      ht.PutField(0, Value(nr));
      ht.PutField(1, Value("Naglowek " + nr));
      for (int i = 1; i <= counts[h]; ++i) {
        xb::WorkArea& pt = *wa.Area(kPos);
        ASSERT_TRUE(pt.Append());
        pt.PutField(0, Value(nr));
        pt.PutField(1, Value(i));
        pt.PutField(2, Value("Poz " + nr + "/" + std::to_string(i)));
        pt.PutField(3, Value(10.0 * i));
        pt.PutField(4, Value(i));
      }
    }
    for (int area : {kHdr, kPos}) {
      wa.Area(area)->Commit();
      wa.Area(area)->Unlock();
    }
    wa.Select(kHdr);
    xb::CallFunction("DBCREATEINDEX", {Value(dir + "/HDR.NTX"), Value("NR")});
    wa.Select(kPos);
    xb::CallFunction("DBCREATEINDEX", {Value(dir + "/POS.NTX"), Value("NR+STR(LP,3)")});
  }
  static std::string Nr(int i) {
    char b[8];
    std::snprintf(b, sizeof b, "%03d", i);
    return b;
  }
  xb::WorkArea& Pos() { return *xb::WorkAreas::Get().Area(kPos); }
  xb::WorkArea& Hdr() { return *xb::WorkAreas::Get().Area(kHdr); }

  // {value, display, replace, label, picture, row, label column, field, valid, when}
  static Value Field(const char* label, int row, int col, const char* name, const char* picture = nullptr) {
    return Value::FromItems({Value(), Value(), Value(), Value(label), picture ? Value(picture) : Value(), Value(row),
                             col > 0 ? Value(col) : Value(), Value(name), Value(), Value()});
  }
  Value PosFields() {
    Value nr = Field("", 0, 0, "NR");
    // A new position belongs to the current header.
    *nr.At(3) = Value(xb::MakeNativeBlock([](xb::Args&) { return xb::CallFunction("__HDRNR", {}); }));
    return Value::FromItems({nr, Field("", 0, 3, "LP", "999"), Field(" ", 0, 7, "NAZWA"),
                             Field(" ", 0, 29, "CENA", "99999.99")});
  }
  Value HdrFields() { return Value::FromItems({Field("Nr: ", 3, 2, "NR"), Field("Nazwa: ", 4, 2, "NAZWA")}); }

  // Event 2 gives each part its list (a pre block that answers the list and
  // leaves the default assign to run).
  void AssignLists() {
    stand.Put("__HDRNR", [this](xb::Args&) { return Hdr().GetField(0); });
    Value p = PosFields(), n = HdrFields();
    Value pre(xb::MakeNativeBlock([p, n](xb::Args& a) {
      a.Store(1, a[0].AsLogical() ? p.DeepCopy() : n.DeepCopy());
      return Value();
    }));
    xb::CallFunction("BLCHANGE", {Value(2), pre});
  }

  // NFORM (or another entry of its parameters, e.g. MTANFORM): P over POS
  // (rows 10-14), N over HDR (rows 3-5, a form) unless alone; arg25 is the
  // 25th parameter (the window entries' submenu flag).
  Value arg25;
  void Run(bool with_header = true, int p_rows = 1, const Value& p_scope = Value("HDR->NR"), bool p_cont = false,
           const char* entry = "NFORM") {
    std::vector<Value> a(25);
    a[0] = Value(10);
    a[1] = Value(1);
    a[2] = Value(14);
    a[3] = Value(70);
    a[4] = Value(kPos);
    a[5] = Value(1);
    a[6] = p_scope;
    a[7] = Value(false);
    a[8] = Value(p_rows);
    a[10] = Value(p_cont);
    if (with_header) {
      a[11] = Value(3);
      a[12] = Value(1);
      a[13] = Value(5);
      a[14] = Value(70);
      a[15] = Value(kHdr);
      a[16] = Value(1);
      a[17] = Value();
      a[18] = Value(false);
      a[19] = Value(0);
      a[20] = Value(false);
    }
    a[21] = Value(1);
    a[24] = arg25;
    xb::ArgList list;
    for (Value& v : a) list.Add(v);
    xb::Args args = list.View();
    xb::CallFunction(entry, args);
    EXPECT_EQ(term->Pending(), 0u) << "keys left unread";
  }

  // What the register shows at a point of the key script: the P record's
  // LP, its current line and the shown flag.
  void Snap() {
    term->Call([this] {
      xb::WorkArea& p = Pos();
      std::string s = p.Eof() ? std::string("eof") : std::to_string(static_cast<int>(p.GetField(1).AsNumber()));
      s += "@" + std::to_string(static_cast<int>(xb::CallFunction("GETPOSITION", {}).AsNumber()));
      snaps.push_back(s);
    });
  }

  std::vector<std::string> snaps;
};

}  // namespace qor::testing
