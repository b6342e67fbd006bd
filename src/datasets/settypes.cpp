/*
 * Holds the catalogue of data-set types as text rows and turns each row into a SetType on first
 * use. Each "name/mode" member becomes either a table number or a file name or mask in code page
 * 852. SetTypes builds the list once, FindSetType searches it by code, and ToValue turns one type
 * into the positional array that VEXASETFILES returns. A second table maps module numbers to lists
 * of type codes. ModuleTypes, VexaSetSystems and RequiredTypes read that table, and
 * DefaultGroupDir builds the path of a type's group from a branch path.
 */
#include "datasets/settypes.h"

#include <cstdlib>
#include <sstream>

#include "ui/dialog.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Value;

// Matches the default of SetType::shared; ToValue puts NIL instead of a number in the shared
// element for rows with this value.
constexpr int kNotShared = -1;

// One row of the catalogue as written: members "name/mode" separated by
// blanks, in creation order; a member of digits alone is a table code.
struct TypeRow {
  // Compared exactly, with no trimming or case folding, by FindSetType; the row order here is the
  // order SetTypes returns.
  const char* code;
  // Converted to code page 852 by BuildTypes before it is stored.
  const char* name;    // UTF-8
  // has_subdir comes only from whether this is null, so an empty string would still count as a
  // subdirectory.
  const char* subdir;  // nullptr: none
  // 1, 0 or kNotShared; copied unchanged into SetType::shared.
  int shared;
  // Split on blanks by Words; an empty string gives a type with no members.
  const char* members;
};

// clang-format off
const TypeRow kTypes[] = {
    {"00_000", "Instalacja", nullptr, kNotShared,
         "1/5 3/5 6/5 7/5 20/4 21/4 22/4 23/4 ZAKRES.INS/0 PRINTERS.CFG/5"},
    {"05_WAL", "Informacje walutowe", "GM\\", 0,
         "15/5 16/5"},
    {"00_FIN", "Finanse - Parametry", "FK\\", 0,
         "FKMEM.MEM/5 125/5"},
    {"01_BA1", "Finanse - Bazy", "FK\\", 0,
         "131/4 122/4 130/4 133/4 134/4 138/4 128/5 149/5 147/5 148/5 122/5 "
         "136/5 117/4 132/0 231/4"},
    {"01_DO2", "Finanse - paczki", "FK\\", 0,
         "135/0 124/0 PACZKA.MEM/0"},
    {"01_DO1", "Finanse - Korbo", "FK\\", 0,
         "129/0"},
    {"01_RA5", "Finanse - Algorytmy", "FK\\", 0,
         "PAR.WZO/4 ALG.WZO/4 *.ALG/0"},
    {"01_RA1", "Finanse - Raporty", "FK\\", 0,
         "120/5 *.EDY/0 *.ORA/0 *.RIF/0"},
    {"09_FIN", "Finanse - Archiwum", "ARCH\\FK\\", 0,
         "ARCHIWUM.MEM/0"},
    {"00_MAG", "Magazyn - Parametry", "GM\\", 0,
         "GMMEM.MEM/5 70/4"},
    {"05_BA1", "Produkty", "GM\\", 0,
         "KCMEM.MEM/2 71/4"},
    {"05_BA2", "Magazyn - Kartoteka", "GM\\", 0,
         "72/4 73/4 84/4 87/1 85/1 88/1 86/1 90/4 48/4 54/4 57/4 89/4 18/4 "
         "247/4"},
    {"05_DO1", "Magazyn - Obroty", "GM\\", 0,
         "76/4 77/4 78/4 79/4 80/4"},
    {"08_KPR", "Magazyn - Kody", "GM\\", 0,
         "75/5"},
    {"08_KOP", "Magazyn - Operacje", "GM\\", 0,
         "108/4"},
    {"08_KJO", "Magazyn - Jednostki", "GM\\", 0,
         "83/5"},
    {"09_MAG", "Magazyn - Archiwum", "ARCH\\GM\\", 0,
         "ARCHIWUM.MEM/5 81/4 82/4"},
    {"04_BA0", "Klienci", "KLIENCI\\", 0,
         "KLMEM.MEM/2 33/4 63/5 214/5 17/4 19/5 225/5 244/5"},
    {"04_BA1", "Klienci - Kontakty", "KLIENCI\\", 0,
         "35/4 34/4 55/4"},
    {"04_BA5", "Kontrahenci", "KLIENCI\\", 0,
         "KLMEM.MEM/2 30/4"},
    {"08_KBR", "Branże", "KLIENCI\\", 0,
         "50/5"},
    {"00_SE0", "Sprzedaż - Parametry", "SOT\\", 0,
         "SOZMEM.MEM/5 OBMEM.MEM/2 49/5"},
    {"03_BA2", "Dostawy", "SOT\\", 0,
         "40/4 41/4 44/4 45/4 217/4 218/4 219/4 243/4 111/4 224/4 228/4 233/4 "
         "229/4 230/4 243/4"},
    {"06_DO1", "Oferty", "SOT\\", 0,
         "51/4 216/4 28/4 238/4 239/4 240/4 29/4"},
    {"03_BA1", "Faktury", "SOT\\", 0,
         "36/4 37/4 46/4 47/4 210/4 242/4 110/4 112/4 242/4 227/4 232/4"},
    {"03_BA5", "Noty korygujące", "SOT\\", 0,
         "210/4"},
    {"03_BA4", "Umowy", "SOT\\", 0,
         "38/4 39/4 212/4 14/4"},
    {"04_KOD", "Grupy sprzedaży/zakupu", "SOT\\", 0,
         "62/5 213/5"},
    {"06_KAS", "Kasy/banki", "SOT\\", 0,
         "58/5"},
    {"06_BA6", "Zapłaty", "SOT\\", 0,
         "59/5 245/5 64/4 65/4 66/4 67/4 69/4 68/5"},
    {"06_BA7", "Rozrachunki", "SOT\\", 0,
         "61/4"},
    {"00_ZA2", "Zatrudnienie", "KADPLA\\", 0,
         "150/4 164/5 167/5 156/4 158/4 179/4 155/4 157/4 52/4 226/4 151/4 "
         "163/4 160/5 153/4 154/4 L*.DBF/0 ZASWYR.DBF/4 152/4 161/4 175/4 236/4 "
         "237/4 241/5 ZATRMEM.MEM/5 PLA_.MEM/0 KADRYUP.MEM/0 KADRYZAS.MEM/0 "
         "URLWYP.MEM/0 ZAS.MEM/5 POD????.MEM/0 ZUS????.MEM/0 NOMINAL.TXT/2 "
         "ALGORYTM.TXT/2"},
    {"00_KAL", "Kalendarze", "KADPLA\\", 0,
         "171/4 165/4"},
    {"00_ZA3", "Zatrudn.-Wydruki def.", "INSTAL\\", 0,
         "166/5 215/5"},
    {"00_CEN", "Cennik", "CENNIK\\", 0,
         "CENYMEM.MEM/5 170/4 172/4 173/5 174/5"},
    {"ZE_EKR", "Ekrany", "EKRANY\\", 1,
         "OBRFA/5 OBRKC/5 OBRKF/5 OBRKL/5 OBRUM/5"},
    {"ZR_FKA", "Kadry - formularze", "EKRANY\\", 1,
         "{$*.DBF/0 {$*.MEM/0 {ANFORM?.DBF/5 {ANFORM?.MEM/5 {P1FORM?.DBF/5 "
         "{P1FORM?.MEM/5 {ZMFORM?.DBF/5 {ZMFORM?.MEM/5 {SWFORM.DBF/5 "
         "{SWFORM.MEM/5 {PRFORM?.DBF/5 {PRFORM?.MEM/5"},
    {"ZR_FFA", "Faktury - formularze", "EKRANY\\", 1,
         "{FAK120.dbf/5 {FAK120.mem/5 {FAK80.dbf/5 {FAK80.mem/5 {FAK96.dbf/5 "
         "{FAK96.mem/5 {FRRFORM.dbf/5 {FRRFORM.mem/5 {KOR120.dbf/5 "
         "{KOR120.mem/5 {KOR80.dbf/5 {KOR80.mem/5 {KOR96.dbf/5 {KOR96.mem/5 "
         "{KRRFORM.dbf/5 {KRRFORM.mem/5 {NKF0.dbf/5 {NKF0.mem/5 {NKD0.dbf/5 "
         "{NKD0.mem/5 {WZFORMZ.DBF/5 {WZFORMZ.MEM/5 {FWNT.DBF/5 {FWNT.MEM/5"},
    {"ZR_FUM", "Umowy - formularze", "EKRANY\\", 1,
         "{UMFORM.DBF/5 {UMFORM.MEM/5 {UMFFORM.DBF/5 {UMFFORM.MEM/5 "
         "{ZAMFORM.DBF/5 {ZAMFORM.MEM/5"},
    {"ZR_FRO", "Płatności - formularze", "EKRANY\\", 1,
         "{PO2FORM.DBF/5 {PO2FORM.MEM/5 {NO2FORM.DBF/5 {NO2FORM.MEM/5 "
         "{NO3FORM.DBF/5 {NO3FORM.MEM/5 {NO4FORM.DBF/5 {NO4FORM.MEM/5 "
         "{NO5FORM.DBF/5 {NO5FORM.MEM/5"},
    {"ZR_FZA", "Zapłaty - formularze", "EKRANY\\", 1,
         "{KPFORM.DBF/5 {KPFORM.MEM/5 {KWFORM.DBF/5 {KWFORM.MEM/5"},
    {"ZR_FFK", "Finanse - formularze", "EKRANY\\", 1,
         "{FPTWSAL.DBF/5 {FPTWSAL.MEM/5"},
    {"ZR_FMG", "Magazyn - formularze", "EKRANY\\", 1,
         "{PZFORM.DBF/5 {PZFORM.MEM/5 {W1FORM.DBF/5 {W1FORM.MEM/5 {WDFORM.DBF/5 "
         "{WDFORM.MEM/5 {RWFORM.DBF/5 {RWFORM.MEM/5 {ZWFORM.DBF/5 {ZWFORM.MEM/5 "
         "{PWFORM.DBF/5 {PWFORM.MEM/5 {MMFORM.DBF/5 {MMFORM.MEM/5 {PCFORM.DBF/5 "
         "{PCFORM.MEM/5 {INFORM.DBF/5 {INFORM.MEM/5 {IWFORM.DBF/5 {IWFORM.MEM/5"},
    {"ZR_FPL", "Płace - formularze", "EKRANY\\", 1,
         "{LP.DBF/5 {LP.MEM/5 {OP.DBF/5 {OP.MEM/5 {PI04S1.DBF/5 {PI04S1.MEM/5 "
         "{PI04S2.DBF/5 {PI04S2.MEM/5 {PI74S1.DBF/5 {PI74S1.MEM/5 {PI74S2.DBF/5 "
         "{PI74S2.MEM/5 {PI811S1.DBF/5 {PI811S1.MEM/5 {PI811S2.DBF/5 "
         "{PI811S2.MEM/5 {PI840S1.DBF/5 {PI840S1.MEM/5 {PI840S2.DBF/5 "
         "{PI840S2.MEM/5 {PI840S3.DBF/5 {PI840S3.MEM/5 {PI84S1.DBF/5 "
         "{PI84S1.MEM/5 {PI84S2.DBF/5 {PI84S2.MEM/5 {PI911S1.DBF/5 "
         "{PI911S1.MEM/5 {PI911S2.DBF/5 {PI911S2.MEM/5 {PI940S1.DBF/5 "
         "{PI940S1.MEM/5 {PI940S2.DBF/5 {PI940S2.MEM/5 {PI940S3.DBF/5 "
         "{PI940S3.MEM/5 {PI94S1.DBF/5 {PI94S1.MEM/5 {PI94S2.DBF/5 "
         "{PI94S2.MEM/5 {PI02S1.DBF/5 {PI02S1.MEM/5 {PI04RS1.DBF/5 "
         "{PI04RS1.MEM/5 {PI04RS2.DBF/5 {PI04RS2.MEM/5 {PI04RS3.DBF/5 "
         "{PI04RS3.MEM/5 {PI04RS4.DBF/5 {PI04RS4.MEM/5 {PI14RS1.DBF/5 "
         "{PI14RS1.MEM/5 {PI14RS2.DBF/5 {PI14RS2.MEM/5 {PI14RS3.DBF/5 "
         "{PI14RS3.MEM/5 {PI14RS4.DBF/5 {PI14RS4.MEM/5 {PI011S1.DBF/5 "
         "{PI011S1.MEM/5 {PI011S2.DBF/5 {PI011S2.MEM/5 {PI111S1.DBF/5 "
         "{PI111S1.MEM/5 {PI111S2.DBF/5 {PI111S2.MEM/5 {PI012S1.DBF/5 "
         "{PI012S1.MEM/5 {PI040S1.DBF/5 {PI040S1.MEM/5 {PI040S2.DBF/5 "
         "{PI040S2.MEM/5 {PI040S3.DBF/5 {PI040S3.MEM/5 {PI140S1.DBF/5 "
         "{PI140S1.MEM/5 {PI140S2.DBF/5 {PI140S2.MEM/5 {PI140S3.DBF/5 "
         "{PI140S3.MEM/5 {PI240S1.DBF/5 {PI240S1.MEM/5 {PI240S2.DBF/5 "
         "{PI240S2.MEM/5 {PI240S3.DBF/5 {PI240S3.MEM/5 {PI12S1.DBF/5 "
         "{PI12S1.MEM/5 {PI340S1.DBF/5 {PI340S1.MEM/5 {PI340S2.DBF/5 "
         "{PI340S2.MEM/5 {PI340S3.DBF/5 {PI340S3.MEM/5 {PI28CS1.DBF/5 "
         "{PI28CS1.MEM/5 {PI411S1.DBF/5 {PI411S1.MEM/5 {PI411S2.DBF/5 "
         "{PI411S2.MEM/5 {UDFORM.DBF/5 {UDFORM.MEM/5 {UDRFORM.DBF/5 "
         "{UDRFORM.MEM/5 {UZRFORM.DBF/5 {UZRFORM.MEM/5 {ZLFORM.DBF/5 "
         "{ZLFORM.MEM/5 {ZLRFORM.DBF/5 {ZLRFORM.MEM/5 {ZRFORM.DBF/5 "
         "{ZRFORM.MEM/5"},
    {"ZR_FFZ", "Faktury zagr", "EKRANY\\", 1,
         "SLOWNIK.MEM/0"},
    {"00_PRO", "Produkcja - Parametry", "SPP\\", 0,
         "SPPMEM.MEM/5"},
    {"13_BA1", "Produkcja - Bazy produkcji", "SPP\\", 0,
         "180/4 181/4 182/4 27/4 183/4 184/4 185/4 189/4 190/4 191/4 194/4 "
         "195/4 196/4 197/4 198/4 199/4 208/4 209/4 201/4 202/4 203/4 204/4 "
         "205/4 206/4 207/4 109/4 26/4 220/4 221/4 222/4 223/4 234/4"},
    {"13_BA4", "Produkcja - Bazy napraw", "SPP\\", 0,
         "186/4 187/4 188/4 192/4 193/4"},
    {"ZR_PRO", "Produkcja - formularze", "EKRANY\\", 1,
         "{RAFORM.DBF/5 {RAFORM.MEM/5"},
    {"ST_DAT", "Środki trwałe ", "ST\\", 0,
         "104/2 98/4 97/4 102/4 99/2 103/4 96/4 91/4 92/4 93/4 PLAM*.DBF/0 "
         "PLAP*.DBF/0 105/4 106/4 107/2 94/4 95/4 QorSTMem.MEM/0"},
    {"ZR_ST0", "Środki trwałe - formularze", "EKRANY\\", 1,
         "{STKBFOR.dbf/5 {STKBFOR.mem/5 {STKUFOR.dbf/5 {STKUFOR.mem/5 "
         "{STMMFOR.dbf/5 {STMMFOR.mem/5 {STPRFOR.dbf/5 {STPRFOR.mem/5 "
         "{STROFOR.dbf/5 {STROFOR.mem/5 {STZDFOR.dbf/5 {STZDFOR.mem/5 "
         "{STZWFOR.dbf/5 {STZWFOR.mem/5"},
    {"ST_ARC", "Środki trwałe - archiwum", "ST\\ARCH\\", 0,
         "104/0 98/0 97/0 102/0 99/0 103/0 96/0 91/0 92/0 93/0 PLAM*.DBF/0 "
         "PLAP*.DBF/0 105/0 106/0 107/0 94/0 95/0 QorSTMem.MEM/0"},
    {"15_KPR", "Księga podatkowa - dane", "KPR\\", 0,
         "114/4 168/4 169/4 115/4 31/4 32/4"},
    {"AR_KPR", "Księga podatkowa - archiwum", "KPR\\ARCH\\", 0,
         "114/0 168/0 115/0"},
    {"QS_ALG", "Algorytmy Qor", "QORALG\\", 0,
         "DS.DBF/0 DT.DBF/0 DR.DBF/0 DA.DBF/0"},
    {"17_KSI", "Księgi inwentarzowe - dane", "KSI\\", 0,
         "176/4 177/4 178/1 QorKIMem.MEM/0"},
    {"17_KIF", "Księgi inwentarzowe - formularze", "EKRANY\\", 1,
         "{KSIPFOR.dbf/5 {KSIPFOR.mem/5 {KSIRFOR.dbf/5 {KSIRFOR.mem/5 "
         "{KSIMFOR.dbf/5 {KSIMFOR.mem/5 {KSIIFOR.dbf/5 {KSIIFOR.mem/5 "
         "{KSINL14.dbf/5 {KSINL14.mem/5 {KSINL21.dbf/5 {KSINL21.mem/5"},
    {"16_EPP", "Ewidencja przebiegu pojazdów", nullptr, kNotShared,
         ""},
    {"AR_EPP", "Ewidencja przebiegu - archiwum", nullptr, kNotShared,
         ""},
    {"KP_ARC", "Zatrudnienie - archiwum", "KADPLA\\ARCH\\", 0,
         ""},
    {"17_ARC", "Księgi inwentarzowe - archiwum", "KSI\\ARCH\\", 0,
         "176/0 177/0 178/0 QorKIMem.MEM/0"},
    {"03_BA3", "Zamówienia w zakupie", "SOT\\", 0,
         "42/4 43/4 211/4"},
    {"ZZ_ZZZ", "Katalog bieżący", nullptr, 0,
         ""},
};

// A module number and its type codes separated by blanks, in the order ModuleTypes returns them.
struct ModuleRow {
  int module;
  const char* types;
};

// No row exists for modules 9, 10 and 16, so ModuleTypes gives them the empty list; modules 6 and
// 7 have identical lists.
const ModuleRow kModules[] = {
    {1, "08_KJO 05_BA2 08_KPR 05_DO1 08_KOP 05_BA1 00_SE0 08_KBR ZE_EKR "
         "03_BA1 03_BA5 ZR_FFA ZR_FFZ ZR_FRO ZR_FUM ZR_FZA 04_BA0 04_BA1 "
         "04_KOD 03_BA4 06_BA6 06_KAS 06_DO1 03_BA3 05_WAL"},
    {2, "08_KJO 05_BA2 08_KPR 05_DO1 08_KOP 05_BA1 00_SE0 08_KBR 03_BA2 "
         "03_BA5 ZE_EKR ZR_FRO ZR_FUM ZR_FZA 04_BA0 04_BA1 04_KOD 06_DO1 "
         "06_BA6 06_KAS ZR_FFA 03_BA3 05_WAL"},
    {3, "00_SE0 ZR_FRO ZR_FZA 06_BA6 06_KAS 04_BA0 05_WAL"},
    {4, "00_FIN 01_RA5 09_FIN 01_BA1 01_DO1 ZR_FFK 01_RA1 05_WAL"},
    {5, "00_MAG 09_MAG ZR_FMG 08_KJO 05_BA2 08_KPR 05_DO1 08_KOP 05_BA1 "
         "08_KBR 04_BA0 04_BA1 03_BA4 05_WAL"},
    {6, "00_ZA2 ZR_FKA ZR_FZA 06_KAS ZR_FPL 00_ZA3 00_KAL KP_ARC 05_WAL"},
    {7, "00_ZA2 ZR_FKA ZR_FZA 06_KAS ZR_FPL 00_ZA3 00_KAL KP_ARC 05_WAL"},
    {8, "00_CEN 08_KPR 05_BA1 05_WAL"},
    {11, "00_SE0 04_BA0 04_BA1 08_KBR ZE_EKR 05_WAL"},
    {12, "08_KPR 05_DO1 05_BA1 00_SE0 ZE_EKR 03_BA1 03_BA2 ZR_FFA 04_BA0 "
         "05_WAL"},
    {13, "00_PRO 13_BA1 13_BA4 ZR_PRO 08_KJO 05_BA2 08_KPR 05_DO1 08_KOP "
         "05_BA1 08_KBR 04_BA0 00_ZA2 03_BA4 05_WAL"},
    {14, "ST_DAT ST_ARC ZR_ST0 QS_ALG 05_WAL"},
    {15, "15_KPR AR_KPR 01_RA5 04_BA0 08_KBR 04_BA1 05_WAL"},
    {17, "17_KSI 17_KIF 17_ARC 05_WAL"},
};
// clang-format on

std::vector<std::string> Words(const char* text) {
  // Stream extraction skips any run of whitespace, so extra leading, trailing or doubled blanks
  // never produce empty words, and "" gives an empty vector.
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Splits at the last slash. For example, "131/4" gives name "131" and mode 4; the name is all
// digits, so table becomes 131 and file stays empty. "*.ALG/0" has a non-digit, so it becomes file
// "*.ALG" (in code page 852) with mode 0 and table 0.
SetTypeMember ParseMember(const std::string& word) {
  SetTypeMember m;
  size_t slash = word.rfind('/');
  std::string name = word.substr(0, slash);
  m.mode = std::atoi(word.c_str() + slash + 1);
  // table stays 0 for file members, and ToValue relies on that 0 to choose the file name.
  if (name.find_first_not_of("0123456789") == std::string::npos) m.table = std::atoi(name.c_str());
  else m.file = xb::Cp852(name);
  return m;
}

// Produces one SetType for each kTypes row, in array order, with members in the order they are
// written.
std::vector<SetType> BuildTypes() {
  std::vector<SetType> out;
  for (const TypeRow& r : kTypes) {
    SetType t;
    t.code = r.code;
    t.name = xb::Cp852(r.name);
    t.has_subdir = r.subdir != nullptr;
    if (r.subdir) t.subdir = r.subdir;
    t.shared = r.shared;
    // Member order is kept because the catalogue comment defines it as creation order.
    for (const std::string& w : Words(r.members)) t.members.push_back(ParseMember(w));
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

// Builds {code, name, subdir or NIL, shared or NIL, members}, placed to match SetTypeElement. Each
// member is {table or file, mode, 0}. For example, "05_WAL" gives {"05_WAL", name, "GM\\", 0,
// {{15,5,0},{16,5,0}}}.
Value SetType::ToValue() const {
  std::vector<Value> items;
  for (const SetTypeMember& m : members)
    items.push_back(Value::FromItems({m.table ? Value(m.table) : Value(m.file), Value(m.mode), Value(0)}));
  return Value::FromItems({Value(code), Value(name), has_subdir ? Value(subdir) : Value(),
                           shared >= 0 ? Value(shared) : Value(), Value::FromItems(std::move(items))});
}

// The function-local static is initialised once on the first call, and C++ makes that
// initialisation thread-safe. The vector is never changed afterwards, so references and pointers
// into it stay valid for the rest of the run.
const std::vector<SetType>& SetTypes() {
  static const std::vector<SetType> types = BuildTypes();
  return types;
}

// Linear scan that returns the first exact match. A padded code such as "05_WAL " or a lower-case
// code finds nothing.
const SetType* FindSetType(std::string_view code) {
  for (const SetType& t : SetTypes())
    if (t.code == code) return &t;
  return nullptr;
}

// A non-text argument or an unknown code gives NIL. Otherwise ToValue builds a new array, so
// callers may change it.
Value VexaSetFiles(const Value& code) {
  if (!code.IsText()) return Value();
  const SetType* t = FindSetType(code.AsText());
  return t ? t->ToValue() : Value();
}

// The parsed lists are built once inside a lambda-initialised static and then searched linearly by
// module number.
const std::vector<std::string>& ModuleTypes(int module) {
  static const std::vector<std::pair<int, std::vector<std::string>>> lists = [] {
    std::vector<std::pair<int, std::vector<std::string>>> l;
    for (const ModuleRow& r : kModules) l.emplace_back(r.module, Words(r.types));
    return l;
  }();
  // An unknown module gets a reference to this static empty vector, so the returned reference is
  // valid in every case.
  static const std::vector<std::string> none;
  for (const auto& [m, types] : lists)
    if (m == module) return types;
  return none;
}

// Looks up the truncated number first and then rejects non-integers. For example, 1.5 finds module
// 1's list, but 1.5 != 1, so the result is NIL. An integer with no row also gives NIL, not an
// empty array.
Value VexaSetSystems(const Value& module) {
  if (!module.IsNumber()) return Value();
  const std::vector<std::string>& types = ModuleTypes(static_cast<int>(module.AsNumber()));
  if (types.empty() || module.AsNumber() != static_cast<int>(module.AsNumber())) return Value();
  std::vector<Value> items;
  for (const std::string& t : types) items.push_back(Value(t));
  return Value::FromItems(std::move(items));
}

// Tries module numbers 1 to 17 in ascending order, asking Choosed whether the SYSTEMS text selects
// each one. The seen-check is a linear search, so the cost is quadratic but the output has no
// repeats. For example, with modules 3 and 8 selected, module 3 adds its seven codes ending with
// 05_WAL, then module 8 adds 00_CEN, 08_KPR and 05_BA1 and skips 05_WAL.
std::vector<std::string> RequiredTypes(const std::string& systems) {
  std::vector<std::string> out;
  const Value list(systems);
  for (int m = 1; m <= 17; ++m) {
    if (!Choosed(list, Value(m))) continue;
    for (const std::string& t : ModuleTypes(m)) {
      bool seen = false;
      for (const std::string& o : out) seen = seen || o == t;
      if (!seen) out.push_back(t);
    }
  }
  return out;
}

std::string DefaultGroupDir(std::string_view branch_path, const SetType& type) {
  if (!type.has_subdir) return {};
  return xb::Upper(RTrim(branch_path) + type.subdir);
}

namespace {

// Registers both functions when the program starts; each reads only its first argument.
const xb::FunctionRegistrar registrar(
    {
        {"VEXASETFILES", [](xb::Args& a) { return VexaSetFiles(a[0]); }},
        {"VEXASETSYSTEMS", [](xb::Args& a) { return VexaSetSystems(a[0]); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
