#include "wizard/PreviewGeometry.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::app::PreviewGeometry {

namespace {
int Round(double value)
{
    return static_cast<int>(std::lround(value));
}
} // namespace

bool IsVertical(QSize size)
{
    return size.height() >= size.width();
}

std::vector<QRect> Slots(const QRect& area, int fileCount, bool vertical)
{
    std::vector<QRect> areas;
    const int n = std::min(fileCount, kMaxSlots);
    if (n <= 0 || area.isEmpty())
        return areas;
    const int length = vertical ? area.height() : area.width();
    const int slot = Round(static_cast<double>(length - kGap * n + kGap) / n);
    if (slot <= 0)
        return areas;
    for (int i = 0; i < n; ++i) {
        const int offset = i * (slot + kGap);
        if (vertical)
            areas.emplace_back(area.left(), area.top() + offset, area.width(), slot);
        else
            areas.emplace_back(area.left() + offset, area.top(), slot, area.height());
    }
    return areas;
}

QRect Letterbox(const QRect& slot, QSize imageSize)
{
    const long long W = slot.width(), H = slot.height();
    const long long w = imageSize.width(), h = imageSize.height();
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0)
        return {};
    if (W * h == w * H)
        return slot;
    if (W * h < w * H) {
        // Relatively narrower than the image: full width, centred vertically.
        const int height = std::max(1, Round(static_cast<double>(W) / w * h));
        const int top = Round((H - height) * 0.5);
        return {slot.left(), slot.top() + top, slot.width(), height};
    }
    const int width = std::max(1, Round(static_cast<double>(H) / h * w));
    const int left = Round((W - width) * 0.5);
    return {slot.left() + left, slot.top(), width, slot.height()};
}

ScrollRange Scrolling(int fileCount)
{
    // The bar spans the files with a page of six; its last position leaves the final file in
    // the last-but-one slot, as the platform's bar of range 0..count with page 6 allows.
    if (fileCount <= kMaxSlots - 1)
        return {};
    return {true, fileCount - (kPageStep - 1)};
}

} // namespace tarnwick::app::PreviewGeometry
