#pragma once
// The JIS character tables (generated into JisTables.cpp by scripts/make-jis-tables).
// Cells are indexed (first byte - 0x21) * 94 + (second byte - 0x21) on the 7-bit codes;
// 0 means the cell holds no character.
#include <cstddef>

namespace jis {

inline constexpr std::size_t kJisCells = 94;
inline constexpr std::size_t kJisX0208Rows = 84; // rows 1 to 84 (0x21 to 0x74)
inline constexpr std::size_t kJisX0212Rows = 94; // rows 1 to 94 (0x21 to 0x7E)

extern const char16_t kJisX0208[kJisX0208Rows * kJisCells];
extern const char16_t kJisX0212[kJisX0212Rows * kJisCells];
// The IBM PC characters of the bytes 0x80 to 0xFF (0xFF itself: none).
extern const char16_t kCp437High[128];

// Further characters that encode into a JIS X 0208 cell whose decoded character differs
// (the usual other mapping of that cell), so text from either convention can be written.
struct JisAlias {
    char16_t unicode;
    unsigned short code;
};
extern const JisAlias kJisX0208Aliases[];
extern const std::size_t kJisX0208AliasCount;

} // namespace jis
