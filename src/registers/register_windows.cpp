#include "registers/register_windows.h"

#include <algorithm>
#include <mutex>

#include "util/codepage.h"
#include "xbase/functions.h"

namespace qor {
namespace {

struct Windows {
  std::mutex mu;
  std::vector<std::string> titles;
};

Windows& W() {
  static Windows w;
  return w;
}

}  // namespace

void AddRegisterWindow(const std::string& title) {
  std::lock_guard<std::mutex> g(W().mu);
  W().titles.push_back(title);
}

void RemoveRegisterWindow(const std::string& title) {
  std::lock_guard<std::mutex> g(W().mu);
  auto& t = W().titles;
  auto it = std::find(t.begin(), t.end(), title);
  if (it != t.end()) t.erase(it);
}

std::vector<std::string> CheckMtEwid() {
  std::lock_guard<std::mutex> g(W().mu);
  std::vector<std::string> out;
  for (const std::string& t : W().titles) out.push_back(util::CodePageChange(t, util::kWindows1250, util::kCp852));
  return out;
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"CHECKMTEWID",
         [](xb::Args&) {
           xb::Value list = xb::Value::NewArray();
           for (const std::string& t : CheckMtEwid()) list.AsArray()->items.push_back(xb::Value(t));
           return list;
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
