#include "finance/areas_guard.h"

#include "tables/descriptors.h"

namespace qor::fin {

xb::WorkArea* AreaOf(const char* alias) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  int n = wa.AreaOfAlias(alias);
  return n ? wa.Area(n) : nullptr;
}

TableUse::TableUse(int code, const char* alias, const char* mode, bool close_after) : close_after_(close_after) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  if (int n = wa.AreaOfAlias(alias)) {
    number_ = n;
    area_ = wa.Area(n);
    return;
  }
  if (!VexaOpen(xb::Value(code), xb::Value(), xb::Value(mode))) return;
  number_ = wa.AreaOfAlias(alias);
  area_ = number_ ? wa.Area(number_) : nullptr;
  opened_ = area_ != nullptr;
}

TableUse::~TableUse() {
  if (opened_ && close_after_) {
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    if (wa.Area(number_) == area_) wa.Close(number_);
  }
}

void TableUse::Select() const {
  if (number_) xb::WorkAreas::Get().Select(number_);
}

xb::Value Field(xb::WorkArea& a, const char* name) {
  int i = a.FieldIndex(name);
  return i < 0 ? xb::Value() : a.GetField(i);
}

double NumField(xb::WorkArea& a, const char* name) { return Field(a, name).AsNumber(); }

std::string TextField(xb::WorkArea& a, const char* name) { return Field(a, name).AsText(); }

xb::DayNumber DateField(xb::WorkArea& a, const char* name) { return Field(a, name).AsDate(); }

void Put(xb::WorkArea& a, const char* name, const xb::Value& v) {
  int i = a.FieldIndex(name);
  if (i >= 0) a.PutField(i, v);
}

std::string RTrim(std::string s) {
  size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

std::string AllTrim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace qor::fin
