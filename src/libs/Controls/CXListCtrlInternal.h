#pragma once
// What the parts of CXListCtrl share: the spacing of the controls drawn in a cell.

namespace tarnwick::xlist {

inline constexpr int kTextInset = 5;
inline constexpr int kControlGap = 4;

} // namespace tarnwick::xlist
