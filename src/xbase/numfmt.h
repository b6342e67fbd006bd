// Number, date and picture formatting in one place: STR(), TRANSFORM(),
// DTOC()/CTOD() and the rounding they share. The console's input fields, the
// report builder and the table engine format through these, so that a number
// reads the same on the screen, in a report and in an index key.
#pragma once

#include <string>
#include <string_view>

#include "xbase/value.h"

namespace xb {

// Rounds half away from zero on the decimal value the double stands for, so
// that 2.675 rounds to 2.68 and 1.005 to 1.01 although their binary values lie
// just below. decimals may be negative (tens, hundreds). Non-finite values
// come back unchanged.
double RoundHalfAway(double v, int decimals);

// The width and decimals STR() uses for a number given without them: its own
// (a field's width and decimals, YEAR()'s 5 ...), else 10 integer places (20
// when the value needs more) plus the decimals: its own, else none for a whole
// number and SET DECIMALS for a fraction.
void DefaultNumberFormat(const Value& n, int* width, int* decimals);

// STR(v, width, decimals): right-aligned in width, rounded half away from zero.
// When the whole part fits but the decimals do not, fewer decimals are shown;
// when the whole part does not fit, width asterisks. width <= 0 means the
// default width for those decimals (10 integer places); decimals < 0 means 0.
std::string StrNumber(double v, int width, int decimals);
// The same through the general path only, without the shortcut that writes
// whole numbers directly (the two give the same bytes; tests compare them).
std::string StrNumberGeneral(double v, int width, int decimals);
// STR(n) with no width: DefaultNumberFormat.
std::string StrNumber(const Value& n);

// TRANSFORM(value, picture): functions (@! @B @C @D @E @R @X @Z @( @) @S<n>,
// @K ignored) and templates (9 # X A N ! L Y , . $ * and literals) for texts,
// numbers, dates and logicals. Any other value gives "".
std::string TransformValue(const Value& v, std::string_view picture);

// Dates as text under a format of d, m and y runs and separators
// ("dd-mm-yyyy", "yyyy.mm.dd", "mm/dd/yy"). An empty date shows the
// separators with blanks in place of the digits.
std::string DateToText(DayNumber day);  // under SET DATE FORMAT
std::string DateToText(DayNumber day, std::string_view format);
// CTOD(): the digits are read in the order of the format's runs; a year of
// one or two digits falls in the century window of SET EPOCH. A text that is
// not a valid date gives the empty date (0).
DayNumber TextToDate(std::string_view text);  // under SET DATE FORMAT and SET EPOCH
DayNumber TextToDate(std::string_view text, std::string_view format, int epoch);
// DTOS()/STOD(): "yyyymmdd"; the empty date is 8 blanks.
std::string DateToDtos(DayNumber day);
DayNumber DtosToDate(std::string_view text);
// Whether year/month/day name a real date (years 1 to 9999).
bool IsValidDate(int year, int month, int day);

// VAL(): the number at the start of a text (leading blanks, sign, digits, one
// point); it carries the text's decimals and the text's length as its width
// (wider when its own digits need more: ".5" is 0.5 of width 3), but the
// default width for its size when the text is empty or holds more than 10
// whole digits.
Value ValText(std::string_view text);

}  // namespace xb
