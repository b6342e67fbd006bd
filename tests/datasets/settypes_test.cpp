// The catalogue of data-set types and the types each module needs.
#include "datasets/settypes.h"

#include <gtest/gtest.h>

#include <set>

#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Value;

// Builds the member list of a type as space-separated "first/second" pairs, 1-based through At.
// The first element prints as an integer when it is a number and as text otherwise, and the second
// always as an integer: an entry {15, 5, 0} gives "15/5" and {"*.ALG", 0, 0} gives "*.ALG/0".
std::string MemberText(const Value& type) {
  std::string out;
  const Value& m = *type.At(kTypeMembers);
  for (size_t i = 1; i <= m.Len(); ++i) {
    const Value& e = *m.At(i);
    // Every member entry must hold exactly three values; the third never appears in the text.
    EXPECT_EQ(e.Len(), 3u);
    if (!out.empty()) out += " ";
    out += (e.At(1)->IsNumber() ? std::to_string(int(e.At(1)->AsNumber())) : e.At(1)->AsText()) + "/" +
           std::to_string(int(e.At(2)->AsNumber()));
  }
  return out;
}

TEST(SetTypes, EntriesAsCatalogued) {
  struct Case {
    const char* code;
    const char* name;
    const char* subdir;  // nullptr: NIL
    int shared;          // -1: NIL
    const char* members;
  } cases[] = {
      {"00_000", "Instalacja", nullptr, -1, "1/5 3/5 6/5 7/5 20/4 21/4 22/4 23/4 ZAKRES.INS/0 PRINTERS.CFG/5"},
      {"01_RA5", "Finanse - Algorytmy", "FK\\", 0, "PAR.WZO/4 ALG.WZO/4 *.ALG/0"},
      {"05_DO1", "Magazyn - Obroty", "GM\\", 0, "76/4 77/4 78/4 79/4 80/4"},
      {"ZR_FZA", "Zapłaty - formularze", "EKRANY\\", 1, "{KPFORM.DBF/5 {KPFORM.MEM/5 {KWFORM.DBF/5 {KWFORM.MEM/5"},
      {"ZR_FFA", "Faktury - formularze", "EKRANY\\", 1, nullptr},
      {"ST_DAT", "Środki trwałe ", "ST\\", 0, nullptr},
      {"16_EPP", "Ewidencja przebiegu pojazdów", nullptr, -1, ""},
      {"KP_ARC", "Zatrudnienie - archiwum", "KADPLA\\ARCH\\", 0, ""},
      {"ZZ_ZZZ", "Katalog bieżący", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Called by name through the function registry, so the registration is checked along with
    // VexaSetFiles itself, which later lines call directly.
    Value t = xb::CallFunction("VEXASETFILES", {Value(c.code)});
    ASSERT_TRUE(t.IsArray());
    ASSERT_EQ(t.Len(), 5u);
    EXPECT_EQ(t.At(kTypeCode)->AsText(), c.code);
    // The stored name is converted with xb::ToUtf8 before it is compared with the UTF-8 literal.
    EXPECT_EQ(xb::ToUtf8(t.At(kTypeName)->AsText()), c.name);
    if (c.subdir) {
      EXPECT_EQ(t.At(kTypeSubdir)->AsText(), c.subdir);
    } else {
      EXPECT_TRUE(t.At(kTypeSubdir)->IsNil());
    }
    // A shared value of -1 in a case means the element must be NIL; any other value is compared as
    // a number.
    if (c.shared >= 0) {
      EXPECT_EQ(t.At(kTypeShared)->AsNumber(), c.shared);
    } else {
      EXPECT_TRUE(t.At(kTypeShared)->IsNil());
    }
    // A null members entry skips the member check, while "" requires an empty member list.
    if (c.members) {
      EXPECT_EQ(MemberText(t), c.members);
    }
  }
  // The lowercase pairs keep their case; a type holding many forms keeps them all.
  EXPECT_EQ(MemberText(VexaSetFiles(Value("ZR_FFA"))).substr(0, 41), "{FAK120.dbf/5 {FAK120.mem/5 {FAK80.dbf/5 ");
  EXPECT_EQ(VexaSetFiles(Value("ZR_FPL")).At(kTypeMembers)->Len(), 112u);
  EXPECT_EQ(SetTypes().size(), 63u);
  // An unknown code, empty text, a number and NIL each give NIL rather than an array.
  for (Value bad : {Value("XX_XXX"), Value(""), Value(3), Value()})
    EXPECT_TRUE(xb::CallFunction("VEXASETFILES", {bad}).IsNil());
  // Every call builds a new array.
  Value a = VexaSetFiles(Value("05_WAL"));
  *a.At(kTypeName) = Value("changed");
  // Only the copy changed above holds "changed"; a fresh call still gives the catalogue's name.
  EXPECT_EQ(xb::ToUtf8(VexaSetFiles(Value("05_WAL")).At(kTypeName)->AsText()), "Informacje walutowe");
}

TEST(SetTypes, ModuleListsNameCataloguedTypesWithDirectories) {
  std::set<std::string> codes;
  // std::set::insert reports false for a code already seen, which names the duplicate.
  for (const SetType& t : SetTypes()) EXPECT_TRUE(codes.insert(t.code).second) << "twice: " << t.code;
  for (int m = 0; m <= 20; ++m) {
    Value l = xb::CallFunction("VEXASETSYSTEMS", {Value(m)});
    // Listed modules are 1–8, 11–15 and 17; modules 0, 9, 10, 16 and 18–20 give no array.
    bool listed = m != 0 && m != 9 && m != 10 && m != 16 && m < 18;
    ASSERT_EQ(l.IsArray(), listed) << m;
    if (!listed) continue;
    // Each listed module's last type is 05_WAL.
    EXPECT_EQ(l.At(l.Len())->AsText(), "05_WAL") << m;
    for (size_t i = 1; i <= l.Len(); ++i) {
      const SetType* t = FindSetType(l.At(i)->AsText());
      ASSERT_NE(t, nullptr) << l.At(i)->AsText();
      // Each listed code must be catalogued and carry a subdirectory.
      EXPECT_TRUE(t->has_subdir) << t->code;
    }
  }
  Value six = VexaSetSystems(Value(6)), seven = VexaSetSystems(Value(7));
  ASSERT_EQ(six.Len(), seven.Len());
  // Modules 6 and 7 give the same types in the same order.
  for (size_t i = 1; i <= six.Len(); ++i) EXPECT_EQ(six.At(i)->AsText(), seven.At(i)->AsText());
  EXPECT_EQ(VexaSetSystems(Value(14)).Len(), 5u);
}

TEST(SetTypes, RequiredTypesAreTheUnionInFirstSeenOrder) {
  // Spaces around the numbers are skipped. Module 3's list, which ends with 05_WAL, comes first:
  // 00_SE0 through 05_WAL. Module 8 then adds only types not yet seen (00_CEN, 08_KPR, 05_BA1),
  // and its own final 05_WAL is not repeated.
  std::vector<std::string> cash_and_prices = RequiredTypes("  3 8 ");
  std::vector<std::string> expected = {"00_SE0", "ZR_FRO", "ZR_FZA", "06_BA6", "06_KAS", "04_BA0",
                                       "05_WAL", "00_CEN", "08_KPR", "05_BA1"};
  EXPECT_EQ(cash_and_prices, expected);
  // Module 9 has no list, so nothing is required.
  EXPECT_TRUE(RequiredTypes("9").empty());
  EXPECT_TRUE(RequiredTypes("").empty());
  // 13 is not 3; the all-marker selects every module.
  EXPECT_EQ(RequiredTypes("13").front(), "00_PRO");
  EXPECT_GT(RequiredTypes("\x01\xF6\x02").size(), 50u);
  EXPECT_EQ(DefaultGroupDir("\\ZQ\\war\\     ", *FindSetType("09_FIN")), "\\ZQ\\WAR\\ARCH\\FK\\");
  // A type whose subdirectory is NIL, such as 00_000, gives "" rather than the branch path.
  EXPECT_EQ(DefaultGroupDir("\\ZQ\\", *FindSetType("00_000")), "");
}

}  // namespace
}  // namespace qor
