#pragma once
// Decoding of the preview strip's images, away from any window: each file is opened with the
// toolkit's image classes for its first frame only (a large multi-frame file is never read
// whole), scaled into its slot and turned into a QImage (8-bit grey or RGB). A file the toolkit
// cannot read takes no slot; nothing is kept between calls.
//
// Memory stays bounded whatever the frame's size. A frame of up to kDirectFrameBytes decoded is
// decoded whole. A larger one is read at a reduced size (every n-th pixel of every n-th row, the
// longer side at most kReducedSide): uncompressed pixels of 8, 16 or 32 bits row by row from the
// file, never the whole frame; a JPEG 2000 frame at a reduced resolution straight from its code
// stream (as many resolution levels dropped as it has and the size needs), never the whole
// frame either; any other compressed frame, and a JPEG 2000 one whose code stream has no level
// to drop, is decoded once into a buffer of its size, one such decode in the process at a time,
// and reduced at once. A frame above kMaxFramePixels or kMaxFrameBytes, as
// its header declares it, is not read at all: its slot says that it is too large to preview, and
// the log names the file.
#include "wizard/PreviewGeometry.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <vector>

struct DcmCodecParams;

namespace tarnwick::app::PreviewRenderer {

// Frames up to this size decoded (rows x columns x samples x bytes per sample) are decoded
// whole; the toolkit holds about twice that while it does.
inline constexpr quint64 kDirectFrameBytes = 16ull << 20;
// The largest frame a preview shows: 8192 x 8192 pixels, and 8192 x 8192 x 3 bytes decoded
// (8192 x 8192 at 16 bits, or in 8-bit colour); a real modality writes nothing larger.
inline constexpr quint64 kMaxFramePixels = 8192ull * 8192;
inline constexpr quint64 kMaxFrameBytes = 8192ull * 8192 * 3;
// The longer side of a larger frame read at reduced size, well above any slot.
inline constexpr int kReducedSide = 1024;

// One drawn slot: which file (index into the files passed), where, and its image (null when
// the toolkit gave no scaled copy: the slot stays empty). A frame too large to preview takes
// its whole area with no image and tooLarge set.
struct Slot {
    int fileIndex = -1;
    QRect target;
    QImage image;
    bool tooLarge = false;
};

// The size of the first frame of path in pixels (as the file declares it, also when it is read
// at reduced size); empty when the toolkit cannot read it or it is too large to preview.
QSize ImageSize(const QString& path, const DcmCodecParams* codecs);

// Frame 0 of path scaled to exactly size (device pixels), monochrome through a min-max window
// over its pixels; null when the file cannot be read or scaled.
QImage RenderFrame(const QString& path, QSize size, const DcmCodecParams* codecs);

// Draws files into areas in order: a file that cannot be read is skipped and the next one takes
// its slot. Targets are letterboxed in logical pixels; images are rendered at devicePixelRatio.
// Stops early (with what it has) when cancel is set. codecs: the decoders' settings (null: the
// defaults); the codecs stay registered while this runs.
std::vector<Slot> RenderSlots(const std::vector<QString>& files, const std::vector<QRect>& areas,
                              qreal devicePixelRatio, const DcmCodecParams* codecs,
                              const std::atomic_bool* cancel = nullptr);

} // namespace tarnwick::app::PreviewRenderer
