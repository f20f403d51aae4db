// Sound images converted to Explicit VR Little Endian through the program's converter (the
// transfer's call: the file loaded, then converted), each kind twice, the second with ten times
// the fragments. Most have their frames cut into 10,000 and 100,000 fragments of one even length
// (the first holds an RLE frame's header or a JPEG stream's headers whole, the last the rest):
// 1024 x 1024 colour frames in JPEG baseline, JPEG 2000 (lossless, the program's codec), JPEG
// lossless (first-order prediction), JPEG-LS (lossless) and RLE, and 200 frames of 64 x 64 (50
// and 500 fragments a frame) in JPEG baseline and JPEG-LS, each behind an empty basic offset table
// and behind a full one, and in RLE. Two are images of 4,000 and 40,000 frames of 16 x 16, one
// fragment each, in JPEG baseline and RLE. Each run must decode to the pixels of the same frames
// in one fragment each (converted in images of up to 4,000 frames). Beside each JPEG image the
// toolkit's dcmdjpeg decompressing the same file (its time only: across fragments of a few bytes
// its libjpeg trips over the boundaries and warns); with BENCH_CI set (not 0) only where the
// ratio weighs it. Each conversion and each dcmdjpeg runs in a child process stopped after 60 s
// ("timed out"). A time is the processor time of that process (user plus system), which the load
// of a shared machine changes less than its wall time; a conversion counts the least of five runs
// (one when it takes over 10 s). Prints each time; the line before the last is "scaling: X" (the
// worst of the kinds' time at ten times the fragments over their time at the first count), the
// last "ratio: X" (the worst JPEG baseline kind's time at 100,000 fragments over dcmdjpeg's on
// the same file). A time that ran out counts as its limit. Exits non-zero, saying on the error
// output which kind passed which bound, when scaling passes 15 or ratio 0.05, and when a
// conversion failed or decoded to other pixels.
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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<Uint8>;
using Clock = std::chrono::steady_clock;
constexpr double kLimitSeconds = 60.0;
// The targets: ten times the fragments (or frames) may cost at most this many times as much, and
// the worst JPEG baseline kind at 100,000 fragments at most this part of dcmdjpeg's time.
constexpr double kScalingBound = 15.0;
constexpr double kRatioBound = 0.05;
// A conversion is run this many times and its least time counts, unless a run takes longer than
// kSingleRunSeconds: a slow road shows without its repetitions.
constexpr int kRuns = 5;
constexpr double kSingleRunSeconds = 10.0;

// A run's processor time (its figure) and wall time (shown beside it).
struct Seconds {
    double processor = 0.0;
    double wall = 0.0;
};

double ProcessorSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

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

// Where the first scan header of a JPEG stream (JPEG-LS included) ends (0 when it has none). The
// toolkit's JPEG decoder reads the sample precision from a frame's first fragment alone, and its
// libjpeg, handed the fragments one by one, fails on tables spread over fragments of a few bytes
// ("Bogus marker length"), so the first fragment holds the headers, as an encoder's fragments of a
// few hundred bytes do.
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

// What a frame's first fragment must hold whole: an RLE frame's header of 64 bytes (the decoders
// read it from the first fragment), a JPEG stream's headers.
size_t Head(E_TransferSyntax syntax, const Bytes& stream)
{
    return syntax == EXS_RLELossless ? 64 : HeadersEnd(stream);
}

// The shortest fragment of a cut: the toolkit's JPEG-LS decoder, looking for the fragment where
// the next frame starts, stops at the first of 3 bytes or fewer and cannot decode the image (the
// checked decoders count them alike).
size_t ShortestFragment(E_TransferSyntax syntax)
{
    return syntax == EXS_JPEGLSLossless ? 4 : 2;
}

// Writes the image of file (its attributes, with Number of Frames set to the frames given where it
// has one) with frames, each cut into perFrame fragments of one even length (the first at least
// the frame's head, the last holding the rest), behind an empty offset table or a full one, in
// syntax.
bool WriteCut(DcmFileFormat& file, std::span<const Bytes> frames, size_t perFrame, bool table, E_TransferSyntax syntax,
              const std::string& path)
{
    DcmDataset* dataset = file.getDataset();
    if (dataset->tagExists(DCM_NumberOfFrames))
        dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames.size()).c_str());
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    auto* offsetTable = new DcmPixelItem(DCM_PixelItemTag);
    sequence->insert(offsetTable);
    Bytes offsets;
    Uint32 offset = 0;
    for (const Bytes& frame : frames) {
        for (int shift = 0; shift < 32; shift += 8)
            offsets.push_back(static_cast<Uint8>(offset >> shift));
        const size_t head = (Head(syntax, frame) + 1) & ~size_t{1};
        size_t length = (frame.size() / perFrame) & ~size_t{1};
        if (head > length && perFrame > 1)
            length = ((frame.size() - head) / (perFrame - 1)) & ~size_t{1};
        if (length < ShortestFragment(syntax))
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
    dataset->insert(pixelData, OFTrue);
    return file.saveFile(path.c_str(), syntax).good();
}

// Waits up to the limit for the child process; false, with the child killed, when it ran out.
// usage: what the child used, when it ended.
bool WaitFor(pid_t child, int& status, rusage& usage)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(kLimitSeconds);
    while (::wait4(child, &status, WNOHANG, &usage) == 0) {
        if (Clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::wait4(child, &status, 0, &usage);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Runs work in a child process, up to the limit; its seconds as it measured them, or nothing
// when it failed or ran out of time (timedOut then set).
template <typename Work>
std::optional<Seconds> InChild(Work work, bool& timedOut)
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
        const std::optional<Seconds> seconds = work();
        const Seconds value = seconds ? *seconds : Seconds{-1.0, -1.0};
        (void)!::write(fds[1], &value, sizeof(value));
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    rusage usage{};
    timedOut = !WaitFor(child, status, usage);
    Seconds value{-1.0, -1.0};
    const bool read = !timedOut && ::read(fds[0], &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value));
    ::close(fds[0]);
    if (!read || value.processor < 0)
        return std::nullopt;
    return value;
}

// The file loaded and converted to Explicit VR Little Endian by the program's converter; its
// pixels written to pixelsPath (after the time is taken).
std::optional<Seconds> Convert(const std::string& path, const std::string& pixelsPath)
{
    const auto start = Clock::now();
    const double processorStart = ProcessorSeconds();
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return std::nullopt;
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    if (converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr).bad())
        return std::nullopt;
    const Seconds seconds{ProcessorSeconds() - processorStart,
                          std::chrono::duration<double>(Clock::now() - start).count()};
    DcmElement* element = nullptr;
    Uint8* pixels = nullptr;
    if (file.getDataset()->findAndGetElement(DCM_PixelData, element).bad() || element->getUint8Array(pixels).bad()
        || !pixels)
        return std::nullopt;
    std::ofstream out(pixelsPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pixels), element->getLength());
    if (!out)
        return std::nullopt;
    return seconds;
}

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// dcmdjpeg decompressing the file, up to the limit (timedOut set when it ran out).
std::optional<Seconds> Dcmdjpeg(const std::string& path, const std::string& out, bool& timedOut)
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
    rusage usage{};
    timedOut = !WaitFor(child, status, usage);
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return Seconds{seconds(usage.ru_utime) + seconds(usage.ru_stime),
                   std::chrono::duration<double>(Clock::now() - start).count()};
}

// The time printed, or why there is none; the processor time that counts (the limit when it ran
// out, nothing when it failed).
std::optional<double> Report(const char* what, const std::optional<Seconds>& seconds, bool timedOut)
{
    if (seconds) {
        std::printf("%s: %.3f s (wall %.3f s)\n", what, seconds->processor, seconds->wall);
        return seconds->processor;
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
    unsigned frames; // all cut into fragments; byFrames: those of the longer run (the shorter takes the first)
    unsigned samples;
    bool table;
    bool byFrames = false; // runs of 10,000 and 100,000 frames of one fragment each (at 4,000 and 40,000 a
                           // list walk for each fragment costs only 11 to 14 times as much)
};

// The most frames of one reference image: an image of one fragment a frame that converts quickly
// whether or not a long one does.
constexpr size_t kReferenceFrames = 4000;

bool DcmdjpegDecodes(E_TransferSyntax syntax)
{
    return syntax == EXS_JPEGProcess1 || syntax == EXS_JPEGProcess14SV1;
}

// Conversions of a file, each in a child process: the seconds of the run of least processor time
// (nothing when one failed or ran out of time, timedOut then set) and the pixels the first decoded
// to.
struct Conversion {
    std::optional<Seconds> seconds;
    bool timedOut = false;
    Bytes pixels;
    bool done = false; // no further run: one failed, ran out of time or took long enough alone
};

// One more conversion of path into conversion.
void ConvertAgain(const std::string& path, Conversion& conversion)
{
    const std::string pixelsPath = path + ".pixels";
    const bool first = !conversion.seconds;
    const std::optional<Seconds> seconds = InChild([&] { return Convert(path, pixelsPath); }, conversion.timedOut);
    if (!seconds) {
        conversion.seconds.reset();
        conversion.done = true;
    } else {
        if (first)
            conversion.pixels = ReadAll(pixelsPath);
        if (first || seconds->processor < conversion.seconds->processor)
            conversion.seconds = seconds;
        conversion.done = seconds->processor > kSingleRunSeconds;
    }
    std::filesystem::remove(pixelsPath);
}

Conversion Converted(const std::string& path)
{
    Conversion conversion;
    ConvertAgain(path, conversion);
    return conversion;
}

// The pixels every run of the kind must decode to: its frames each in one fragment, in images of
// up to kReferenceFrames frames, converted one after the other (their time reported). Nothing when
// one failed.
std::optional<Bytes> Reference(DcmFileFormat& file, const std::vector<Bytes>& frames, const Kind& kind,
                               const std::filesystem::path& folder)
{
    Bytes all;
    Seconds seconds;
    const std::string path = (folder / "reference.dcm").string();
    for (size_t first = 0; first < frames.size(); first += kReferenceFrames) {
        const size_t count = std::min(kReferenceFrames, frames.size() - first);
        if (!WriteCut(file, std::span(frames).subspan(first, count), 1, false, kind.syntax, path))
            return std::nullopt;
        Conversion conversion = Converted(path);
        std::filesystem::remove(path);
        if (!conversion.seconds) {
            Report("  one fragment a frame, converted", conversion.seconds, conversion.timedOut);
            return std::nullopt;
        }
        seconds.processor += conversion.seconds->processor;
        seconds.wall += conversion.seconds->wall;
        all.insert(all.end(), conversion.pixels.begin(), conversion.pixels.end());
    }
    const size_t images = (frames.size() + kReferenceFrames - 1) / kReferenceFrames;
    const std::string in = images == 1 ? std::string() : ", in " + std::to_string(images) + " images";
    const std::string what = "  one fragment a frame" + in + ", converted";
    Report(what.c_str(), seconds, false);
    return all;
}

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
        {"JPEG lossless SV1 1024 x 1024", EXS_JPEGProcess14SV1, 1024, 1, 3, false},
        {"JPEG-LS 1024 x 1024", EXS_JPEGLSLossless, 1024, 1, 3, false},
        {"JPEG-LS 200 frames of 64 x 64", EXS_JPEGLSLossless, 64, 200, 1, false},
        {"JPEG-LS 200 frames of 64 x 64, offset table", EXS_JPEGLSLossless, 64, 200, 1, true},
        {"RLE 1024 x 1024", EXS_RLELossless, 1024, 1, 3, false},
        {"RLE 200 frames of 64 x 64", EXS_RLELossless, 64, 200, 1, false},
        {"JPEG baseline frames of 16 x 16, one fragment each", EXS_JPEGProcess1, 16, 100000, 1, false, true},
        {"RLE frames of 16 x 16, one fragment each", EXS_RLELossless, 16, 100000, 1, false, true},
    };
    const bool haveDcmdjpeg = std::system("command -v dcmdjpeg >/dev/null 2>&1") == 0;
    // In CI dcmdjpeg runs only where the ratio weighs it: its other runs take most of the time.
    const char* ci = std::getenv("BENCH_CI");
    const bool ratioOnly = ci && *ci && std::strcmp(ci, "0") != 0;
    double scaling = 0.0, ratio = 0.0;
    bool failed = false;
    std::vector<std::string> broken; // each bound passed, said at the end
    char line[512];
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
        const auto reference = Reference(file, *frames, kind, folder);
        if (!reference) {
            failed = true;
            continue;
        }
        const size_t frameBytes = reference->size() / frames->size();
        const char* unit = kind.byFrames ? "frames" : "fragments";
        const size_t counts[2] = {10000, 100000};
        std::string paths[2];
        Conversion conversions[2];
        for (int i = 0; i < 2; ++i) {
            const auto used = std::span(*frames).first(kind.byFrames ? counts[i] : frames->size());
            const size_t perFrame = kind.byFrames ? 1 : counts[i] / kind.frames;
            paths[i] = (folder / ("image-" + std::to_string(counts[i]) + ".dcm")).string();
            if (!WriteCut(file, used, perFrame, kind.table, kind.syntax, paths[i])) {
                std::printf("  %zu %s: cannot be written\n", counts[i], unit);
                failed = true;
                paths[i].clear();
            }
        }
        // The two sizes in turn, so that a spell of load on the machine falls on both alike.
        for (int run = 0; run < kRuns; ++run)
            for (int i = 0; i < 2; ++i)
                if (!paths[i].empty() && !conversions[i].done)
                    ConvertAgain(paths[i], conversions[i]);
        std::optional<double> times[2];
        for (int i = 0; i < 2; ++i) {
            if (paths[i].empty())
                continue;
            const size_t count = counts[i];
            const std::string& path = paths[i];
            const auto used = std::span(*frames).first(kind.byFrames ? count : frames->size());
            const std::string run = "  " + std::to_string(count) + " " + unit;
            const Conversion& conversion = conversions[i];
            const Bytes& pixels = conversion.pixels;
            times[i] = Report((run + ", converted").c_str(), conversion.seconds, conversion.timedOut);
            if (conversion.seconds
                && (pixels.size() != frameBytes * used.size()
                    || !std::equal(pixels.begin(), pixels.end(), reference->begin()))) {
                std::printf("%s: decoded to other pixels than with one fragment a frame\n", run.c_str());
                failed = true;
            }
            // The ratio weighs JPEG baseline frames cut into many fragments, over which dcmdjpeg
            // slows; beside the lossless stream (twice the bytes to decode) and the images of one
            // fragment a frame its time is shown alone.
            const bool weighed = i == 1 && kind.syntax == EXS_JPEGProcess1 && !kind.byFrames;
            if (weighed && !haveDcmdjpeg)
                broken.push_back(std::string(kind.name) + ": no dcmdjpeg to measure the ratio against");
            if (DcmdjpegDecodes(kind.syntax) && haveDcmdjpeg && (weighed || !ratioOnly)) {
                bool timedOut = false;
                const std::string out = (folder / "dcmdjpeg.dcm").string();
                const auto ran = Dcmdjpeg(path, out, timedOut);
                const auto theirs = Report((run + ", dcmdjpeg").c_str(), ran, timedOut);
                if (weighed && times[1] && theirs) {
                    const double part = *times[1] / *theirs;
                    ratio = std::max(ratio, part);
                    if (part > kRatioBound) {
                        std::snprintf(line, sizeof line, "%s: %zu fragments took %.3f of dcmdjpeg's time, past the bound of %.2f",
                                      kind.name, count, part, kRatioBound);
                        broken.push_back(line);
                    }
                } else if (weighed && !theirs) {
                    broken.push_back(std::string(kind.name) + ": dcmdjpeg failed, so the ratio is not measured");
                }
                std::filesystem::remove(out);
            }
            std::filesystem::remove(path);
            std::fflush(stdout);
        }
        if (times[0] && times[1]) {
            const double grew = *times[1] / std::max(*times[0], 1e-3);
            std::printf("  ten times the %s: %.2f times the time\n", unit, grew);
            scaling = std::max(scaling, grew);
            if (grew > kScalingBound) {
                std::snprintf(line, sizeof line, "%s: 100000 %s took %.2f times as long as 10000, past the bound of %.0f",
                              kind.name, unit, grew, kScalingBound);
                broken.push_back(line);
            }
        } else {
            failed = true;
        }
    }
    std::filesystem::remove_all(folder);
    if (failed)
        std::printf("(a conversion failed or decoded to other pixels: its figures are left out)\n");
    std::printf("scaling: %.2f\n", scaling);
    std::printf("ratio: %.3f\n", ratio);
    std::fflush(stdout);
    if (failed)
        broken.push_back("a conversion failed or decoded to other pixels (see above)");
    for (const std::string& why : broken)
        std::fprintf(stderr, "bench/fragments: %s\n", why.c_str());
    return broken.empty() ? 0 : 1;
}
