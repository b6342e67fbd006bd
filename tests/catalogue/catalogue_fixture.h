// The tables fixture with the session's date settings (year.month.day, two-digit
// years placed by the epoch 1930) and the error report's own texts, so that a
// failure shows what an administrator would read.
#pragma once

#include "tables/dbfopen.h"
#include "tables/tables_fixture.h"
#include "xbase/functions.h"
#include "xbase/settings.h"

namespace qor::testing {

class CatalogueTest : public TablesTest {
 protected:
  void SetUp() override {
    const xb::FunctionEntry* desc = xb::FindFunction("ERRDESC");
    const xb::FunctionEntry* dos = xb::FindFunction("ERRDOS");
    xb::NativeFunction real_desc = desc ? desc->fn : xb::NativeFunction();
    xb::NativeFunction real_dos = dos ? dos->fn : xb::NativeFunction();
    TablesTest::SetUp();
    if (real_desc) xb::RegisterFunction("ERRDESC", real_desc, true);
    if (real_dos) xb::RegisterFunction("ERRDOS", real_dos, true);
    saved_format_ = xb::GetSetting(xb::_SET_DATEFORMAT);
    saved_epoch_ = xb::GetSetting(xb::_SET_EPOCH);
    xb::SetSetting(xb::_SET_DATEFORMAT, xb::Value("yy.mm.dd"));
    xb::SetSetting(xb::_SET_EPOCH, xb::Value(1930));
    EraseChecked();
  }

  void TearDown() override {
    xb::SetSetting(xb::_SET_DATEFORMAT, saved_format_);
    xb::SetSetting(xb::_SET_EPOCH, saved_epoch_);
    TablesTest::TearDown();
  }

 private:
  xb::Value saved_format_, saved_epoch_;
};

}  // namespace qor::testing
