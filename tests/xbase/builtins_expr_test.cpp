// The builtins as the system's stored texts call them: through the
// expression compiler, nested, with memory variables.
#include "builtins_helpers.h"
#include "xbase/expr.h"
#include "xbase/memvar.h"

namespace xb {
namespace {

using testing::SettingGuard;

TEST(BuiltinsInExpressions, StoredTextsEvaluate) {
  SettingGuard fmt(_SET_DATEFORMAT, Value("dd-mm-yyyy"));
  SettingGuard exact(_SET_EXACT, Value(false));
  PrivateScope scope;
  DeclarePrivate("QQNR") = Value(42.0, 6, 0);
  DeclarePrivate("QQNAME") = Value(Cp852("Żółkiewski "));
  DeclarePrivate("QQDATE") = Value::Date(DayFromDate(2024, 5, 13));
  DeclarePrivate("QQSTRUKT") = Value("12#3");
  struct Row {
    const char* text;
    std::string want;
  } rows[] = {
      {"STR(QQNR,6,0)", "    42"},
      {"STR(QQNR)", "    42"},  // a field's own width
      {"UPPER(QQNAME)+DTOS(QQDATE)", Cp852("ŻÓŁKIEWSKI 20240513")},
      {"ALLTRIM(QQSTRUKT)+REPLICATE(\"#\",5-NUMAT(\"#\",QQSTRUKT))", "12#3####"},
      {"PADL(ALLTRIM(STR(1234.5,10,2)),12,\"*\")", "*****1234.50"},
      {"TRANSFORM(1234.5,\"999,999.99\")", "  1,234.50"},
      {"DTOC(CTOD(\"13-05-2024\")+1)", "14-05-2024"},
      {"STR(ROUND(2.675,2),5,2)", " 2.68"},
      {"STR(3.14)", "         3.14"},  // 10 places plus the literal's own decimals
      {"STR(10/4)", "         2.50"},
      {"SUBSTR(\"abcdef\",2,3)+LEFT(\"xyz\",1)+RIGHT(\"xyz\",1)", "bcdxz"},
      {"IIF(EMPTY(CTOD(\"\")),\"pusta\",\"data\")", "pusta"},
      {"STR(ASCAN({\"ab\",\"cd\"},\"c\"),1)", "2"},
      {"STRZERO(YEAR(QQDATE),4)+STRZERO(MONTH(QQDATE),2)", "202405"},
      {"PADL(ALLTRIM(STR(MONTH(QQDATE))),2,\"0\")", "05"},
      {"STR(YEAR(QQDATE),4)", "2024"},
      {"STR(DESCEND(QQDATE))", "   2771364"},  // a date's descending key in an index key
  };
  for (const Row& r : rows) {
    Value v = EvalText(r.text);
    EXPECT_TRUE(v.IsText()) << r.text;
    EXPECT_EQ(ToUtf8(v.AsText()), ToUtf8(r.want)) << r.text;
  }
}

}  // namespace
}  // namespace xb
