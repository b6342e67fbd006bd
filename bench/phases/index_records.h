// The table of the index benchmarks: a million records of NR N 8, IDENT
// C 20, NAZWA C 40, KWOTA N 12 2, DATA D 8, AKT L 1, made the same every run,
// and how it is written through a work area.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "xbase/clock.h"
#include "xbase/dbf_table.h"
#include "xbase/workarea.h"

namespace xb::bench {

constexpr uint32_t kRecords = 1'000'000;
constexpr size_t kRecLen = 1 + 8 + 20 + 40 + 12 + 8 + 1;
constexpr size_t kIdent = 9, kNazwa = 29, kData = 81, kAkt = 89;

// The records of the table one after another (kRecLen bytes each, the
// deletion flag blank), the same every run.
class RecordMaker {
 public:
  void Next(char* rec) {
    static const char* kNames[] = {"kowalski", "Nowak", "\x9D" "ukasiewicz", "Wi\xA9" "niewski", "Zaj\xA5" "c",
                                   "Mazur", "Krawczyk", "W\xA2" "jcik", "Lewandowski", "D\xA5" "browski"};
    char buf[64];
    std::memset(rec, ' ', kRecLen);
    ++r_;
    std::snprintf(buf, sizeof buf, "%8u", r_);
    std::memcpy(rec + 1, buf, 8);
    unsigned id = static_cast<unsigned>(rng_());
    std::snprintf(buf, sizeof buf, "ID%08X%08X", id, r_ - 1);
    std::memcpy(rec + kIdent, buf, 18);
    std::string n = kNames[rng_() % 10];
    n += " " + std::to_string(rng_() % 5000);
    std::memcpy(rec + kNazwa, n.data(), std::min<size_t>(n.size(), 40));
    std::snprintf(buf, sizeof buf, "%12.2f", (static_cast<int>(rng_() % 2000000) - 1000000) / 100.0);
    std::memcpy(rec + 61, buf, 12);
    unsigned y = 1990 + rng_() % 35, m = 1 + rng_() % 12, d = 1 + rng_() % 28;
    std::snprintf(buf, sizeof buf, "%04u%02u%02u", y, m, d);
    std::memcpy(rec + kData, buf, 8);
    rec[kAkt] = rng_() % 2 ? 'T' : 'F';
  }

 private:
  std::mt19937 rng_{2024};
  uint32_t r_ = 0;
};

const std::vector<FieldInfo> kFields = {{"NR", 'N', 8, 0},    {"IDENT", 'C', 20, 0}, {"NAZWA", 'C', 40, 0},
                                        {"KWOTA", 'N', 12, 2}, {"DATA", 'D', 8, 0},  {"AKT", 'L', 1, 0}};

// Appends the records of RecordMaker to a new table at p through a work area.
void AppendTable(const std::string& p) {
  DbfTable::Create(p, kFields);
  WorkAreas::Get().Use(true, p, "BIG", false, false);
  WorkArea& w = CurrentTable();
  RecordMaker make;
  char rec[kRecLen];
  for (uint32_t r = 1; r <= kRecords; ++r) {
    make.Next(rec);
    w.Append();
    w.PutField(0, Value(static_cast<int>(r)));
    w.PutField(1, Value(std::string_view(rec + kIdent, 20)));
    w.PutField(2, Value(std::string_view(rec + kNazwa, 40)));
    w.PutField(3, Value(std::atof(std::string(rec + 61, 12).c_str()), 12, 2));
    int y = std::atoi(std::string(rec + kData, 4).c_str()), m = std::atoi(std::string(rec + kData + 4, 2).c_str()),
        d = std::atoi(std::string(rec + kData + 6, 2).c_str());
    w.PutField(4, Value::Date(DayFromDate(y, m, d)));
    w.PutField(5, Value(rec[kAkt] == 'T'));
  }
  w.Commit();
  WorkAreas::Get().CloseAll();
}

}  // namespace xb::bench
