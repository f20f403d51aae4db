#pragma once
// Decoding of the preview strip's images, away from any window: each file is opened with the
// toolkit's image classes for its first frame only (a large multi-frame file is never read
// whole), scaled into its slot and turned into a QImage (8-bit grey or RGB). A file the toolkit
// cannot read takes no slot; nothing is kept between calls. A frame whose decoded size, as its
// header declares it, is above kMaxFrameBytes is not read at all: it takes no slot and is logged
// with its file, so a preview never costs more memory than that bound allows.
#include "wizard/PreviewGeometry.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <vector>

struct DcmCodecParams;

namespace tarnwick::app::PreviewRenderer {

// The largest decoded frame (rows x columns x samples x bytes per sample) a preview reads. The
// toolkit holds about twice that while it decodes, so one preview stays near 65 MB at most.
inline constexpr quint64 kMaxFrameBytes = 16ull << 20;

// One drawn slot: which file (index into the files passed), where, and its image (null when
// the toolkit gave no scaled copy: the slot stays empty).
struct Slot {
    int fileIndex = -1;
    QRect target;
    QImage image;
};

// The size of the first frame of path in pixels; empty when the toolkit cannot read it.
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
