// The phases of the index benchmark (bench/index_bench.cpp), each run as a
// process of its own that does only that phase and prints its peak memory
// (getrusage, kB): appending the table, building either index, and 200,000
// scattered exact seeks in a shared open, the open included. It links the
// runtime layer alone, which is all a phase uses.
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "phases/index_records.h"
#include "xbase/functions.h"

namespace xb::bench {
namespace {

// The phase itself, in the child (main sends it here).
int RunPhase(const std::string& phase, const std::string& dir) {
  const std::string dbf = dir + "/PBIG.dbf";
  if (phase == "append") {
    AppendTable(dbf);
  } else if (phase == "index-ident") {
    WorkAreas::Get().Use(true, dbf, "BIG", false, false);
    CallFunction("DBCREATEINDEX", {Value(dir + "/PIDENT.ntx"), "FIELD->IDENT", Value(), false});
    WorkAreas::Get().CloseAll();
  } else if (phase == "index-nazwa") {
    WorkAreas::Get().Use(true, dbf, "BIG", false, false);
    CallFunction("ORDCONDSET", {"FIELD->AKT"});
    CallFunction("DBCREATEINDEX",
                 {Value(dir + "/PNAZWA.ntx"), "UPPER(FIELD->NAZWA)+DTOS(FIELD->DATA)", Value(), false});
    WorkAreas::Get().CloseAll();
  } else if (phase == "seek") {
    WorkAreas::Get().Use(true, dbf, "BIG", true, false);
    CallFunction("DBSETINDEX", {Value(dir + "/PIDENT.ntx")});
    WorkArea& w = CurrentTable();
    FILE* f = std::fopen((dir + "/seek.keys").c_str(), "rb");
    if (!f) return 2;
    char buf[20 * 512];
    size_t n = 0, sought = 0, found = 0;
    while ((n = std::fread(buf, 20, 512, f)) > 0) {
      for (size_t i = 0; i < n; ++i) found += w.Seek(Value(std::string_view(buf + 20 * i, 20)), false);
      sought += n;
    }
    std::fclose(f);
    WorkAreas::Get().CloseAll();
    if (sought != 200'000 || found != sought) return 3;
  } else {
    return 4;
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%ld\n", ru.ru_maxrss);
  return 0;
}

}  // namespace
}  // namespace xb::bench

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s append|index-ident|index-nazwa|seek DIR\n", argv[0]);
    return 1;
  }
  return xb::bench::RunPhase(argv[1], argv[2]);
}
