// The whole program on the headless console: "5 Definiowanie zestawów
// danych" (a branch with its directory and a set for one module, a group
// whose directory is made, the check of the whole definition marking a
// group whose directory was removed) and "3" (the data environment of one
// module, twice), then the five tables read back.
#include <filesystem>

#include "console/keys.h"
#include "datasets/dstables.h"
#include "datasets/settypes.h"
#include "datasets/verify.h"
#include "startup/module.h"
#include "startup/program_fixture.h"
#include "ui/text_util.h"

namespace qor::testing {
namespace {

using xb::Value;
using namespace xb::con;

class DataSetProgramTest : public ProgramTest {
 protected:
  // Field values of every live record of one of the five tables, opened here.
  std::vector<std::string> Rows(int code, std::initializer_list<const char*> fields) {
    std::vector<std::string> out;
    xb::SetSetting(xb::_SET_DELETED, Value(true));
    if (!VexaOpen(Value(code))) return {"<not opened>"};
    xb::WorkArea* a = xb::WorkAreas::Get().Area(code);
    a->SetControllingOrder(0);
    for (a->GoTop(); !a->Eof(); a->Skip(1)) {
      std::string row;
      for (const char* f : fields) {
        Value v = a->GetField(a->FieldIndex(f));
        if (!row.empty()) row += "|";
        row += v.IsNumber() ? std::to_string(static_cast<long>(v.AsNumber())) : xb::ToUtf8(qor::RTrim(v.AsText()));
      }
      out.push_back(row);
    }
    xb::WorkAreas::Get().Close(code);
    return out;
  }
  void Snap(std::string* out) {
    term->Call([this, out] { *out = term->Text(); });
  }
  void Esc(int n) {
    for (int i = 0; i < n; ++i) term->Key(K_ESC);
  }
};

TEST_F(DataSetProgramTest, DataSetsDefinedAndAModulesEnvironmentCreatedThroughTheMenu) {
  MakeUsers({{" 0", "ADMIN", "Administrator", "", std::string(20, '0')}});
  // The branch's exchange-rate directory already holds its tables.
  std::filesystem::create_directories(root + "/ZQ/WARSZAWA/GM");
  for (int code : {15, 16}) {
    ASSERT_TRUE(VexaOpen(Value(code), Value(), Value("AP"), Value(), Value("\\ZQ\\WARSZAWA\\GM\\")));
    VexaClose(Value(code));
  }
  InChild([&] {
    std::string marked, second_install;
    term->Key('5');
    for (int i = 0; i < 5; ++i) term->Key(K_ENTER);  // the five tables are created
    // A branch with its directory and a set for "Księgi inwent.".
    term->Key('D').Type("WARSZAWA").Key(K_ENTER).Key(K_ENTER);  // \ZQ\WARSZAWA offered; it exists
    term->Type("Oddział Warszawa").Key(K_PGDN).Key('P');
    term->Key(K_ENTER);
    for (int i = 0; i < 13; ++i) term->Key(K_DOWN);
    term->Key(' ').Key(K_ENTER);
    Esc(1);  // 17_KSI has no template set
    // A second group of 17_ARC in a new directory, taken by the item.
    term->Key('S').Key('S').Keys({K_DOWN, 'L', 'D'});
    term->Key(K_CTRL_Y).Type("ARCHIWUM").Key(K_ENTER);
    term->Key(K_CTRL_Y).Type("\\ZQ\\ARCHIWUM\\").Key(K_ENTER).Key(K_ENTER);
    term->Key('W');
    Esc(2);
    // The exchange-rate group loses its directory; the check marks it.
    term->Call([this] { std::filesystem::remove_all(root + "/ZQ/WARSZAWA/GM"); });
    term->Key('W');
    Esc(2);                // the incomplete group and 17_KSI passed over
    term->Key(K_ENTER);    // the check's message
    Snap(&marked);
    Esc(1);
    // "3": the tax book, twice.
    auto install_tax_book = [&] {
      term->Key('3');
      for (int i = 0; i < 12; ++i) term->Key(K_DOWN);
      term->Key(' ').Key(K_ENTER);
    };
    install_tax_book();
    term->Type("CENTRALA").Key(K_ENTER).Type("Centrala").Key(K_PGDN).Key('P');
    term->Key(K_ENTER);  // groups for the module: Tak
    term->Key(K_ENTER);  // the tax book's files
    Esc(5);
    install_tax_book();
    Snap(&second_install);
    term->Key(K_ENTER);
    Esc(5);
    term->Key(K_ESC).Key(K_ENTER);  // end of work
    EXPECT_EQ(RunQorAdm(), 0);

    EXPECT_NE(marked.find("│>!WARSZAWA"), std::string::npos) << marked;
    EXPECT_NE(second_install.find("Weryfikacja oddziału nie wykazała błędów."), std::string::npos) << second_install;
    EXPECT_EQ(term->Pending(), 0u);
  });
  EXPECT_TRUE(std::filesystem::is_directory(root + "/ZQ/ARCHIWUM"));
  EXPECT_TRUE(FindFiles("\\ZQ\\KPR\\", FindSetType("15_KPR")->members));
  EXPECT_EQ(Rows(23, {"GROUP", "SETGROUP", "PATH", "NAZWA1"}),
            (std::vector<std::string>{"1|WARSZAWA|\\ZQ\\WARSZAWA\\|Oddział Warszawa", "2|CENTRALA|\\ZQ\\|Centrala"}));
  EXPECT_EQ(Rows(20, {"SET", "NAME", "SETGROUP", "SYSTEMS"}),
            (std::vector<std::string>{"1|WARSZAWA|WARSZAWA|17", "2|CENTRALA|CENTRALA|15 15"}));
  EXPECT_EQ(Rows(22, {"CLASS", "TYPE", "NAME", "PATH"}),
            (std::vector<std::string>{"1|05_WAL|WARSZAWA|\\ZQ\\WARSZAWA\\GM\\", "2|17_ARC|WARSZAWA|\\ZQ\\WARSZAWA\\KSI\\ARCH\\",
                                      "3|17_ARC|ARCHIWUM|\\ZQ\\ARCHIWUM\\", "4|15_KPR|CENTRALA|\\ZQ\\KPR\\",
                                      "5|AR_KPR|CENTRALA|\\ZQ\\KPR\\ARCH\\"}));
  std::vector<std::string> items = Rows(21, {"SET", "TYPE", "CLASS"});
  EXPECT_EQ(items.size(), 4u + 7u);
  EXPECT_NE(std::find(items.begin(), items.end(), "1|17_ARC|3"), items.end());
  EXPECT_TRUE(Rows(24, {"DEPT"}).empty());
}

}  // namespace
}  // namespace qor::testing
