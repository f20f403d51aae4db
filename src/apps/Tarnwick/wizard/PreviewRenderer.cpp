#include "wizard/PreviewRenderer.h"

#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmimage/diregist.h> // colour images
#include <dcmtk/dcmimgle/dcmimage.h>

#include <QFile>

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

// Only the first frame: the toolkit reads that frame's pixels and nothing of the others.
std::unique_ptr<DicomImage> Open(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return {};
    auto image = std::make_unique<DicomImage>(name.constData(), CIF_UsePartialAccessToPixelData, 0, 1);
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
