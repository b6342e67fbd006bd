// Cash and bank reports (RKASOWY, 67): the report of a date with its running
// balances, changes of a report's turnover carried into the later reports of
// the desk, the report's exchange rate and the currency of a desk.
//
// A report and every later report of its desk are changed only while all of
// them are locked, so that the balances stay consistent across stations; a
// new report is made under the table's file lock, after looking for it again,
// so that two stations never make two reports of one number.
#pragma once

#include <cstdint>
#include <string>

#include "xbase/value.h"
#include "xbase/workarea.h"

namespace qor {

// RK1FIND: finds or opens the desk's report for the date (the first day of
// its month with by_month) and books the amount: WINIEN for a true side, else
// MA; the BILANS of every later report of the desk moves with it. The found
// report is left current in RKASOWY (opened when it was not open).
bool FindReport(const std::string& desk, xb::DayNumber date, std::string* ident, const xb::Value& side,
                double amount, bool by_month);

// WYRAMODIFY on the current RKASOWY report: a refusal's text goes to *msg.
bool ModifyReport(bool bank, const xb::Value& side, xb::DayNumber date, double old_amount, double new_amount,
                  const xb::Value& old_rate, const xb::Value& new_rate, std::string* msg, bool ignore_closed);

// SETRKKURS on a report row: system balance / balance to 8 places, else the
// rate of the desk's currency on ODDATY (0 when none, 1 for "ZLN").
double ReportRate(xb::WorkArea& report);

// WALUTAKASY: the currency of a cash desk ("K" + desk in KA) or bank account
// ("B" + desk) and its rate on the date. False when the desk is unknown or
// its rate is missing.
bool DeskCurrency(const std::string& desk, xb::DayNumber date, std::string* currency, double* rate);

// MAXMINDOKDATE: the earliest (from the report's ODDATY down) and latest date
// of the documents of a report, and the latest one's record (0: none).
struct ReportDates {
  xb::DayNumber earliest = 0;
  xb::DayNumber latest = 0;
  uint32_t latest_record = 0;
};
ReportDates DocumentDatesOf(xb::WorkArea& report);

}  // namespace qor
