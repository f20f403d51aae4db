#pragma once
// What the disclaimer dialog decides, apart from its widgets.
#include <QString>

namespace tarnwick::app {

// The positions of the disclaimer image, in the order of the list.
enum DisclaimerPosition { kDisclaimerTop, kDisclaimerBottom, kDisclaimerLeft, kDisclaimerRight, kDisclaimerCenter };
constexpr int kDisclaimerPositionCount = 5;

// The scaling is edited in whole percents from 1 to 100.
constexpr int kDisclaimerScalingMin = 1;
constexpr int kDisclaimerScalingMax = 100;
int DisclaimerSliderValue(double scaling);
QString DisclaimerScalingText(int percent);

// Whether OK may take the input: a position chosen and a file named.
bool DisclaimerAcceptable(int position, const QString& path);

} // namespace tarnwick::app
