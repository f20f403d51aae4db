// The conversion of an 8192 x 8192 8-bit grey frame, JPEG progressive labelled JPEG baseline,
// to Explicit VR Little Endian: the sound stream of the toolkit's encoder, the same stream with
// empty copies of its last scan up to the 64 scans of a component the frame check lets through,
// with 1000 of them (10 KB more, refused), and with 1000 of them hidden from a walk of the
// stream's segments by four bytes: a comment segment of length 0 behind the frame header (the
// decoder's marker reader goes on right behind its length), or a comment whose payload runs
// into a second fragment that starts with FF D8 (it looks like the next frame's start; the
// decoder reads the fragments of a frame as one stream up to its end of image). Prints each
// one's median time; the last line is "ratio: X", the slowest refused stream's time over the
// sound one's.
#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr Uint16 kSize = 8192;

// The sound progressive stream of a textured 8192 x 8192 grey frame.
std::vector<Uint8> SoundStream()
{
    DcmDataset dataset;
    char uid[100];
    dataset.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    dataset.putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    dataset.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    dataset.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    dataset.putAndInsertUint16(DCM_Rows, kSize);
    dataset.putAndInsertUint16(DCM_Columns, kSize);
    dataset.putAndInsertUint16(DCM_BitsAllocated, 8);
    dataset.putAndInsertUint16(DCM_BitsStored, 8);
    dataset.putAndInsertUint16(DCM_HighBit, 7);
    dataset.putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint8> pixels(size_t{kSize} * kSize);
    for (size_t y = 0; y < kSize; ++y)
        for (size_t x = 0; x < kSize; ++x)
            pixels[y * kSize + x] = static_cast<Uint8>((x / 4 + y / 8) ^ (((x * 2654435761u + y * 40503u) >> 13) & 15));
    dataset.putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer progressive(EXS_JPEGProcess10_12);
    if (converter.ConvertDataset(&dataset, &progressive).bad())
        return {};
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    DcmPixelItem* fragment = nullptr;
    Uint8* bytes = nullptr;
    E_TransferSyntax syntax = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad())
        return {};
    auto* pixelData = static_cast<DcmPixelData*>(element);
    pixelData->getCurrentRepresentationKey(syntax, parameter);
    if (pixelData->getEncapsulatedRepresentation(syntax, parameter, sequence).bad() || sequence->card() != 2
        || sequence->getItem(fragment, 1).bad() || fragment->getUint8Array(bytes).bad() || !bytes)
        return {};
    std::vector<Uint8> stream(bytes, bytes + fragment->getLength());
    while (stream.size() > 2 && !(stream[stream.size() - 2] == 0xff && stream.back() == 0xd9))
        stream.pop_back(); // the pad byte behind the end of image
    return stream;
}

// stream with copies empty copies of its last scan header put before its end of image.
std::vector<Uint8> WithEmptyScans(const std::vector<Uint8>& stream, unsigned copies)
{
    size_t i = 2, lastScan = 0, lastLength = 0;
    while (i + 3 < stream.size()) {
        if (stream[i] != 0xff || stream[i + 1] == 0x00 || stream[i + 1] == 0xff
            || (stream[i + 1] >= 0xd0 && stream[i + 1] <= 0xd9)) {
            ++i;
            continue;
        }
        const size_t length = ((size_t{stream[i + 2]} << 8) | stream[i + 3]) + 2;
        if (stream[i + 1] == 0xda) {
            lastScan = i;
            lastLength = length;
        }
        i += length;
    }
    std::vector<Uint8> result(stream.begin(), stream.end() - 2);
    for (unsigned c = 0; c < copies; ++c)
        result.insert(result.end(), stream.begin() + static_cast<long>(lastScan),
                      stream.begin() + static_cast<long>(lastScan + lastLength));
    result.insert(result.end(), {0xff, 0xd9});
    if (result.size() % 2 != 0)
        result.push_back(0);
    return result;
}

using Fragments = std::vector<std::vector<Uint8>>;

// The offset of the first segment behind the frame header of stream.
size_t BehindFrameHeader(const std::vector<Uint8>& stream)
{
    size_t i = 2;
    while (i + 3 < stream.size()) {
        const size_t length = ((size_t{stream[i + 2]} << 8) | stream[i + 3]) + 2;
        if (stream[i] == 0xff && stream[i + 1] >= 0xc0 && stream[i + 1] <= 0xc2)
            return i + length;
        i += length;
    }
    return 2;
}

// stream with copies empty copies of its last scan, hidden behind a comment of length 0 put
// behind the frame header.
std::vector<Uint8> WithCommentOfLengthZero(const std::vector<Uint8>& stream, unsigned copies)
{
    std::vector<Uint8> result = WithEmptyScans(stream, copies);
    const size_t at = BehindFrameHeader(stream);
    result.insert(result.begin() + static_cast<long>(at), {0xff, 0xfe, 0x00, 0x00});
    return result;
}

// stream with copies empty copies of its last scan in a second fragment that starts with FF D8,
// the end of a comment that starts at the end of the first fragment.
Fragments WithScansInNextFragment(const std::vector<Uint8>& stream, unsigned copies)
{
    std::vector<Uint8> first(stream.begin(), stream.end() - 2); // without the end of image
    first.insert(first.end(), {0xff, 0xfe, 0x00, 0x00});
    if (first.size() % 2 != 0)
        first.push_back(0); // the pad byte, part of the comment's payload
    const size_t length = first.size() - (stream.size() - 2) - 2 + 2; // its length bytes, FF D8
    first[stream.size() - 2 + 2] = static_cast<Uint8>(length >> 8);
    first[stream.size() - 2 + 3] = static_cast<Uint8>(length & 0xff);
    const std::vector<Uint8> scans = WithEmptyScans(stream, copies);
    std::vector<Uint8> second{0xff, 0xd8};
    second.insert(second.end(), scans.begin() + static_cast<long>(stream.size() - 2), scans.end());
    if (second.size() % 2 != 0)
        second.push_back(0);
    return {first, second};
}

std::unique_ptr<DcmDataset> Image(const Fragments& stream)
{
    auto dataset = std::make_unique<DcmDataset>();
    char uid[100];
    dataset->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    dataset->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    dataset->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    dataset->putAndInsertUint16(DCM_Rows, kSize);
    dataset->putAndInsertUint16(DCM_Columns, kSize);
    dataset->putAndInsertUint16(DCM_BitsAllocated, 8);
    dataset->putAndInsertUint16(DCM_BitsStored, 8);
    dataset->putAndInsertUint16(DCM_HighBit, 7);
    dataset->putAndInsertUint16(DCM_PixelRepresentation, 0);
    auto* fragments = new DcmPixelSequence(DCM_PixelSequenceTag);
    fragments->insert(new DcmPixelItem(DCM_PixelItemTag));
    for (const std::vector<Uint8>& fragment : stream) {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        item->putUint8Array(fragment.data(), static_cast<Uint32>(fragment.size()));
        fragments->insert(item);
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(EXS_JPEGProcess1, nullptr, fragments);
    dataset->insert(pixelData);
    return dataset;
}

// The median time of converting stream's image, in milliseconds; whether it converted.
double Convert(const Fragments& stream, int iterations, bool& converted)
{
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    std::vector<double> times;
    for (int i = 0; i < iterations; ++i) {
        auto dataset = Image(stream);
        const auto start = std::chrono::steady_clock::now();
        converted = converter.Convert(dataset.get(), &native, nullptr, nullptr, nullptr).good();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL); // the decoder warns once a scan of the stream not refused
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::vector<Uint8> sound = SoundStream();
    if (sound.empty()) {
        std::fprintf(stderr, "no progressive stream\n");
        return 1;
    }
    // The toolkit's progressive encoder codes the grey component in 6 scans.
    const std::vector<Uint8> bound = WithEmptyScans(sound, 58);
    const std::vector<Uint8> hostile = WithEmptyScans(sound, 1000);
    const std::vector<Uint8> hiddenByComment = WithCommentOfLengthZero(sound, 1000);
    const Fragments hiddenInFragment = WithScansInNextFragment(sound, 1000);
    bool ok = false;
    const double soundMs = Convert({sound}, iterations, ok);
    std::printf("sound (%zu bytes, %s): %.1f ms\n", sound.size(), ok ? "converted" : "refused", soundMs);
    const double boundMs = Convert({bound}, iterations, ok);
    std::printf("64 scans (%zu bytes, %s): %.1f ms\n", bound.size(), ok ? "converted" : "refused", boundMs);
    const double hostileMs = Convert({hostile}, iterations, ok);
    std::printf("1006 scans (%zu bytes, %s): %.1f ms\n", hostile.size(), ok ? "converted" : "refused", hostileMs);
    const double commentMs = Convert({hiddenByComment}, iterations, ok);
    std::printf("1006 scans hidden by a comment of length 0 (%zu bytes, %s): %.1f ms\n", hiddenByComment.size(),
                ok ? "converted" : "refused", commentMs);
    const double fragmentMs = Convert(hiddenInFragment, iterations, ok);
    std::printf("1006 scans hidden in a fragment starting with FF D8 (%zu bytes, %s): %.1f ms\n",
                hiddenInFragment[0].size() + hiddenInFragment[1].size(), ok ? "converted" : "refused", fragmentMs);
    std::printf("ratio: %.3f\n", std::max({hostileMs, commentMs, fragmentMs}) / soundMs);
    return 0;
}
