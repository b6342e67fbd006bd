/*
 * Pins down the Polish amount-to-text conversion: AmountInWords spells the złoty part and appends
 * the grosze as NN/100, and AmountDeclined spells both parts with the declined currency words.
 * Both return CP852 bytes, which the checks turn back into UTF-8 or compare with Cp852 of the
 * UTF-8 source. One table drives the main loop. Separate tests check the raw code-page bytes, the
 * star fill past the largest amount, and the same conversions reached by name through
 * xb::CallFunction.
 */
#include "finance/words.h"

#include <gtest/gtest.h>

#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Cp852;

// One table row. The expected texts are exact down to their runs of blanks, such as the two blanks
// left between miliony and dwa for 2000002.02, whose thousands group is zero.
struct WordsCase {
  double amount;
  const char* words;     // SLOWNIE, UTF-8 source
  const char* declined;  // DEKLIZLGR
};

// The worked examples and the declension of 1, 2-4, 5-21, 22, 101, 102, 112.
const WordsCase kCases[] = {
    {0.05, "zero  05/100", "zero złotych pięć groszy"},
    {1, "jeden    00/100", "jeden złoty zero groszy"},
    {22, "dwadzieścia dwa    00/100", "dwadzieścia dwa złote zero groszy"},
    {1234.56, "jeden tysiąc dwieście trzydzieści cztery    56/100",
     "jeden tysiąc dwieście trzydzieści cztery złote pięćdziesiąt sześć groszy"},
    {2000002.02, "dwa miliony  dwa    02/100", "dwa miliony  dwa złote dwa grosze"},
    {1000000, "jeden milion     00/100", "jeden milion złotych zero groszy"},
    {15000, "piętnaście tysięcy    00/100", "piętnaście tysięcy złotych zero groszy"},
    {1000, "jeden tysiąc    00/100", "jeden tysiąc złotych zero groszy"},
    {1001, "jeden tysiąc jeden    00/100", "jeden tysiąc jeden złotych zero groszy"},
    {1.01, "jeden    01/100", "jeden złoty jeden grosz"},
    {3, "trzy    00/100", "trzy złote zero groszy"},
    {4.04, "cztery    04/100", "cztery złote cztery grosze"},
    {5, "pięć    00/100", "pięć złotych zero groszy"},
    {12, "dwanaście    00/100", "dwanaście złotych zero groszy"},
    {21, "dwadzieścia jeden    00/100", "dwadzieścia jeden złotych zero groszy"},
    {101, "sto jeden    00/100", "sto jeden złotych zero groszy"},
    {102, "sto dwa    00/100", "sto dwa złote zero groszy"},
    {112, "sto dwanaście    00/100", "sto dwanaście złotych zero groszy"},
    {0.29, "zero  29/100", "zero złotych dwadzieścia dziewięć groszy"},
    {1.15, "jeden    15/100", "jeden złoty piętnaście groszy"},
    {4.35, "cztery    35/100", "cztery złote trzydzieści pięć groszy"},
    {11, "jedenaście    00/100", "jedenaście złotych zero groszy"},
    {14, "czternaście    00/100", "czternaście złotych zero groszy"},
    {16, "szesnaście    00/100", "szesnaście złotych zero groszy"},
    {19, "dziewiętnaście    00/100", "dziewiętnaście złotych zero groszy"},
    {10, "dziesięć    00/100", "dziesięć złotych zero groszy"},
    {22000, "dwadzieścia dwa tysiące    00/100", "dwadzieścia dwa tysiące złotych zero groszy"},
    {101000, "sto jeden tysięcy    00/100", "sto jeden tysięcy złotych zero groszy"},
    {987654321, "dziewięćset osiemdziesiąt siedem milionów sześćset pięćdziesiąt cztery tysiące "
                "trzysta dwadzieścia jeden    00/100",
     "dziewięćset osiemdziesiąt siedem milionów sześćset pięćdziesiąt cztery tysiące trzysta "
     "dwadzieścia jeden złotych zero groszy"},
    {1000000001, "jeden miliard   jeden    00/100", "jeden miliard   jeden złotych zero groszy"},
    {9999999999.99,
     "dziewięć miliardów dziewięćset dziewięćdziesiąt dziewięć milionów dziewięćset dziewięćdziesiąt "
     "dziewięć tysięcy dziewięćset dziewięćdziesiąt dziewięć    99/100",
     "dziewięć miliardów dziewięćset dziewięćdziesiąt dziewięć milionów dziewięćset dziewięćdziesiąt "
     "dziewięć tysięcy dziewięćset dziewięćdziesiąt dziewięć złotych dziewięćdziesiąt dziewięć groszy"},
    {-5, "minus pięć    00/100", "minus pięć złotych zero groszy"},
    {-0.001, "zero  00/100", "zero złotych zero groszy"},
    {0.999, "jeden    00/100", "jeden złoty zero groszy"},
};

// Each row is checked three ways, so both the CP852 bytes and their UTF-8 reading must match. The
// rows also fix rounding to whole grosze before the split: 0.999 reads as jeden with 00/100, and
// -0.001 rounds to zero and loses its minus, while -5 keeps it.
TEST(AmountInWords, WorkedExamplesAndDeclension) {
  for (const WordsCase& c : kCases) {
    // Names the failing amount in the report; without it a failure would not say which row broke.
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(xb::ToUtf8(AmountInWords(c.amount)), c.words);
    EXPECT_EQ(AmountInWords(c.amount), Cp852(c.words));
    EXPECT_EQ(xb::ToUtf8(AmountDeclined(c.amount)), c.declined);
  }
}

TEST(AmountInWords, CodePage852Bytes) {
  // "pięć złotych": ę 0xA9, ć 0x86, ł 0x88.
  EXPECT_EQ(AmountDeclined(5), std::string("pi\xA9\x86 z\x88otych zero groszy"));
  // "tysiąc dwieście": ą 0xA5, ś 0x98.
  EXPECT_EQ(AmountInWords(1200), std::string("jeden tysi\xA5" "c dwie\x98" "cie    00/100"));
}

// The table tops out at 9999999999.99. Each of 1e10, 99999999999.5 and 1e15 gives the same
// blanks-and-stars text, and the negative case keeps only its minus prefix before it.
TEST(AmountInWords, PastTheLargestAmountStarsFillTheText) {
  for (double big : {10000000000.0, 99999999999.5, 1e15}) {
    SCOPED_TRACE(big);
    EXPECT_EQ(AmountInWords(big), "  *************/100");
  }
  EXPECT_EQ(AmountInWords(-1e15), "minus   *************/100");
}

TEST(AmountInWords, FunctionsByName) {
  EXPECT_EQ(xb::CallFunction("SLOWNIE", {xb::Value(22)}).AsText(), Cp852("dwadzieścia dwa    00/100"));
  EXPECT_EQ(xb::CallFunction("DEKLIZLGR", {xb::Value(2)}).AsText(), Cp852("dwa złote zero groszy"));
  // An empty value, the text "12" and a logical value are not taken as numbers, so both functions
  // answer the text 0 rather than converting the text.
  for (const xb::Value& bad : {xb::Value(), xb::Value("12"), xb::Value(true)}) {
    EXPECT_EQ(xb::CallFunction("SLOWNIE", {bad}).AsText(), "0");
    EXPECT_EQ(xb::CallFunction("DEKLIZLGR", {bad}).AsText(), "0");
  }
}

}  // namespace
}  // namespace qor
