/*
 * Holds the field resolver that expressions use. A process-wide pointer starts at a table-less
 * default whose lookups find no field or alias. Installing a resolver replaces that pointer and
 * bumps the layout epoch, so cached answers for names are looked up again.
 */
#include "xbase/fields.h"

namespace xb {
namespace {

// No tables: every name is a variable.
class NoTables : public FieldResolver {
 public:
  bool KeepsLayoutEpoch() const override { return true; }
  int CurrentArea() override { return current_; }
  // A selection, even of the same area, bumps the epoch, which keeps the promise made by
  // KeepsLayoutEpoch.
  int SelectArea(int area) override {
    int prev = current_;
    current_ = area;
    FieldLayoutChanged();
    return prev;
  }
  int AreaOfAlias(std::string_view) override { return 0; }
  uint64_t Generation(int) override { return 0; }
  int FieldIndex(int, std::string_view) override { return -1; }
  Value GetField(int, int) override { return Value(); }
  void PutField(int, int, const Value&) override {}

 private:
  int current_ = 1;
};

// Function-local statics, so the default exists before any caller, whatever the order of static
// initialisation.
FieldResolver*& Installed() {
  static NoTables none;
  static FieldResolver* r = &none;
  return r;
}

}  // namespace

FieldResolver& Fields() { return *Installed(); }
void InstallFieldResolver(FieldResolver* resolver) {
  Installed() = resolver;
  FieldLayoutChanged();
}

}  // namespace xb
