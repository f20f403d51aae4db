// One sound image converted to Explicit VR Little Endian through the program's converter (the
// transfer's call: the file loaded, then converted) with its frames cut into 10,000 and 100,000
// fragments of one even length (the first holds a JPEG stream's headers whole, the last the
// rest): a 1024 x 1024 colour JPEG baseline frame, the same picture in JPEG 2000 (lossless, the
// program's codec), and 200 frames of 64 x 64 JPEG baseline (50 and 500 fragments a frame)
// behind an empty basic offset table and behind a full one. Beside each JPEG image the toolkit's
// dcmdjpeg decompressing the same file (its time only: across fragments of a few bytes its
// libjpeg trips over the boundaries and warns). Each conversion and each dcmdjpeg runs in a child
// process stopped after 60 s ("timed out"). Prints each time; the line before the last is
// "scaling: X" (the worst of the kinds' time at 100,000 over their time at 10,000), the last
// "ratio: X" (the worst JPEG kind's time at 100,000 over dcmdjpeg's on the same file). A time
// that ran out counts as its limit.
#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/oflog/oflog.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<Uint8>;
using Clock = std::chrono::steady_clock;
constexpr double kLimitSeconds = 60.0;

// count frames of size x size pixels of samples components: noise over a ramp, which compresses
// poorly (a 1024 x 1024 colour frame to about 1.6 MB of JPEG baseline).
Bytes Noise(unsigned size, unsigned count, unsigned samples)
{
    Bytes pixels(size_t{size} * size * count * samples);
    Uint32 state = 12345;
    for (size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const size_t pixel = i / samples % (size_t{size} * size);
        pixels[i] = static_cast<Uint8>((pixel % size + pixel / size) / 16 + (state >> 26) * 2 + 40 * (i % samples));
    }
    return pixels;
}

// The image coded in syntax by the converter, its frames' streams one fragment each.
std::optional<std::vector<Bytes>> Coded(E_TransferSyntax syntax, unsigned size, unsigned count, unsigned samples,
                                        DcmFileFormat& file)
{
    DcmDataset* dataset = file.getDataset();
    char uid[100];
    dataset->putAndInsertString(DCM_SOPClassUID, count > 1 ? UID_MultiframeTrueColorSecondaryCaptureImageStorage
                                                           : UID_SecondaryCaptureImageStorage);
    dataset->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    dataset->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid));
    dataset->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid));
    dataset->putAndInsertString(DCM_PhotometricInterpretation, samples == 3 ? "RGB" : "MONOCHROME2");
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, static_cast<Uint16>(samples));
    if (samples == 3)
        dataset->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    dataset->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(size));
    dataset->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(size));
    dataset->putAndInsertUint16(DCM_BitsAllocated, 8);
    dataset->putAndInsertUint16(DCM_BitsStored, 8);
    dataset->putAndInsertUint16(DCM_HighBit, 7);
    dataset->putAndInsertUint16(DCM_PixelRepresentation, 0);
    if (count > 1)
        dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(count).c_str());
    const Bytes pixels = Noise(size, count, samples);
    dataset->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer xfer(syntax);
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (converter.ConvertDataset(dataset, &xfer).bad() || dataset->findAndGetElement(DCM_PixelData, element).bad())
        return std::nullopt;
    // The representation the encoder made, under its own parameters (the JPEG quality).
    auto* pixelData = static_cast<DcmPixelData*>(element);
    E_TransferSyntax current = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    pixelData->getCurrentRepresentationKey(current, parameter);
    if (current != syntax || pixelData->getEncapsulatedRepresentation(current, parameter, sequence).bad())
        return std::nullopt;
    std::vector<Bytes> frames;
    DcmObject* object = sequence->nextInContainer(nullptr); // the offset table
    for (object = object ? sequence->nextInContainer(object) : nullptr; object; object = sequence->nextInContainer(object)) {
        auto* fragment = static_cast<DcmPixelItem*>(object);
        Uint8* bytes = nullptr;
        if (fragment->getUint8Array(bytes).bad() || !bytes)
            return std::nullopt;
        frames.emplace_back(bytes, bytes + fragment->getLength());
    }
    if (frames.size() != count)
        return std::nullopt;
    return frames;
}

// Where the first scan header of a JPEG stream ends (0 when it has none). The toolkit's JPEG
// decoder reads the sample precision from a frame's first fragment alone, and its libjpeg, handed
// the fragments one by one, fails on tables spread over fragments of a few bytes ("Bogus marker
// length"), so the first fragment holds the headers, as an encoder's fragments of a few hundred
// bytes do.
size_t HeadersEnd(const Bytes& stream)
{
    size_t at = 2;
    while (at + 4 <= stream.size() && stream[at] == 0xff) {
        const unsigned marker = stream[at + 1];
        const size_t end = at + 2 + ((size_t{stream[at + 2]} << 8) | stream[at + 3]);
        if (marker == 0xda)
            return end;
        at = end;
    }
    return 0;
}

// Writes the image of file (its attributes) with frames, each cut into perFrame fragments of one
// even length (the first at least up to the end of a JPEG stream's headers, the last holding the
// rest), behind an empty offset table or a full one, in syntax.
bool WriteCut(DcmFileFormat& file, const std::vector<Bytes>& frames, size_t perFrame, bool table,
              E_TransferSyntax syntax, const std::string& path)
{
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    auto* offsetTable = new DcmPixelItem(DCM_PixelItemTag);
    sequence->insert(offsetTable);
    Bytes offsets;
    Uint32 offset = 0;
    for (const Bytes& frame : frames) {
        for (int shift = 0; shift < 32; shift += 8)
            offsets.push_back(static_cast<Uint8>(offset >> shift));
        const size_t head = (HeadersEnd(frame) + 1) & ~size_t{1};
        size_t length = (frame.size() / perFrame) & ~size_t{1};
        if (head > length)
            length = ((frame.size() - head) / (perFrame - 1)) & ~size_t{1};
        if (length < 2)
            return false;
        for (size_t i = 0, at = 0; i < perFrame; ++i) {
            const size_t end = i + 1 == perFrame ? frame.size() : at + (i == 0 ? std::max(head, length) : length);
            auto* item = new DcmPixelItem(DCM_PixelItemTag);
            item->putUint8Array(frame.data() + at, static_cast<Uint32>(end - at));
            sequence->insert(item);
            offset += 8 + static_cast<Uint32>((end - at + 1) & ~size_t{1});
            at = end;
        }
    }
    if (table)
        offsetTable->putUint8Array(offsets.data(), static_cast<Uint32>(offsets.size()));
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(syntax, nullptr, sequence);
    file.getDataset()->insert(pixelData, OFTrue);
    return file.saveFile(path.c_str(), syntax).good();
}

// Waits up to the limit for the child process; false, with the child killed, when it ran out.
bool WaitFor(pid_t child, int& status)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(kLimitSeconds);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Runs work in a child process, up to the limit; its seconds as it measured them, or nothing
// when it failed or ran out of time (timedOut then set).
template <typename Work>
std::optional<double> InChild(Work work, bool& timedOut)
{
    timedOut = false;
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(fds[0]);
        const std::optional<double> seconds = work();
        const double value = seconds ? *seconds : -1.0;
        (void)!::write(fds[1], &value, sizeof(value));
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    timedOut = !WaitFor(child, status);
    double value = -1.0;
    const bool read = !timedOut && ::read(fds[0], &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value));
    ::close(fds[0]);
    if (!read || value < 0)
        return std::nullopt;
    return value;
}

// The file loaded and converted to Explicit VR Little Endian by the program's converter.
std::optional<double> Convert(const std::string& path)
{
    const auto start = Clock::now();
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return std::nullopt;
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    if (converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr).bad())
        return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// dcmdjpeg decompressing the file, up to the limit (timedOut set when it ran out).
std::optional<double> Dcmdjpeg(const std::string& path, const std::string& out, bool& timedOut)
{
    timedOut = false;
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        // Its libjpeg warns of each fragment boundary it trips over; only its time is wanted.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execlp("dcmdjpeg", "dcmdjpeg", path.c_str(), out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    timedOut = !WaitFor(child, status);
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The time printed, or why there is none; the time that counts (the limit when it ran out,
// nothing when it failed).
std::optional<double> Report(const char* what, const std::optional<double>& seconds, bool timedOut)
{
    if (seconds) {
        std::printf("%s: %.2f s\n", what, *seconds);
        return seconds;
    }
    if (timedOut) {
        std::printf("%s: timed out after %.0f s\n", what, kLimitSeconds);
        return kLimitSeconds;
    }
    std::printf("%s: failed\n", what);
    return std::nullopt;
}

struct Kind {
    const char* name;
    E_TransferSyntax syntax;
    unsigned size;
    unsigned frames;
    unsigned samples;
    bool table;
};

} // namespace

int main()
{
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    std::fflush(stdout);
    char folderName[] = "/tmp/tarnwick-fragments-XXXXXX";
    if (!::mkdtemp(folderName)) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::filesystem::path folder(folderName);
    const std::vector<Kind> kinds = {
        {"JPEG baseline 1024 x 1024", EXS_JPEGProcess1, 1024, 1, 3, false},
        {"JPEG 2000 1024 x 1024", EXS_JPEG2000LosslessOnly, 1024, 1, 3, false},
        {"JPEG baseline 200 frames of 64 x 64", EXS_JPEGProcess1, 64, 200, 1, false},
        {"JPEG baseline 200 frames of 64 x 64, offset table", EXS_JPEGProcess1, 64, 200, 1, true},
    };
    const bool haveDcmdjpeg = std::system("command -v dcmdjpeg >/dev/null 2>&1") == 0;
    double scaling = 0.0, ratio = 0.0;
    bool failed = false;
    for (const Kind& kind : kinds) {
        DcmFileFormat file;
        const auto frames = Coded(kind.syntax, kind.size, kind.frames, kind.samples, file);
        if (!frames) {
            std::printf("%s: cannot be coded\n", kind.name);
            failed = true;
            continue;
        }
        size_t bytes = 0;
        for (const Bytes& frame : *frames)
            bytes += frame.size();
        std::printf("%s (%zu bytes of streams)\n", kind.name, bytes);
        std::optional<double> times[2];
        for (int i = 0; i < 2; ++i) {
            const size_t fragments = i == 0 ? 10000 : 100000;
            const std::string path = (folder / ("image-" + std::to_string(fragments) + ".dcm")).string();
            if (!WriteCut(file, *frames, fragments / kind.frames, kind.table, kind.syntax, path)) {
                std::printf("  %zu fragments: cannot be written\n", fragments);
                failed = true;
                continue;
            }
            bool timedOut = false;
            const std::string what = "  " + std::to_string(fragments) + " fragments, converted";
            const auto seconds = InChild([&] { return Convert(path); }, timedOut);
            times[i] = Report(what.c_str(), seconds, timedOut);
            if (kind.syntax == EXS_JPEGProcess1 && haveDcmdjpeg) {
                const std::string out = (folder / "dcmdjpeg.dcm").string();
                const std::string which = "  " + std::to_string(fragments) + " fragments, dcmdjpeg";
                const auto ran = Dcmdjpeg(path, out, timedOut);
                const auto theirs = Report(which.c_str(), ran, timedOut);
                if (i == 1 && times[1] && theirs)
                    ratio = std::max(ratio, *times[1] / *theirs);
            }
            std::filesystem::remove(path);
            std::fflush(stdout);
        }
        if (times[0] && times[1])
            scaling = std::max(scaling, *times[1] / std::max(*times[0], 1e-3));
        else
            failed = true;
    }
    std::filesystem::remove_all(folder);
    if (failed)
        std::printf("(a conversion failed: its figures are left out)\n");
    std::printf("scaling: %.2f\n", scaling);
    std::printf("ratio: %.3f\n", ratio);
    return failed ? 1 : 0;
}
