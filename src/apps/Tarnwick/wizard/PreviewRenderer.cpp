#include "wizard/PreviewRenderer.h"

#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Network/DcmCheckedDecoders.h"
#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Network/DcmFrameCheck.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "Tools/TarnwickLog.h"
#include "dcmj2k/libsrc/djcodecd.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmimage/diregist.h> // colour images
#include <dcmtk/dcmimgle/dcmimage.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace tarnwick::app::PreviewRenderer {

namespace {

const char kLogPrefix[] = "Preview: ";

// Keeps the decoders registered while a preview decodes.
class CodecHold {
public:
    explicit CodecHold(const DcmCodecParams* codecs) : m_converter(kLogPrefix, codecs ? codecs : &Defaults()) {}

private:
    static const DcmCodecParams& Defaults()
    {
        static const DcmCodecParams params;
        return params;
    }
    DcmConverter m_converter;
};

// Elements longer than this stay in the file when the header is read (the pixel data above all).
constexpr Uint32 kHeaderReadLength = 4096;

// One frame decoded whole above kDirectFrameBytes at a time in the whole process: two wizards
// previewing at once wait for each other rather than add up.
std::timed_mutex g_largeDecode;

// Frame 0 as the header declares it.
struct FrameLayout {
    Uint16 rows = 0;
    Uint16 columns = 0;
    Uint16 samples = 1;
    Uint16 bitsAllocated = 0;
    Uint16 planar = 0;
    OFString photometric;
    quint64 pixels = 0;
    // Decoded: rows x columns x samples x bytes per sample.
    quint64 bytes = 0;
};

FrameLayout ReadLayout(DcmItem& dataset)
{
    FrameLayout f;
    dataset.findAndGetUint16(DCM_Rows, f.rows);
    dataset.findAndGetUint16(DCM_Columns, f.columns);
    if (dataset.findAndGetUint16(DCM_SamplesPerPixel, f.samples).bad() || f.samples == 0)
        f.samples = 1;
    dataset.findAndGetUint16(DCM_BitsAllocated, f.bitsAllocated);
    dataset.findAndGetUint16(DCM_PlanarConfiguration, f.planar);
    dataset.findAndGetOFString(DCM_PhotometricInterpretation, f.photometric);
    f.pixels = quint64{f.rows} * f.columns;
    const quint64 bytesPerSample = std::max<quint64>(1, (quint64{f.bitsAllocated} + 7) / 8);
    f.bytes = f.pixels * f.samples * bytesPerSample;
    return f;
}

// Waits for the large decode, giving up when cancel is set.
bool LockLargeDecode(std::unique_lock<std::timed_mutex>& lock, const std::atomic_bool* cancel)
{
    lock = std::unique_lock<std::timed_mutex>(g_largeDecode, std::defer_lock);
    while (!lock.try_lock_for(std::chrono::milliseconds(50))) {
        if (cancel && cancel->load())
            return false;
    }
    return true;
}

enum class Reduction {
    Reduced,   // the dataset now holds a small uncompressed frame 0
    Whole,     // to be decoded whole by the toolkit; the large decode is held
    Failed,    // the pixels cannot be read
    Cancelled,
};

// Whether every n-th pixel can be picked from rows of this layout: whole bytes per sample and
// one value per sample (not the pairs of the 4:2:2 colour models).
bool CanSubsample(const FrameLayout& f, const OFString& photometric)
{
    return (f.bitsAllocated == 8 || f.bitsAllocated == 16 || f.bitsAllocated == 32)
           && (f.samples == 1 || f.samples == 3) && photometric.find("422") == OFString_npos
           && photometric.find("420") == OFString_npos;
}

// Every step-th pixel of every step-th row of frame 0. fetch(offset, length) gives length bytes
// of the frame from offset on, or null when they cannot be read. Colour comes out pixel by
// pixel whatever the frame's planar configuration.
template <typename Fetch>
Reduction Subsample(const FrameLayout& f, int step, Fetch&& fetch, std::vector<Uint8>& out,
                    const std::atomic_bool* cancel)
{
    const size_t bytesPerSample = f.bitsAllocated / 8;
    const size_t pixelBytes = f.samples * bytesPerSample;
    const size_t outRows = (size_t{f.rows} + step - 1) / step;
    const size_t outColumns = (size_t{f.columns} + step - 1) / step;
    const bool byPlane = f.samples > 1 && f.planar == 1;
    // An even length: pixel data values are.
    out.assign((outRows * outColumns * pixelBytes + 1) & ~size_t{1}, 0);
    for (size_t r = 0; r < outRows; ++r) {
        if (cancel && cancel->load())
            return Reduction::Cancelled;
        const quint64 row = quint64{r} * step;
        Uint8* target = out.data() + r * outColumns * pixelBytes;
        if (!byPlane) {
            const size_t length = size_t{f.columns} * pixelBytes;
            const Uint8* source = fetch(row * length, length);
            if (!source)
                return Reduction::Failed;
            for (size_t c = 0; c < outColumns; ++c)
                std::memcpy(target + c * pixelBytes, source + c * step * pixelBytes, pixelBytes);
            continue;
        }
        const size_t length = size_t{f.columns} * bytesPerSample;
        for (size_t plane = 0; plane < f.samples; ++plane) {
            const Uint8* source = fetch(plane * f.pixels * bytesPerSample + row * length, length);
            if (!source)
                return Reduction::Failed;
            for (size_t c = 0; c < outColumns; ++c)
                std::memcpy(target + c * pixelBytes + plane * bytesPerSample, source + c * step * bytesPerSample,
                            bytesPerSample);
        }
    }
    return Reduction::Reduced;
}

// Puts the reduced frame in place of the pixel data: one frame of its size, in pixel-by-pixel
// order, in photometric's colour model. Overlays go: they fit the full size only.
void PutReducedFrame(DcmItem& dataset, const FrameLayout& f, int step, std::vector<Uint8>& pixels,
                     const OFString& photometric)
{
    dataset.putAndInsertUint16(DCM_Rows, static_cast<Uint16>((f.rows + step - 1) / step));
    dataset.putAndInsertUint16(DCM_Columns, static_cast<Uint16>((f.columns + step - 1) / step));
    delete dataset.remove(DCM_NumberOfFrames);
    if (f.samples > 1)
        dataset.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    if (!photometric.empty())
        dataset.putAndInsertOFStringArray(DCM_PhotometricInterpretation, photometric);
    RemoveElements(dataset, [](DcmElement& element) {
        const Uint16 group = element.getGTag();
        return group >= 0x6000 && group <= 0x601e && group % 2 == 0;
    });
    if (f.bitsAllocated == 8)
        dataset.putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    else
        dataset.putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(pixels.data()),
                                        static_cast<unsigned long>(pixels.size() / 2));
}

bool IsJpeg2000(E_TransferSyntax syntax)
{
    return syntax == EXS_JPEG2000LosslessOnly || syntax == EXS_JPEG2000;
}

// Frame 0 of a JPEG 2000 image decoded at a reduced resolution straight from its code stream,
// then reduced further by picking pixels if the code stream had too few levels to drop. Failed
// when the code stream cannot be decoded so: the frame is then decoded whole.
Reduction ReduceJpeg2000(DcmDataset& dataset, DcmPixelData& pixelData, const FrameLayout& f,
                         const std::atomic_bool* cancel)
{
    E_TransferSyntax syntax = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    pixelData.getOriginalRepresentationKey(syntax, parameter);
    DcmPixelSequence* sequence = nullptr;
    if (pixelData.getEncapsulatedRepresentation(syntax, parameter, sequence).bad() || !sequence)
        return Reduction::Failed;
    DJ2KReducedFrame decoded;
    const OFCondition status = DJ2KDecodeReduced(&dataset, sequence, 0, kReducedSide, decoded);
    if (status.bad()) {
        TW_DEBUG(kLogPrefix << "JPEG 2000 frame not decodable at a reduced resolution (" << status.text()
                            << "), decoded whole");
        return Reduction::Failed;
    }
    FrameLayout g;
    g.rows = decoded.rows;
    g.columns = decoded.columns;
    g.samples = decoded.samplesPerPixel;
    g.bitsAllocated = static_cast<Uint16>(decoded.bytesPerSample * 8);
    g.pixels = quint64{g.rows} * g.columns;
    g.bytes = g.pixels * g.samples * decoded.bytesPerSample;
    if (g.bitsAllocated != f.bitsAllocated || g.samples != f.samples || decoded.pixels.size() < g.bytes
        || !CanSubsample(g, decoded.colorModel))
        return Reduction::Failed;
    const int step = static_cast<int>((std::max(g.rows, g.columns) + kReducedSide - 1) / kReducedSide);
    std::vector<Uint8> pixels;
    const Reduction result = Subsample(
        g, step, [&](quint64 offset, size_t) -> const Uint8* { return decoded.pixels.data() + offset; }, pixels,
        cancel);
    if (result == Reduction::Reduced)
        PutReducedFrame(dataset, g, step, pixels, decoded.colorModel);
    return result;
}

// A frame above kDirectFrameBytes: read at reduced size where its layout allows, else to be
// decoded whole, one at a time.
Reduction Reduce(DcmDataset& dataset, const FrameLayout& f, std::unique_lock<std::timed_mutex>& lock,
                 const std::atomic_bool* cancel)
{
    DcmElement* element = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad() || !element)
        return Reduction::Failed;
    auto* pixelData = dynamic_cast<DcmPixelData*>(element);
    const bool compressed = DcmXfer(dataset.getOriginalXfer()).isEncapsulated();
    OFString photometric = f.photometric;
    if (compressed && (!pixelData || pixelData->getDecompressedColorModel(&dataset, photometric).bad()))
        photometric = f.photometric;
    if (!CanSubsample(f, photometric))
        return LockLargeDecode(lock, cancel) ? Reduction::Whole : Reduction::Cancelled;

    const int step = static_cast<int>((std::max(f.rows, f.columns) + kReducedSide - 1) / kReducedSide);
    std::vector<Uint8> pixels;
    Reduction result = Reduction::Failed;
    if (!compressed) {
        // Row by row from the file: the frame is never held whole.
        if (element->getLength() < f.bytes)
            return Reduction::Failed; // shorter than the frame its header declares
        DcmFileCache cache;
        std::vector<Uint8> row(size_t{f.columns} * f.samples * (f.bitsAllocated / 8));
        result = Subsample(f, step,
                           [&](quint64 offset, size_t length) -> const Uint8* {
                               return element->getPartialValue(row.data(), static_cast<Uint32>(offset),
                                                               static_cast<Uint32>(length), &cache)
                                              .good()
                                          ? row.data()
                                          : nullptr;
                           },
                           pixels, cancel);
    } else {
        if (!pixelData)
            return Reduction::Failed;
        if (!LockLargeDecode(lock, cancel))
            return Reduction::Cancelled;
        if (IsJpeg2000(dataset.getOriginalXfer())) {
            const Reduction reduced = ReduceJpeg2000(dataset, *pixelData, f, cancel);
            if (reduced == Reduction::Reduced)
                lock.unlock();
            if (reduced != Reduction::Failed)
                return reduced;
        }
        Uint32 frameSize = 0;
        if (pixelData->getUncompressedFrameSize(&dataset, frameSize).bad() || frameSize < f.bytes)
            return Reduction::Failed;
        const Uint32 bufferSize = (frameSize + 1) & ~Uint32{1};
        std::unique_ptr<Uint8[]> frame(new (std::nothrow) Uint8[bufferSize]);
        if (!frame)
            return Reduction::Failed;
        Uint32 startFragment = 0;
        OFString decoded;
        DcmFileCache cache;
        if (pixelData->getUncompressedFrame(&dataset, 0, startFragment, frame.get(), bufferSize, decoded, &cache).bad())
            return Reduction::Failed;
        if (!decoded.empty())
            photometric = decoded;
        if (!CanSubsample(f, photometric))
            return Reduction::Failed;
        result = Subsample(f, step, [&](quint64 offset, size_t) -> const Uint8* { return frame.get() + offset; },
                           pixels, cancel);
        frame.reset();
        lock.unlock();
    }
    if (result == Reduction::Reduced)
        PutReducedFrame(dataset, f, step, pixels, compressed ? photometric : OFString());
    return result;
}

struct Opened {
    // Held while a large frame is decoded whole; declared first, so it is let go last.
    std::unique_lock<std::timed_mutex> lock;
    std::unique_ptr<DicomImage> image;
    // Frame 0 as the file declares it.
    QSize size;
    bool tooLarge = false;
    bool cancelled = false;
};

// Only the first frame: the toolkit reads that frame's pixels and nothing of the others (a
// large one at reduced size), and nothing of a frame too large to preview.
Opened Open(const QString& path, const std::atomic_bool* cancel)
{
    Opened opened;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return opened;
    auto file = std::make_unique<DcmFileFormat>();
    if (file->loadFile(name.constData(), EXS_Unknown, EGL_noChange, kHeaderReadLength).bad())
        return opened;
    DcmDataset* dataset = file->getDataset();
    // The decoders refuse a damaged frame or one of another size themselves; asked first, so
    // the log says why, and before the size: a stream of a few kilobytes that declares a frame
    // too large to preview is damaged, not large.
    const std::string damaged = CheckEncapsulatedFrames(*dataset, FrameScope::FirstFrame);
    if (!damaged.empty()) {
        TW_WARN(kLogPrefix << "first frame cannot be decoded (" << damaged << "): " << path);
        return opened;
    }
    const FrameLayout f = ReadLayout(*dataset);
    if (f.pixels > kMaxFramePixels || f.bytes > kMaxFrameBytes) {
        if (!dataset->tagExists(DCM_PixelData))
            return opened; // not an image at all
        TW_WARN(kLogPrefix << "image of " << f.columns << " x " << f.rows << " pixels (" << (f.bytes >> 20)
                           << " MB a frame) is too large to preview: " << path);
        opened.tooLarge = true;
        return opened;
    }
    E_TransferSyntax syntax = dataset->getOriginalXfer();
    // What the decoders say of the frame only while they decode it (the JPEG decoder's report of
    // damage): their refusal is taken for the log.
    (void)TakeDecoderRefusal();
    if (f.bytes > kDirectFrameBytes) {
        switch (Reduce(*dataset, f, opened.lock, cancel)) {
        case Reduction::Reduced:
            syntax = EXS_LittleEndianExplicit;
            break;
        case Reduction::Whole:
            break;
        case Reduction::Failed: {
            const std::string refused = TakeDecoderRefusal();
            TW_WARN(kLogPrefix << "first frame cannot be read at reduced size"
                               << (refused.empty() ? std::string() : " (" + refused + ")") << ": " << path);
            return opened;
        }
        case Reduction::Cancelled:
            opened.cancelled = true;
            return opened;
        }
    }
    const bool hasPixels = dataset->tagExists(DCM_PixelData);
    opened.image = std::make_unique<DicomImage>(file.release(), syntax,
                                                CIF_UsePartialAccessToPixelData | CIF_TakeOverExternalDataset, 0, 1);
    if (opened.image->getStatus() != EIS_Normal || opened.image->getWidth() == 0 || opened.image->getHeight() == 0) {
        // A file without pixels (a report, a presentation state) is no image to speak of.
        if (hasPixels) {
            const std::string refused = TakeDecoderRefusal();
            TW_WARN(kLogPrefix << "first frame cannot be decoded ("
                               << (refused.empty() ? DicomImage::getString(opened.image->getStatus()) : refused.c_str())
                               << "): " << path);
        }
        opened.image.reset();
        return opened;
    }
    opened.size = QSize(f.columns, f.rows);
    return opened;
}

QImage Render(DicomImage& image, QSize size)
{
    if (size.isEmpty())
        return {};
    if (image.isMonochrome())
        image.setMinMaxWindow(0);
    std::unique_ptr<DicomImage> scaled(image.createScaledImage(static_cast<unsigned long>(size.width()),
                                                               static_cast<unsigned long>(size.height()), 1, 0));
    if (!scaled || scaled->getStatus() != EIS_Normal)
        return {};
    const bool grey = scaled->isMonochrome();
    const int width = static_cast<int>(scaled->getWidth());
    const int height = static_cast<int>(scaled->getHeight());
    const auto* data = static_cast<const uchar*>(scaled->getOutputData(8, 0, 0));
    if (!data || width <= 0 || height <= 0)
        return {};
    QImage result(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (result.isNull())
        return {};
    // The toolkit's rows are packed; a QImage row is padded to 32 bits.
    const size_t rowBytes = static_cast<size_t>(width) * (grey ? 1 : 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(result.scanLine(y), data + rowBytes * static_cast<size_t>(y), rowBytes);
    return result;
}

} // namespace

QSize ImageSize(const QString& path, const DcmCodecParams* codecs)
{
    CodecHold hold(codecs);
    const Opened opened = Open(path, nullptr);
    return opened.image ? opened.size : QSize();
}

QImage RenderFrame(const QString& path, QSize size, const DcmCodecParams* codecs)
{
    CodecHold hold(codecs);
    Opened opened = Open(path, nullptr);
    return opened.image ? Render(*opened.image, size) : QImage();
}

std::vector<Slot> RenderSlots(const std::vector<QString>& files, const std::vector<QRect>& areas,
                              qreal devicePixelRatio, const DcmCodecParams* codecs, const std::atomic_bool* cancel)
{
    std::vector<Slot> result;
    if (areas.empty())
        return result;
    CodecHold hold(codecs);
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    for (size_t i = 0; i < files.size() && result.size() < areas.size(); ++i) {
        if (cancel && cancel->load())
            break;
        Opened opened = Open(files[i], cancel);
        if (opened.cancelled)
            break;
        Slot slot;
        slot.fileIndex = static_cast<int>(i);
        if (opened.tooLarge) {
            // The slot's whole area, for its text.
            slot.target = areas[result.size()];
            slot.tooLarge = true;
            result.push_back(std::move(slot));
            continue;
        }
        if (!opened.image)
            continue; // takes no slot
        slot.target = PreviewGeometry::Letterbox(areas[result.size()], opened.size);
        const QSize pixels(static_cast<int>(std::lround(slot.target.width() * ratio)),
                           static_cast<int>(std::lround(slot.target.height() * ratio)));
        slot.image = Render(*opened.image, pixels);
        if (!slot.image.isNull())
            slot.image.setDevicePixelRatio(ratio);
        result.push_back(std::move(slot));
    }
    return result;
}

} // namespace tarnwick::app::PreviewRenderer
