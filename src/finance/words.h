// Amounts written out in Polish words, as transfer slips and print forms
// print them. Every text is code page 852 bytes.
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

// SLOWNIE: the whole part in words, two blanks, the grosze as two digits and
// "/100". The amount is read as STR(amount, 13, 2) reads it, so the grosze
// are its decimal rounding. Past 9 999 999 999.99 the words do not fit: two
// blanks, thirteen "*" and "/100". A negative amount is "minus " and the text
// of its absolute value.
std::string AmountInWords(double amount);

// DEKLIZLGR: both parts in words, with "złoty" and "grosz" declined by the
// last word ("jeden" alone, "dwa"/"trzy"/"cztery", the rest).
std::string AmountDeclined(double amount);

// FORM_SLOWNIE: label + ": " + AmountDeclined for "ZLN"; for another currency
// label + " " + the currency's short name + ": " + AmountInWords.
std::string AmountLine(double amount, const std::string& currency, const std::string& label);
// The same for an amount given as a value: one that is no number reads "0".
std::string AmountLine(const xb::Value& amount, const std::string& currency, const std::string& label);

}  // namespace qor
