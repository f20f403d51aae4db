#include "wizard/PreviewRenderer.h"

#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmimage/diregist.h> // colour images
#include <dcmtk/dcmimgle/dcmimage.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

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

// What frame 0 takes decoded, as the header declares it: rows x columns x samples x bytes per
// sample.
quint64 DeclaredFrameBytes(DcmItem& dataset, Uint16& rows, Uint16& columns)
{
    Uint16 samples = 1;
    Uint16 bits = 0;
    rows = columns = 0;
    dataset.findAndGetUint16(DCM_Rows, rows);
    dataset.findAndGetUint16(DCM_Columns, columns);
    if (dataset.findAndGetUint16(DCM_SamplesPerPixel, samples).bad() || samples == 0)
        samples = 1;
    dataset.findAndGetUint16(DCM_BitsAllocated, bits);
    const quint64 bytesPerSample = std::max<quint64>(1, (quint64{bits} + 7) / 8);
    return quint64{rows} * columns * samples * bytesPerSample;
}

// Only the first frame: the toolkit reads that frame's pixels and nothing of the others, and
// only when the header declares a frame within the bound.
std::unique_ptr<DicomImage> Open(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return {};
    auto file = std::make_unique<DcmFileFormat>();
    if (file->loadFile(name.constData(), EXS_Unknown, EGL_noChange, kHeaderReadLength).bad())
        return {};
    DcmDataset* dataset = file->getDataset();
    Uint16 rows = 0;
    Uint16 columns = 0;
    const quint64 bytes = DeclaredFrameBytes(*dataset, rows, columns);
    if (bytes > kMaxFrameBytes) {
        TW_WARN(kLogPrefix << "image of " << columns << " x " << rows << " pixels (" << (bytes >> 20)
                           << " MB a frame) is too large to preview: " << path);
        return {};
    }
    const E_TransferSyntax syntax = dataset->getOriginalXfer();
    auto image = std::make_unique<DicomImage>(file.release(), syntax,
                                              CIF_UsePartialAccessToPixelData | CIF_TakeOverExternalDataset, 0, 1);
    if (image->getStatus() != EIS_Normal || image->getWidth() == 0 || image->getHeight() == 0)
        return {};
    return image;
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
    auto image = Open(path);
    if (!image)
        return {};
    return {static_cast<int>(image->getWidth()), static_cast<int>(image->getHeight())};
}

QImage RenderFrame(const QString& path, QSize size, const DcmCodecParams* codecs)
{
    CodecHold hold(codecs);
    auto image = Open(path);
    return image ? Render(*image, size) : QImage();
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
        auto image = Open(files[i]);
        if (!image)
            continue; // takes no slot
        Slot slot;
        slot.fileIndex = static_cast<int>(i);
        slot.target = PreviewGeometry::Letterbox(
            areas[result.size()], QSize(static_cast<int>(image->getWidth()), static_cast<int>(image->getHeight())));
        const QSize pixels(static_cast<int>(std::lround(slot.target.width() * ratio)),
                           static_cast<int>(std::lround(slot.target.height() * ratio)));
        slot.image = Render(*image, pixels);
        if (!slot.image.isNull())
            slot.image.setDevicePixelRatio(ratio);
        result.push_back(std::move(slot));
    }
    return result;
}

} // namespace tarnwick::app::PreviewRenderer
