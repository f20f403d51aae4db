#pragma once
// Where the preview strip draws its images: up to six areas side by side (or one above the
// other when the strip is at least as high as wide) with 7 pixels between them, each image
// scaled into its slot with its aspect ratio kept and centred (letterboxed).
#include <QRect>
#include <QSize>

#include <vector>

namespace tarnwick::app::PreviewGeometry {

constexpr int kMaxSlots = 6;
constexpr int kGap = 7;
// A page of the scroll bar, in files.
constexpr int kPageStep = 6;

// The strip's direction, decided from its size: vertical when height >= width.
bool IsVertical(QSize size);

// The slot rectangles for fileCount files (at most six areas) inside area.
std::vector<QRect> Slots(const QRect& area, int fileCount, bool vertical);

// The part of slot an image of imageSize fills with its aspect ratio kept, centred; empty when
// either size is empty.
QRect Letterbox(const QRect& slot, QSize imageSize);

// The scroll bar of the strip: shown for more than five files; positions 0 to maximum, in files.
struct ScrollRange {
    bool visible = false;
    int maximum = 0;
};
ScrollRange Scrolling(int fileCount);

} // namespace tarnwick::app::PreviewGeometry
