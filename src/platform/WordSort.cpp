#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/Collation.h"

namespace plat {
namespace {

// One collation element of Windows' default sorting table: the primary weight (script member in
// the high byte, alphabetic weight in the low byte), the diacritic weight and the case weight.
struct TElement {
  std::uint16_t Primary;
  std::uint8_t Diacritic;
  std::uint8_t Case;
};

// What one byte of the code page weighs: Count elements (two for the ligatures and the letters
// that sort as two, such as "sharp s" as "ss"), or, with word sort, a special weight that counts
// only after every other level (hyphen, apostrophe, dashes and control characters). A byte with
// neither (the soft hyphen) is ignored altogether.
struct TCharacter {
  std::uint8_t Count;
  std::uint8_t Special;
  TElement Elements[2];
};

// The weights of the 256 bytes, as CompareStringA weighs them for the default table (pinned
// against it by the collation tests of the Windows build).
constexpr std::array<TCharacter, 256> kCharacters = {{
    {0, 0, {}},                                            // 00
    {0, 0x03, {}},                                         // 01
    {0, 0x04, {}},                                         // 02
    {0, 0x05, {}},                                         // 03
    {0, 0x06, {}},                                         // 04
    {0, 0x07, {}},                                         // 05
    {0, 0x08, {}},                                         // 06
    {0, 0x09, {}},                                         // 07
    {0, 0x0A, {}},                                         // 08
    {1, 0, {{0x0705, 0x02, 0x02}}},                        // 09
    {1, 0, {{0x0706, 0x02, 0x02}}},                        // 0A
    {1, 0, {{0x0707, 0x02, 0x02}}},                        // 0B
    {1, 0, {{0x0708, 0x02, 0x02}}},                        // 0C
    {1, 0, {{0x0709, 0x02, 0x02}}},                        // 0D
    {0, 0x0B, {}},                                         // 0E
    {0, 0x0C, {}},                                         // 0F
    {0, 0x0D, {}},                                         // 10
    {0, 0x0E, {}},                                         // 11
    {0, 0x0F, {}},                                         // 12
    {0, 0x10, {}},                                         // 13
    {0, 0x11, {}},                                         // 14
    {0, 0x12, {}},                                         // 15
    {0, 0x13, {}},                                         // 16
    {0, 0x14, {}},                                         // 17
    {0, 0x15, {}},                                         // 18
    {0, 0x16, {}},                                         // 19
    {0, 0x17, {}},                                         // 1A
    {0, 0x18, {}},                                         // 1B
    {0, 0x19, {}},                                         // 1C
    {0, 0x1A, {}},                                         // 1D
    {0, 0x1B, {}},                                         // 1E
    {0, 0x1C, {}},                                         // 1F
    {1, 0, {{0x0702, 0x02, 0x02}}},                        // 20
    {1, 0, {{0x071C, 0x02, 0x02}}},                        // 21
    {1, 0, {{0x071D, 0x02, 0x02}}},                        // 22
    {1, 0, {{0x071F, 0x02, 0x02}}},                        // 23
    {1, 0, {{0x0721, 0x02, 0x02}}},                        // 24
    {1, 0, {{0x0723, 0x02, 0x02}}},                        // 25
    {1, 0, {{0x0725, 0x02, 0x02}}},                        // 26
    {0, 0x80, {}},                                         // 27
    {1, 0, {{0x0727, 0x02, 0x02}}},                        // 28
    {1, 0, {{0x072A, 0x02, 0x02}}},                        // 29
    {1, 0, {{0x072D, 0x02, 0x02}}},                        // 2A
    {1, 0, {{0x0803, 0x02, 0x02}}},                        // 2B
    {1, 0, {{0x072F, 0x02, 0x02}}},                        // 2C
    {0, 0x82, {}},                                         // 2D
    {1, 0, {{0x0733, 0x02, 0x02}}},                        // 2E
    {1, 0, {{0x0735, 0x02, 0x02}}},                        // 2F
    {1, 0, {{0x0D03, 0x02, 0x02}}},                        // 30
    {1, 0, {{0x0D1A, 0x02, 0x02}}},                        // 31
    {1, 0, {{0x0D1C, 0x02, 0x02}}},                        // 32
    {1, 0, {{0x0D1E, 0x02, 0x02}}},                        // 33
    {1, 0, {{0x0D20, 0x02, 0x02}}},                        // 34
    {1, 0, {{0x0D22, 0x02, 0x02}}},                        // 35
    {1, 0, {{0x0D24, 0x02, 0x02}}},                        // 36
    {1, 0, {{0x0D26, 0x02, 0x02}}},                        // 37
    {1, 0, {{0x0D28, 0x02, 0x02}}},                        // 38
    {1, 0, {{0x0D2A, 0x02, 0x02}}},                        // 39
    {1, 0, {{0x0737, 0x02, 0x02}}},                        // 3A
    {1, 0, {{0x073A, 0x02, 0x02}}},                        // 3B
    {1, 0, {{0x080E, 0x02, 0x02}}},                        // 3C
    {1, 0, {{0x0812, 0x02, 0x02}}},                        // 3D
    {1, 0, {{0x0814, 0x02, 0x02}}},                        // 3E
    {1, 0, {{0x073C, 0x02, 0x02}}},                        // 3F
    {1, 0, {{0x073E, 0x02, 0x02}}},                        // 40
    {1, 0, {{0x0E02, 0x02, 0x12}}},                        // 41
    {1, 0, {{0x0E09, 0x02, 0x12}}},                        // 42
    {1, 0, {{0x0E0A, 0x02, 0x12}}},                        // 43
    {1, 0, {{0x0E1A, 0x02, 0x12}}},                        // 44
    {1, 0, {{0x0E21, 0x02, 0x12}}},                        // 45
    {1, 0, {{0x0E23, 0x02, 0x12}}},                        // 46
    {1, 0, {{0x0E25, 0x02, 0x12}}},                        // 47
    {1, 0, {{0x0E2C, 0x02, 0x12}}},                        // 48
    {1, 0, {{0x0E32, 0x02, 0x12}}},                        // 49
    {1, 0, {{0x0E35, 0x02, 0x12}}},                        // 4A
    {1, 0, {{0x0E36, 0x02, 0x12}}},                        // 4B
    {1, 0, {{0x0E48, 0x02, 0x12}}},                        // 4C
    {1, 0, {{0x0E51, 0x02, 0x12}}},                        // 4D
    {1, 0, {{0x0E70, 0x02, 0x12}}},                        // 4E
    {1, 0, {{0x0E7C, 0x02, 0x12}}},                        // 4F
    {1, 0, {{0x0E7E, 0x02, 0x12}}},                        // 50
    {1, 0, {{0x0E89, 0x02, 0x12}}},                        // 51
    {1, 0, {{0x0E8A, 0x02, 0x12}}},                        // 52
    {1, 0, {{0x0E91, 0x02, 0x12}}},                        // 53
    {1, 0, {{0x0E99, 0x02, 0x12}}},                        // 54
    {1, 0, {{0x0E9F, 0x02, 0x12}}},                        // 55
    {1, 0, {{0x0EA2, 0x02, 0x12}}},                        // 56
    {1, 0, {{0x0EA4, 0x02, 0x12}}},                        // 57
    {1, 0, {{0x0EA6, 0x02, 0x12}}},                        // 58
    {1, 0, {{0x0EA7, 0x02, 0x12}}},                        // 59
    {1, 0, {{0x0EA9, 0x02, 0x12}}},                        // 5A
    {1, 0, {{0x073F, 0x02, 0x02}}},                        // 5B
    {1, 0, {{0x0741, 0x02, 0x02}}},                        // 5C
    {1, 0, {{0x0742, 0x02, 0x02}}},                        // 5D
    {1, 0, {{0x0743, 0x02, 0x02}}},                        // 5E
    {1, 0, {{0x0744, 0x02, 0x02}}},                        // 5F
    {1, 0, {{0x0748, 0x02, 0x02}}},                        // 60
    {1, 0, {{0x0E02, 0x02, 0x02}}},                        // 61
    {1, 0, {{0x0E09, 0x02, 0x02}}},                        // 62
    {1, 0, {{0x0E0A, 0x02, 0x02}}},                        // 63
    {1, 0, {{0x0E1A, 0x02, 0x02}}},                        // 64
    {1, 0, {{0x0E21, 0x02, 0x02}}},                        // 65
    {1, 0, {{0x0E23, 0x02, 0x02}}},                        // 66
    {1, 0, {{0x0E25, 0x02, 0x02}}},                        // 67
    {1, 0, {{0x0E2C, 0x02, 0x02}}},                        // 68
    {1, 0, {{0x0E32, 0x02, 0x02}}},                        // 69
    {1, 0, {{0x0E35, 0x02, 0x02}}},                        // 6A
    {1, 0, {{0x0E36, 0x02, 0x02}}},                        // 6B
    {1, 0, {{0x0E48, 0x02, 0x02}}},                        // 6C
    {1, 0, {{0x0E51, 0x02, 0x02}}},                        // 6D
    {1, 0, {{0x0E70, 0x02, 0x02}}},                        // 6E
    {1, 0, {{0x0E7C, 0x02, 0x02}}},                        // 6F
    {1, 0, {{0x0E7E, 0x02, 0x02}}},                        // 70
    {1, 0, {{0x0E89, 0x02, 0x02}}},                        // 71
    {1, 0, {{0x0E8A, 0x02, 0x02}}},                        // 72
    {1, 0, {{0x0E91, 0x02, 0x02}}},                        // 73
    {1, 0, {{0x0E99, 0x02, 0x02}}},                        // 74
    {1, 0, {{0x0E9F, 0x02, 0x02}}},                        // 75
    {1, 0, {{0x0EA2, 0x02, 0x02}}},                        // 76
    {1, 0, {{0x0EA4, 0x02, 0x02}}},                        // 77
    {1, 0, {{0x0EA6, 0x02, 0x02}}},                        // 78
    {1, 0, {{0x0EA7, 0x02, 0x02}}},                        // 79
    {1, 0, {{0x0EA9, 0x02, 0x02}}},                        // 7A
    {1, 0, {{0x074A, 0x02, 0x02}}},                        // 7B
    {1, 0, {{0x074C, 0x02, 0x02}}},                        // 7C
    {1, 0, {{0x074E, 0x02, 0x02}}},                        // 7D
    {1, 0, {{0x0750, 0x02, 0x02}}},                        // 7E
    {0, 0x1D, {}},                                         // 7F
    {1, 0, {{0x07A9, 0x02, 0x02}}},                        // 80
    {1, 0, {{0x0CFA, 0x1E, 0x02}}},                        // 81
    {1, 0, {{0x077B, 0x02, 0x02}}},                        // 82
    {1, 0, {{0x0E23, 0x43, 0x02}}},                        // 83
    {1, 0, {{0x077F, 0x02, 0x02}}},                        // 84
    {1, 0, {{0x0A10, 0x02, 0x02}}},                        // 85
    {1, 0, {{0x0B25, 0x02, 0x02}}},                        // 86
    {1, 0, {{0x0B26, 0x02, 0x02}}},                        // 87
    {1, 0, {{0x0743, 0x02, 0x02}}},                        // 88
    {1, 0, {{0x0B2C, 0x0C, 0x02}}},                        // 89
    {1, 0, {{0x0E91, 0x14, 0x12}}},                        // 8A
    {1, 0, {{0x0788, 0x02, 0x02}}},                        // 8B
    {2, 0, {{0x0E7C, 0x02, 0x12}, {0x0E21, 0x02, 0x12}}},  // 8C
    {1, 0, {{0x0CFA, 0x2A, 0x02}}},                        // 8D
    {1, 0, {{0x0EA9, 0x14, 0x12}}},                        // 8E
    {1, 0, {{0x0CFA, 0x2C, 0x02}}},                        // 8F
    {1, 0, {{0x0CFA, 0x2D, 0x02}}},                        // 90
    {1, 0, {{0x0779, 0x02, 0x02}}},                        // 91
    {1, 0, {{0x077A, 0x02, 0x02}}},                        // 92
    {1, 0, {{0x077D, 0x02, 0x02}}},                        // 93
    {1, 0, {{0x077E, 0x02, 0x02}}},                        // 94
    {1, 0, {{0x0B27, 0x02, 0x02}}},                        // 95
    {0, 0x89, {}},                                         // 96
    {0, 0x90, {}},                                         // 97
    {1, 0, {{0x075D, 0x02, 0x02}}},                        // 98
    {1, 0, {{0x0E9C, 0x02, 0x12}}},                        // 99
    {1, 0, {{0x0E91, 0x14, 0x02}}},                        // 9A
    {1, 0, {{0x0789, 0x02, 0x02}}},                        // 9B
    {2, 0, {{0x0E7C, 0x02, 0x02}, {0x0E21, 0x02, 0x02}}},  // 9C
    {1, 0, {{0x0CFA, 0x3A, 0x02}}},                        // 9D
    {1, 0, {{0x0EA9, 0x14, 0x02}}},                        // 9E
    {1, 0, {{0x0EA7, 0x13, 0x12}}},                        // 9F
    {1, 0, {{0x0704, 0x02, 0x02}}},                        // A0
    {1, 0, {{0x0751, 0x02, 0x02}}},                        // A1
    {1, 0, {{0x0797, 0x02, 0x02}}},                        // A2
    {1, 0, {{0x0798, 0x02, 0x02}}},                        // A3
    {1, 0, {{0x0799, 0x02, 0x02}}},                        // A4
    {1, 0, {{0x079A, 0x02, 0x02}}},                        // A5
    {1, 0, {{0x0752, 0x02, 0x02}}},                        // A6
    {1, 0, {{0x0A06, 0x02, 0x02}}},                        // A7
    {1, 0, {{0x0753, 0x02, 0x02}}},                        // A8
    {1, 0, {{0x0A07, 0x02, 0x02}}},                        // A9
    {1, 0, {{0x0E02, 0x03, 0x0E}}},                        // AA
    {1, 0, {{0x0818, 0x02, 0x02}}},                        // AB
    {1, 0, {{0x0A08, 0x02, 0x02}}},                        // AC
    {0, 0, {}},                                            // AD
    {1, 0, {{0x0A09, 0x02, 0x02}}},                        // AE
    {1, 0, {{0x0754, 0x02, 0x02}}},                        // AF
    {1, 0, {{0x0A0A, 0x02, 0x02}}},                        // B0
    {1, 0, {{0x0817, 0x02, 0x02}}},                        // B1
    {1, 0, {{0x0D1C, 0x02, 0x0E}}},                        // B2
    {1, 0, {{0x0D1E, 0x02, 0x0E}}},                        // B3
    {1, 0, {{0x0755, 0x02, 0x02}}},                        // B4
    {1, 0, {{0x0A0B, 0x02, 0x02}}},                        // B5
    {1, 0, {{0x0A0C, 0x02, 0x02}}},                        // B6
    {1, 0, {{0x0A0D, 0x02, 0x02}}},                        // B7
    {1, 0, {{0x0756, 0x02, 0x02}}},                        // B8
    {1, 0, {{0x0D1A, 0x02, 0x0E}}},                        // B9
    {1, 0, {{0x0E7C, 0x03, 0x0E}}},                        // BA
    {1, 0, {{0x081A, 0x02, 0x02}}},                        // BB
    {1, 0, {{0x0D0D, 0x02, 0x02}}},                        // BC
    {1, 0, {{0x0D11, 0x02, 0x02}}},                        // BD
    {1, 0, {{0x0D15, 0x02, 0x02}}},                        // BE
    {1, 0, {{0x0757, 0x02, 0x02}}},                        // BF
    {1, 0, {{0x0E02, 0x0F, 0x12}}},                        // C0
    {1, 0, {{0x0E02, 0x0E, 0x12}}},                        // C1
    {1, 0, {{0x0E02, 0x12, 0x12}}},                        // C2
    {1, 0, {{0x0E02, 0x19, 0x12}}},                        // C3
    {1, 0, {{0x0E02, 0x13, 0x12}}},                        // C4
    {1, 0, {{0x0E02, 0x1A, 0x12}}},                        // C5
    {2, 0, {{0x0E02, 0x02, 0x12}, {0x0E21, 0x02, 0x12}}},  // C6
    {1, 0, {{0x0E0A, 0x1C, 0x12}}},                        // C7
    {1, 0, {{0x0E21, 0x0F, 0x12}}},                        // C8
    {1, 0, {{0x0E21, 0x0E, 0x12}}},                        // C9
    {1, 0, {{0x0E21, 0x12, 0x12}}},                        // CA
    {1, 0, {{0x0E21, 0x13, 0x12}}},                        // CB
    {1, 0, {{0x0E32, 0x0F, 0x12}}},                        // CC
    {1, 0, {{0x0E32, 0x0E, 0x12}}},                        // CD
    {1, 0, {{0x0E32, 0x12, 0x12}}},                        // CE
    {1, 0, {{0x0E32, 0x13, 0x12}}},                        // CF
    {1, 0, {{0x0E1A, 0x68, 0x12}}},                        // D0
    {1, 0, {{0x0E70, 0x19, 0x12}}},                        // D1
    {1, 0, {{0x0E7C, 0x0F, 0x12}}},                        // D2
    {1, 0, {{0x0E7C, 0x0E, 0x12}}},                        // D3
    {1, 0, {{0x0E7C, 0x12, 0x12}}},                        // D4
    {1, 0, {{0x0E7C, 0x19, 0x12}}},                        // D5
    {1, 0, {{0x0E7C, 0x13, 0x12}}},                        // D6
    {1, 0, {{0x081C, 0x02, 0x02}}},                        // D7
    {1, 0, {{0x0E7C, 0x21, 0x12}}},                        // D8
    {1, 0, {{0x0E9F, 0x0F, 0x12}}},                        // D9
    {1, 0, {{0x0E9F, 0x0E, 0x12}}},                        // DA
    {1, 0, {{0x0E9F, 0x12, 0x12}}},                        // DB
    {1, 0, {{0x0E9F, 0x13, 0x12}}},                        // DC
    {1, 0, {{0x0EA7, 0x0E, 0x12}}},                        // DD
    {2, 0, {{0x0E99, 0x02, 0x12}, {0x0E2C, 0x02, 0x12}}},  // DE
    {2, 0, {{0x0E91, 0x02, 0x02}, {0x0E91, 0x02, 0x02}}},  // DF
    {1, 0, {{0x0E02, 0x0F, 0x02}}},                        // E0
    {1, 0, {{0x0E02, 0x0E, 0x02}}},                        // E1
    {1, 0, {{0x0E02, 0x12, 0x02}}},                        // E2
    {1, 0, {{0x0E02, 0x19, 0x02}}},                        // E3
    {1, 0, {{0x0E02, 0x13, 0x02}}},                        // E4
    {1, 0, {{0x0E02, 0x1A, 0x02}}},                        // E5
    {2, 0, {{0x0E02, 0x02, 0x02}, {0x0E21, 0x02, 0x02}}},  // E6
    {1, 0, {{0x0E0A, 0x1C, 0x02}}},                        // E7
    {1, 0, {{0x0E21, 0x0F, 0x02}}},                        // E8
    {1, 0, {{0x0E21, 0x0E, 0x02}}},                        // E9
    {1, 0, {{0x0E21, 0x12, 0x02}}},                        // EA
    {1, 0, {{0x0E21, 0x13, 0x02}}},                        // EB
    {1, 0, {{0x0E32, 0x0F, 0x02}}},                        // EC
    {1, 0, {{0x0E32, 0x0E, 0x02}}},                        // ED
    {1, 0, {{0x0E32, 0x12, 0x02}}},                        // EE
    {1, 0, {{0x0E32, 0x13, 0x02}}},                        // EF
    {1, 0, {{0x0E1A, 0x68, 0x02}}},                        // F0
    {1, 0, {{0x0E70, 0x19, 0x02}}},                        // F1
    {1, 0, {{0x0E7C, 0x0F, 0x02}}},                        // F2
    {1, 0, {{0x0E7C, 0x0E, 0x02}}},                        // F3
    {1, 0, {{0x0E7C, 0x12, 0x02}}},                        // F4
    {1, 0, {{0x0E7C, 0x19, 0x02}}},                        // F5
    {1, 0, {{0x0E7C, 0x13, 0x02}}},                        // F6
    {1, 0, {{0x081D, 0x02, 0x02}}},                        // F7
    {1, 0, {{0x0E7C, 0x21, 0x02}}},                        // F8
    {1, 0, {{0x0E9F, 0x0F, 0x02}}},                        // F9
    {1, 0, {{0x0E9F, 0x0E, 0x02}}},                        // FA
    {1, 0, {{0x0E9F, 0x12, 0x02}}},                        // FB
    {1, 0, {{0x0E9F, 0x13, 0x02}}},                        // FC
    {1, 0, {{0x0EA7, 0x0E, 0x02}}},                        // FD
    {2, 0, {{0x0E99, 0x02, 0x02}, {0x0E2C, 0x02, 0x02}}},  // FE
    {1, 0, {{0x0EA7, 0x13, 0x02}}},                        // FF
}};

constexpr std::uint8_t kSeparator = 0x01;
constexpr std::uint8_t kDefaultWeight = 0x02;
// The case weight's bits for upper case and for a small or narrow form; ignoring case clears
// both.
constexpr std::uint8_t kCaseBits = 0x18;
// The case weight that special weights carry.
constexpr std::uint8_t kSpecialCase = 0x12;

// Copies a level's weights; its default weights at the end carry no information and are left
// out. Returns the new end.
char* PutTrimmed(char* out, const char* weights, std::size_t count) {
  while (count > 0 && static_cast<std::uint8_t>(weights[count - 1]) == kDefaultWeight) --count;
  std::memcpy(out, weights, count);
  return out + count;
}

class TWordSortBackend final : public TCollationBackend {
 public:
  explicit TWordSortBackend(bool caseInsensitive) : caseInsensitive_(caseInsensitive) {}
  int Order(std::string_view left, std::string_view right) const override {
    return CompareSortKeys(Key(left), Key(right));
  }
  std::string Key(std::string_view text) const override {
    return WordSortKey(text, caseInsensitive_);
  }
  std::size_t KeyPrefix(std::string_view text, char* out, std::size_t size) const override {
    // The key starts with the primary weights; a text that fills the room with them has a
    // longer key, as the other levels follow.
    std::size_t at = 0;
    for (const char byte : text) {
      const TCharacter& character = kCharacters[static_cast<unsigned char>(byte)];
      for (std::size_t i = 0; i < character.Count; ++i) {
        if (at + 2 > size) {
          if (at < size) out[at] = static_cast<char>(character.Elements[i].Primary >> 8);
          return size + 1;
        }
        out[at++] = static_cast<char>(character.Elements[i].Primary >> 8);
        out[at++] = static_cast<char>(character.Elements[i].Primary & 0xFF);
      }
    }
    return TCollationBackend::KeyPrefix(text, out, size);
  }

 private:
  bool caseInsensitive_;
};

}  // namespace

std::string WordSortKey(std::string_view text, bool caseInsensitive) {
  // Layout: primary weights (two bytes each), diacritic weights, case weights, an empty level
  // kept by the format, then the special weights as (position, weight, case) where the position
  // counts down from 0xFFFF by the primary weights before the character. A search makes a key
  // for every text it meets, so one pass over the text writes the primary weights straight into
  // the key and the other levels into scratch room (on the stack for the usual texts); the key
  // is sized first for the longest key (eight bytes a character: two elements of four bytes, or
  // one special weight) and cut to its length at the end, and the room left mostly holds the
  // tie-break TCollator::SortKey appends.
  constexpr std::size_t kMostBytesPerCharacter = 8;
  const std::size_t size = text.size();
  std::string key(size * kMostBytesPerCharacter + 5, '\0');
  std::array<char, 1024> shortScratch;
  std::string longScratch;
  char* diacritics = shortScratch.data();
  if (size * kMostBytesPerCharacter > shortScratch.size()) {
    longScratch.resize(size * kMostBytesPerCharacter);
    diacritics = longScratch.data();
  }
  char* const cases = diacritics + 2 * size;
  char* const specials = cases + 2 * size;
  const std::uint8_t caseMask = caseInsensitive ? static_cast<std::uint8_t>(~kCaseBits) : 0xFF;
  char* out = key.data();
  std::size_t elements = 0;
  std::size_t specialBytes = 0;
  std::uint16_t position = 0xFFFF;
  for (const char byte : text) {
    const TCharacter& character = kCharacters[static_cast<unsigned char>(byte)];
    if (character.Special != 0) {
      specials[specialBytes++] = static_cast<char>(position >> 8);
      specials[specialBytes++] = static_cast<char>(position & 0xFF);
      specials[specialBytes++] = static_cast<char>(character.Special);
      specials[specialBytes++] = static_cast<char>(kSpecialCase);
      continue;
    }
    for (std::size_t i = 0; i < character.Count; ++i) {
      const TElement& element = character.Elements[i];
      *out++ = static_cast<char>(element.Primary >> 8);
      *out++ = static_cast<char>(element.Primary & 0xFF);
      diacritics[elements] = static_cast<char>(element.Diacritic);
      cases[elements] = static_cast<char>(element.Case & caseMask);
      ++elements;
      if (position > 0) --position;
    }
  }
  *out++ = static_cast<char>(kSeparator);
  out = PutTrimmed(out, diacritics, elements);
  *out++ = static_cast<char>(kSeparator);
  out = PutTrimmed(out, cases, elements);
  *out++ = static_cast<char>(kSeparator);
  *out++ = static_cast<char>(kSeparator);
  std::memcpy(out, specials, specialBytes);
  out += specialBytes;
  *out++ = '\0';
  key.resize(static_cast<std::size_t>(out - key.data()));
  return key;
}

std::unique_ptr<TCollationBackend> MakeWordSortBackend(bool caseInsensitive) {
  return std::make_unique<TWordSortBackend>(caseInsensitive);
}

}  // namespace plat
