// UTF-8 test texts in another character set (ISO-8859-2, CP852, ...), made
// by iconv apart from the code under test.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace plat::testing {

inline std::string Iconv(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = utf8, out(in.size() * 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

}  // namespace plat::testing
