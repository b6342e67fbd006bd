/*
 * Checks that VARSAVE writes only the private variables whose names match a wildcard to a memory
 * file, and that a failed write asks the user through MYALERT, which the test swaps for a
 * recording stub. The stub's first answer, 1, comes after it creates the missing directory, so the
 * retried save succeeds. Its second answer, 2, makes the next save return false and leaves the
 * directory uncreated. The old MYALERT is put back and the temporary directory removed at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "console/headless.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memfile.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"

namespace qor {
namespace {

using xb::Value;

TEST(VarSave, SavesTheMatchingVariablesAndOffersARetryOnAWriteError) {
  xb::con::UseHeadless();
  std::string tmpl = (std::filesystem::temp_directory_path() / "qor_varsave_XXXXXX").string();
  // mkdtemp fills the XXXXXX of tmpl's buffer in place with a unique suffix, so the returned path
  // is copied into dir.
  std::string dir = mkdtemp(tmpl.data());
  xb::SetRoot("/");
  std::vector<std::string> asked;
  int answers = 0;
  // The stub stays registered for the rest of the process unless this function is restored at the
  // end.
  xb::NativeFunction prev = xb::FindFunction("MYALERT")->fn;
  xb::RegisterFunction("MYALERT", [&](xb::Args& a) {
    // Records the message and the first two items of the choices array, so a later search can find
    // both choice texts in one string.
    asked.push_back(xb::ToUtf8(a[0].AsText()) + " [" + xb::ToUtf8(a[1].At(1)->AsText()) + "] [" +
                    xb::ToUtf8(a[1].At(2)->AsText()) + "]");
    // The first answer is "Powtórz" after the directory has been made.
    if (answers++ == 0) {
      std::filesystem::create_directory(dir + "/sub");
      return Value(1);
    }
    return Value(2);
  });
  {
    xb::PrivateScope scope;
    xb::DeclarePrivate("DEFMEM2") = Value("F2");
    xb::DeclarePrivate("DEFMEM3") = Value("F3");
    xb::DeclarePrivate("OTHER") = Value(1);
    EXPECT_TRUE(xb::CallFunction("VARSAVE", {Value(dir + "/sub/keys.mem"), Value("defmem*")}).AsLogical());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("[Powtórz] [Zaniechaj]"), std::string::npos);
    std::vector<xb::MemVariable> vars;
    std::string error, bytes;
    {
      std::ifstream in(dir + "/sub/keys.mem", std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_TRUE(xb::DecodeMemFile(bytes, &vars, &error)) << error;
    // Only DEFMEM2 and DEFMEM3 match the lowercase "defmem*", so OTHER is left out.
    ASSERT_EQ(vars.size(), 2u);
    // "Zaniechaj": false, nothing written.
    EXPECT_FALSE(xb::CallFunction("VARSAVE", {Value(dir + "/none/x.mem"), Value()}).AsLogical());
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir + "/none"));
  }
  xb::RegisterFunction("MYALERT", prev);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qor
