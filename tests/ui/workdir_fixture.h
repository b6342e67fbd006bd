// The toolkit's fixture with a temporary root standing for the current
// drive and the working directory inside it, for screens that keep files in
// the current directory (COLOR.CFG, the macro file) or open the help table.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ui/ui_fixture.h"
#include "xbase/paths.h"
#include "xbase/temp_root.h"
#include "xbase/workarea.h"

class WorkDirTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    root = xb::testing::MakeTempRoot("qor_ui");
    old_root = xb::RootDir();
    old_cwd = xb::testing::EnterTempRoot(root);
  }
  void TearDown() override {
    xb::WorkAreas::Get().CloseAll();
    std::filesystem::current_path(old_cwd);
    xb::SetRoot(old_root);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    UiTest::TearDown();
  }

  std::string Work(const std::string& name) const { return root + "/work/" + name; }
  std::string ReadFile(const std::string& path) const {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void WriteFile(const std::string& path, const std::string& bytes) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
  }

  // Runs fn when the key script reaches `key` (a block bound to it), e.g. to
  // look at the screen while a dialog waits.
  void At(int key, std::function<void()> fn) {
    xb::con::SetKey(key, xb::Value(xb::MakeNativeBlock([fn](xb::Args&) {
                      fn();
                      return xb::Value();
                    })));
  }

  std::string root;
  std::filesystem::path old_cwd;
  std::string old_root;
};
