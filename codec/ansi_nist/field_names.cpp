// Short names of the fields the standard defines for the record types a
// transaction usually holds. Type-2 fields past IDC belong to the agency's
// own domain and have no name here.
#include <cstddef>

#include "whorlkit/ansi_nist.h"

namespace {

// Looks up a field's short name by record type and field number. The type picks one of several
// constant tables, which is then searched from the start, and a number the table lacks gives null.
// Nothing is allocated or changed, so calls need no order.
struct FieldName {
  int number;
  const char *name;
};

constexpr FieldName kTransactionFields[] = {
    {1, "LEN"}, {2, "VER"}, {3, "CNT"},  {4, "TOT"},  {5, "DAT"},  {6, "PRY"},  {7, "DAI"}, {8, "ORI"},
    {9, "TCN"}, {10, "TCR"}, {11, "NSR"}, {12, "NTR"}, {13, "DOM"}, {14, "GMT"}, {15, "DCS"},
};
constexpr FieldName kDescriptiveFields[] = {{1, "LEN"}, {2, "IDC"}};
// Shared by Types 3 to 6. These numbers follow the order of the fixed header, which carries no
// tags.
constexpr FieldName kBinaryImageFields[] = {{1, "LEN"}, {2, "IDC"}, {3, "IMP"}, {4, "FGP"},
                                            {5, "ISR"}, {6, "HLL"}, {7, "VLL"}, {8, "GCA"}};
constexpr FieldName kSignatureFields[] = {{1, "LEN"}, {2, "IDC"}, {3, "SIG"}, {4, "SRT"},
                                          {5, "ISR"}, {6, "HLL"}, {7, "VLL"}};
// Field 12 is CSP here but BPX in the three tables below, so the photo table cannot stand in for
// them.
constexpr FieldName kPhotoFields[] = {{1, "LEN"},   {2, "IDC"},   {3, "IMT"},  {4, "SRC"},  {5, "PHD"},
                                      {6, "HLL"},   {7, "VLL"},   {8, "SLC"},  {9, "HPS"},  {10, "VPS"},
                                      {11, "CGA"},  {12, "CSP"},  {999, "DATA"}};
constexpr FieldName kLatentFields[] = {{1, "LEN"},   {2, "IDC"},   {3, "IMP"},  {4, "SRC"},  {5, "LCD"},
                                       {6, "HLL"},   {7, "VLL"},   {8, "SLC"},  {9, "HPS"},  {10, "VPS"},
                                       {11, "CGA"},  {12, "BPX"},  {13, "FGP"}, {999, "DATA"}};
// Differs from the latent table only in field 5, and from the palm table in fields 5 and 13.
constexpr FieldName kFingerprintFields[] = {{1, "LEN"},   {2, "IDC"},   {3, "IMP"},  {4, "SRC"},  {5, "FCD"},
                                            {6, "HLL"},   {7, "VLL"},   {8, "SLC"},  {9, "HPS"},  {10, "VPS"},
                                            {11, "CGA"},  {12, "BPX"},  {13, "FGP"}, {999, "DATA"}};
constexpr FieldName kPalmFields[] = {{1, "LEN"},   {2, "IDC"},   {3, "IMP"},  {4, "SRC"},  {5, "PCD"},
                                     {6, "HLL"},   {7, "VLL"},   {8, "SLC"},  {9, "HPS"},  {10, "VPS"},
                                     {11, "CGA"},  {12, "BPX"},  {13, "PLP"}, {999, "DATA"}};

// N is deduced from the array, so a table can grow without a count to update. Entries are matched
// by number, not by position, because the numbers jump to 999.
template <std::size_t N>
const char *find(const FieldName (&names)[N], int number) {
  for (const FieldName &entry : names) {
    if (entry.number == number) return entry.name;
  }
  return nullptr;
}

}  // namespace

// Names are string literals: they stay valid for the whole program and must not be freed. Types
// without a table still get LEN and IDC, so type 9 gives IDC for 2 and null for 3.
extern "C" const char *wk_ansi_nist_field_name(int type, int number) {
  switch (type) {
    case 1: return find(kTransactionFields, number);
    case 2: return find(kDescriptiveFields, number);
    case 3:
    case 4:
    case 5:
    case 6: return find(kBinaryImageFields, number);
    case 8: return find(kSignatureFields, number);
    case 10: return find(kPhotoFields, number);
    case 13: return find(kLatentFields, number);
    case 14: return find(kFingerprintFields, number);
    case 15: return find(kPalmFields, number);
    default: return number == 1 ? "LEN" : number == 2 ? "IDC" : nullptr;
  }
}
