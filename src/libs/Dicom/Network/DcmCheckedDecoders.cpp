#include "DcmCheckedDecoders.h"
#include "DcmFrameCheck.h"
#include "Dicom/Model/TarnwickCondition.h"

#include "Dicom/Settings/DcmCodecParams.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrleccd.h>
#include <dcmtk/dcmdata/dcrlecp.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcstack.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djdecbas.h>
#include <dcmtk/dcmjpeg/djdecext.h>
#include <dcmtk/dcmjpeg/djdeclol.h>
#include <dcmtk/dcmjpeg/djdecpro.h>
#include <dcmtk/dcmjpeg/djdecsps.h>
#include <dcmtk/dcmjpeg/djdecsv1.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/logger.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// Where item lies in its dataset: empty for the dataset itself, else every sequence and item
// number down to it, outermost first ("ReferencedImageSequence item 1 > IconImageSequence item 1").
std::string Place(DcmItem& item)
{
    std::string place;
    const DcmObject* child = &item;
    while (child && child->ident() == EVR_item) {
        const DcmObject* parent = child->getParent();
        if (!parent || parent->ident() != EVR_SQ)
            break;
        auto* sequence = const_cast<DcmSequenceOfItems*>(static_cast<const DcmSequenceOfItems*>(parent));
        unsigned long number = 0;
        for (unsigned long i = 0; i < sequence->card(); ++i)
            if (sequence->getItem(i) == child) {
                number = i + 1;
                break;
            }
        const std::string step = DcmTag(sequence->getTag()).getTagName() + std::string(" item ") + std::to_string(number);
        place = place.empty() ? step : step + " > " + place;
        child = sequence->getParent(); // the item or dataset that holds the sequence
    }
    return place;
}

namespace log4 = dcmtk::log4cplus;

// What the toolkit's JPEG decoders say of a stream they decode anyway. Their libjpeg works
// around coded data cut short or a code that no table holds by filling the rest with zeros (a
// flat grey part of the picture), says so only in a warning, and the decode succeeds. The
// toolkit formats that warning and logs it on its logger "dcmtk.dcmjpeg", on the decoding
// thread itself, and only while that logger is enabled for WARN. An appender on that logger
// hands each warning to the decode running on the same thread, if any, and everything on to
// the loggers above as the logger's own level would have let it pass before.

// The warnings of the toolkit's libjpeg (the same texts in its 8-, 12- and 16-bit libraries, the
// lossless processes included) that say picture data were lost or made up. The others say that
// bytes between segments were skipped (extraneous bytes before a marker) or that the stream's
// form is unusual (SOS parameters, JFIF revision, Adobe transform), on pictures decoded whole.
const char* const kDamageWarnings[] = {
    "Corrupt JPEG data: premature end of data segment", // coded data ended: the rest made of zeros
    "Corrupt JPEG data: bad Huffman code",               // a code of no table: a zero taken instead
    "Corrupt JPEG data: bad arithmetic code",
    "Corrupt JPEG data: found marker 0x", // ... instead of RSTn: a restart interval lost
    "Premature end of JPEG file",
    "Inconsistent progression sequence for component", // a progressive scan missing before this one
    "Must downscale data from",                        // lossless samples above 16 bits: bits dropped
};

bool IsDamageWarning(const char* message)
{
    return std::any_of(std::begin(kDamageWarnings), std::end(kDamageWarnings), [&](const char* damage) {
        return std::strncmp(message, damage, std::strlen(damage)) == 0;
    });
}

// The first damage warning of the JPEG decode that the calling thread runs.
struct WarningSink {
    std::string damage;
};

thread_local WarningSink* t_sink = nullptr;

// Makes sink the calling thread's while it exists.
class SinkScope {
public:
    explicit SinkScope(WarningSink& sink) : m_previous(t_sink) { t_sink = &sink; }
    ~SinkScope() { t_sink = m_previous; }
    SinkScope(const SinkScope&) = delete;
    SinkScope& operator=(const SinkScope&) = delete;

private:
    WarningSink* m_previous;
};

class WarningAppender : public log4::Appender {
public:
    // parent: the logger above "dcmtk.dcmjpeg"; ownLevel: the level "dcmtk.dcmjpeg" had itself.
    WarningAppender(log4::Logger parent, log4::LogLevel ownLevel) : m_parent(std::move(parent)), m_ownLevel(ownLevel) {}
    ~WarningAppender() override { destructorImpl(); }
    void close() override { closed = true; }

protected:
    void append(const log4::spi::InternalLoggingEvent& event) override
    {
        const log4::LogLevel level = event.getLogLevel();
        if (t_sink && t_sink->damage.empty() && level == log4::WARN_LOG_LEVEL
            && IsDamageWarning(event.getMessage().c_str()))
            t_sink->damage = event.getMessage().c_str();
        const bool passed = m_ownLevel != log4::NOT_SET_LOG_LEVEL ? level >= m_ownLevel : m_parent.isEnabledFor(level);
        if (passed)
            m_parent.callAppenders(event);
    }

private:
    log4::Logger m_parent;
    log4::LogLevel m_ownLevel;
};

// Once a process, before the first JPEG decoder is registered: the toolkit's JPEG logger formats
// its warnings whatever the program's log level, ends with the appender, which passes on to
// the loggers above what they took before.
void CaptureJpegWarnings()
{
    static const bool installed = [] {
        log4::Logger logger = log4::Logger::getInstance("dcmtk.dcmjpeg");
        const log4::LogLevel own = logger.getLogLevel();
        const log4::LogLevel level = std::min<log4::LogLevel>(log4::WARN_LOG_LEVEL, logger.getChainedLogLevel());
        log4::SharedAppenderPtr appender(new WarningAppender(logger.getParent(), own));
        appender->setName("tarnwick-jpeg-warnings");
        logger.addAppender(appender);
        logger.setAdditivity(false);
        logger.setLogLevel(level);
        return true;
    }();
    (void)installed;
}

// The attributes the toolkit's JPEG decoder rewrites for the pixels it made (those of the image
// pixel module, and in a dataset its identity and the lossy flag): put back when those pixels
// are refused, so the item describes the compressed pixels it still holds.
const DcmTagKey kRewritten[] = {
    DCM_PhotometricInterpretation, DCM_SamplesPerPixel,       DCM_BitsAllocated,
    DCM_BitsStored,                DCM_HighBit,               DCM_PlanarConfiguration,
    DCM_NumberOfFrames,            DCM_LossyImageCompression, DCM_SOPInstanceUID,
    DCM_SourceImageSequence,
};

class Description {
public:
    explicit Description(DcmItem& item)
    {
        for (const DcmTagKey& tag : kRewritten) {
            DcmElement* element = nullptr;
            if (item.findAndGetElement(tag, element, OFFalse).good() && element)
                m_saved.emplace_back(tag, std::unique_ptr<DcmObject>(element->clone()));
            else
                m_saved.emplace_back(tag, nullptr);
        }
    }

    void Restore(DcmItem& item) const
    {
        for (const auto& [tag, saved] : m_saved) {
            if (saved)
                item.insert(static_cast<DcmElement*>(saved->clone()), OFTrue);
            else
                item.findAndDeleteElement(tag, OFFalse, OFFalse);
        }
    }

private:
    std::vector<std::pair<DcmTagKey, std::unique_ptr<DcmObject>>> m_saved;
};

// The reason of the last decode the checked decoders refused on this thread.
thread_local std::string t_lastRefusal;

// Whether the decoder must be handed a copy of the fragments (Rearranged) rather than them.
bool MustRearrange(const std::vector<FrameSpan>& spans)
{
    return std::any_of(spans.begin(), spans.end(),
                       [](const FrameSpan& span) { return span.first != span.last || span.endMarker; });
}

// A copy of fragments for the toolkit's JPEG decoder, with the stream of each frame of spans (in
// order, one after the other) whole in one fragment, and an end-of-image marker behind it where
// its data end without one. The toolkit's decoder would wait for more data behind such a frame
// and fail without a reason. And it reads a frame that spans fragments through a source manager
// that hands it one fragment after the other: where its skip over a marker segment that began in
// an earlier fragment ends exactly at the end of a later one, that source manager hands back no
// byte and the decoder reads on past the end of the fragment's buffer. A frame in one piece is
// read straight through, byte for byte as the check walked it.
// The frames go where the decoder will look for them: from fragment `at` on (1 for the
// whole-image decoder, the frame's first fragment for a frame decoder, which is told so). With
// rest, the fragments behind the last span follow as they are. Empty fragments keep the count the
// same, so the decoder decodes as many frames as it would: should it read on past the frames
// checked, it meets an empty fragment and fails.
std::unique_ptr<DcmPixelSequence> Rearranged(DcmPixelSequence& fragments, const std::vector<FrameSpan>& spans,
                                             unsigned long at, bool rest)
{
    auto copy = std::make_unique<DcmPixelSequence>(DCM_PixelSequenceTag);
    // A fragment holding fragments first to last joined, with FF D9 behind them if marker; an
    // empty one when first > last.
    const auto add = [&](unsigned long first, unsigned long last, bool marker) {
        std::vector<std::pair<const Uint8*, Uint32>> parts;
        std::uint64_t total = marker ? 2 : 0;
        for (unsigned long i = first; i <= last; ++i) {
            DcmPixelItem* item = nullptr;
            Uint8* bytes = nullptr;
            if (fragments.getItem(item, i).good() && item && item->getLength() > 0
                && item->getUint8Array(bytes).good() && bytes) {
                parts.emplace_back(bytes, item->getLength());
                total += item->getLength();
            }
        }
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        Uint8* joined = nullptr;
        if (first <= last && total > 0 && total < 0xfffffffeull
            && item->createUint8Array(static_cast<Uint32>(total), joined).good() && joined) {
            for (const auto& [bytes, length] : parts) {
                std::memcpy(joined, bytes, length);
                joined += length;
            }
            if (marker) {
                joined[0] = 0xff;
                joined[1] = 0xd9;
            }
        }
        copy->insert(item);
    };
    add(0, 0, false); // the offset table
    while (copy->card() < at)
        add(1, 0, false);
    for (const FrameSpan& span : spans)
        add(span.first, span.last, span.endMarker);
    if (rest && !spans.empty())
        for (unsigned long i = spans.back().last + 1; i < fragments.card(); ++i)
            add(i, i, false);
    while (copy->card() < fragments.card())
        add(1, 0, false);
    return copy;
}

// One of the toolkit's decoders behind the check; everything else is handed on unchanged. A decode
// it refuses, or that the toolkit's decoder fails, returns the reason naming the frame (and the
// place of the pixel data when they lie in a nested item): a toolkit's message alone ("Illegal
// call, perhaps wrong parameters") tells a user nothing.
class CheckedDecoder : public DcmCodec {
public:
    CheckedDecoder(std::unique_ptr<DcmCodec> inner, E_TransferSyntax syntax)
        : m_inner(std::move(inner)), m_syntax(syntax), m_jpeg(syntax != EXS_RLELossless)
    {
    }

    OFCondition decode(const DcmRepresentationParameter* fromRepParam, DcmPixelSequence* pixSeq,
                       DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter* cp, const DcmStack& objStack,
                       OFBool& removeOldRep) const override
    {
        // The stack holds the pixel data on top and the item that describes them below it.
        DcmStack stack(objStack);
        (void)stack.pop();
        DcmObject* holder = stack.pop();
        DcmItem* item = holder && (holder->ident() == EVR_dataset || holder->ident() == EVR_item)
                          ? static_cast<DcmItem*>(holder)
                          : nullptr;
        if (!pixSeq || !item)
            return m_inner->decode(fromRepParam, pixSeq, uncompressedPixelData, cp, objStack, removeOldRep);

        std::vector<FrameSpan> spans;
        const std::string refused = CheckFragments(*item, *pixSeq, m_syntax, FrameRequest{}, &spans);
        if (!refused.empty())
            return Refuse(*item, refused);
        std::unique_ptr<DcmPixelSequence> marked;
        if (MustRearrange(spans))
            marked = Rearranged(*pixSeq, spans, 1, true);

        const Description description(*item);
        WarningSink sink;
        OFCondition result;
        {
            SinkScope scope(sink);
            result = m_inner->decode(fromRepParam, marked ? marked.get() : pixSeq, uncompressedPixelData, cp, objStack,
                                     removeOldRep);
        }
        if (result.good() && sink.damage.empty())
            return result;
        description.Restore(*item);
        const std::string what = result.bad() ? std::string(result.text()) : sink.damage;
        return Refuse(*item, Kind() + " of " + FailingFrame(fromRepParam, *pixSeq, cp, *item) + ": " + what);
    }

    OFCondition decodeFrame(const DcmRepresentationParameter* fromParam, DcmPixelSequence* fromPixSeq,
                            const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo, Uint32& startFragment,
                            void* buffer, Uint32 bufSize, OFString& decompressedColorModel) const override
    {
        if (!fromPixSeq || !dataset)
            return m_inner->decodeFrame(fromParam, fromPixSeq, cp, dataset, frameNo, startFragment, buffer, bufSize,
                                        decompressedColorModel);
        std::string reason;
        const OFCondition result = DecodeFrame(fromParam, *fromPixSeq, cp, *dataset, frameNo, startFragment, buffer,
                                               bufSize, decompressedColorModel, reason);
        return reason.empty() ? result : Refuse(*dataset, reason);
    }

    OFCondition encode(const Uint16* pixelData, const Uint32 length, const DcmRepresentationParameter* toRepParam,
                       DcmPixelSequence*& pixSeq, const DcmCodecParameter* cp, DcmStack& objStack,
                       OFBool& removeOldRep) const override
    {
        return m_inner->encode(pixelData, length, toRepParam, pixSeq, cp, objStack, removeOldRep);
    }

    OFCondition encode(const E_TransferSyntax fromRepType, const DcmRepresentationParameter* fromRepParam,
                       DcmPixelSequence* fromPixSeq, const DcmRepresentationParameter* toRepParam,
                       DcmPixelSequence*& toPixSeq, const DcmCodecParameter* cp, DcmStack& objStack,
                       OFBool& removeOldRep) const override
    {
        return m_inner->encode(fromRepType, fromRepParam, fromPixSeq, toRepParam, toPixSeq, cp, objStack, removeOldRep);
    }

    OFBool canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const override
    {
        return m_inner->canChangeCoding(oldRepType, newRepType);
    }

    // The toolkit's JPEG decoders learn the colour model of the decoded pixels by decoding frame 1
    // with their own frame decoder, which would pass by the check (and fail without a reason on a
    // stream that lacks its end-of-image marker): frame 1 is decoded behind the check instead, as
    // they would decode it.
    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter* fromParam,
                                                DcmPixelSequence* fromPixSeq, const DcmCodecParameter* cp,
                                                DcmItem* dataset, OFString& decompressedColorModel) const override
    {
        if (!m_jpeg || !fromPixSeq || !dataset)
            return m_inner->determineDecompressedColorModel(fromParam, fromPixSeq, cp, dataset, decompressedColorModel);
        Uint32 size = 0;
        if (fromPixSeq->getUncompressedFrameSize(dataset, size).bad() || size == 0)
            return EC_CorruptedData;
        if (size % 2 != 0) { // the frame decoder writes words
            if (size == 0xffffffffu)
                return EC_MemoryExhausted;
            ++size;
        }
        std::unique_ptr<Uint8[]> buffer(new (std::nothrow) Uint8[size]);
        if (!buffer)
            return EC_MemoryExhausted;
        Uint32 start = 1;
        return decodeFrame(fromParam, fromPixSeq, cp, dataset, 0, start, buffer.get(), size, decompressedColorModel);
    }

private:
    std::string Kind() const { return m_jpeg ? "JPEG stream" : "RLE data"; }

    static OFCondition Refuse(DcmItem& item, std::string reason)
    {
        const std::string place = Place(item);
        if (!place.empty())
            reason = "pixel data of " + place + ": " + reason;
        TW_DEBUG("Decoder refuses " << reason);
        t_lastRefusal = reason;
        return makeOFCondition(OFM_tarnwick, kFrameRefusedCode, OF_error, reason.c_str());
    }

    // Frame frameNo decoded by the toolkit's frame decoder behind the check, shown an end-of-image
    // marker where the frame's data end without one. reason: empty when the frame was decoded
    // whole; else why not, naming the frame (the condition returned is then the toolkit's own, or
    // EC_IllegalCall for a refusal of the check or of damage).
    OFCondition DecodeFrame(const DcmRepresentationParameter* parameter, DcmPixelSequence& fragments,
                            const DcmCodecParameter* cp, DcmItem& item, Uint32 frameNo, Uint32& startFragment,
                            void* buffer, Uint32 bufSize, OFString& colourModel, std::string& reason) const
    {
        FrameRequest request;
        request.allFrames = false;
        request.frame = frameNo;
        request.startFragment = startFragment;
        std::vector<FrameSpan> spans;
        reason = CheckFragments(item, fragments, m_syntax, request, &spans);
        if (!reason.empty())
            return EC_IllegalCall;
        Uint32 start = startFragment;
        std::unique_ptr<DcmPixelSequence> marked;
        if (MustRearrange(spans)) {
            // The frame decoder is told where the frame lies whole; it answers where the next
            // frame starts in the fragments as they are.
            start = spans.front().first;
            marked = Rearranged(fragments, spans, start, false);
        }
        WarningSink sink;
        OFCondition result;
        {
            SinkScope scope(sink);
            result = m_inner->decodeFrame(parameter, marked ? marked.get() : &fragments, cp, &item, frameNo, start,
                                          buffer, bufSize, colourModel);
        }
        const std::string frame = Kind() + " of frame " + std::to_string(std::uint64_t{frameNo} + 1) + ": ";
        if (result.bad()) {
            reason = frame + result.text();
            return result;
        }
        if (!sink.damage.empty()) {
            reason = frame + sink.damage;
            return EC_IllegalCall;
        }
        startFragment = marked ? spans.front().last + 1 : start;
        return result;
    }

    // Which frame of a whole-image decode failed or holds the damage: each frame the whole-image
    // decoder reads decoded alone once more (after a failure only), from the fragment it starts
    // in there.
    std::string FailingFrame(const DcmRepresentationParameter* parameter, DcmPixelSequence& fragments,
                             const DcmCodecParameter* cp, DcmItem& item) const
    {
        Sint32 declared = 1;
        if (item.findAndGetSint32(DCM_NumberOfFrames, declared).bad() || declared < 1)
            declared = 1;
        // The toolkit's whole-image decoder reads no more frames than there are fragments.
        const unsigned long fragmentCount = fragments.card() > 1 ? fragments.card() - 1 : 1;
        const unsigned long frames = std::min<unsigned long>(static_cast<unsigned long>(declared), fragmentCount);
        if (frames == 1)
            return "frame 1";
        const std::string unknown = "one of its " + std::to_string(frames) + " frames";
        Uint16 rows = 0, columns = 0, samples = 0;
        if (item.findAndGetUint16(DCM_Rows, rows).bad() || item.findAndGetUint16(DCM_Columns, columns).bad()
            || item.findAndGetUint16(DCM_SamplesPerPixel, samples).bad())
            return unknown;
        const std::uint64_t size = std::uint64_t{rows} * columns * samples * 2; // samples of up to 16 bits
        if (size == 0 || size > 0xfffffffeull)
            return unknown;
        std::unique_ptr<Uint8[]> buffer(new (std::nothrow) Uint8[size]);
        if (!buffer)
            return unknown;
        // Where the whole-image JPEG decoder starts each frame: behind the last fragment of the
        // frame before, as a frame may span several. An RLE frame is looked for where the toolkit's
        // frame decoder finds it.
        std::vector<FrameSpan> spans;
        if (m_jpeg)
            (void)CheckFragments(item, fragments, m_syntax, FrameRequest{}, &spans);
        for (unsigned long frame = 0; frame < frames; ++frame) {
            Uint32 start = 0;
            if (m_jpeg) {
                if (frame >= spans.size())
                    break;
                start = spans[frame].first;
            }
            OFString colour;
            std::string reason;
            (void)DecodeFrame(parameter, fragments, cp, item, static_cast<Uint32>(frame), start, buffer.get(),
                              static_cast<Uint32>(size), colour, reason);
            if (!reason.empty())
                return "frame " + std::to_string(frame + 1);
        }
        return unknown;
    }

    std::unique_ptr<DcmCodec> m_inner;
    E_TransferSyntax m_syntax; // the toolkit's decoders of one kind take the same checks
    bool m_jpeg; // held to what the toolkit's libjpeg says while it decodes
};

struct Registered {
    std::unique_ptr<DcmCodecParameter> parameter;
    std::vector<std::unique_ptr<CheckedDecoder>> decoders;
};

Registered g_rle;
Registered g_jpeg;

void Register(Registered& set, std::unique_ptr<DcmCodecParameter> parameter, E_TransferSyntax syntax,
              std::vector<std::unique_ptr<DcmCodec>> decoders)
{
    set.parameter = std::move(parameter);
    for (auto& decoder : decoders) {
        set.decoders.push_back(std::make_unique<CheckedDecoder>(std::move(decoder), syntax));
        DcmCodecList::registerCodec(set.decoders.back().get(), nullptr, set.parameter.get());
    }
}

void Cleanup(Registered& set)
{
    for (const auto& decoder : set.decoders)
        DcmCodecList::deregisterCodec(decoder.get());
    set.decoders.clear();
    set.parameter.reset();
}

} // namespace

void RegisterCheckedDecoders(const DcmCodecParams& p)
{
    if (!g_rle.decoders.empty())
        return;
    std::vector<std::unique_ptr<DcmCodec>> rle;
    rle.push_back(std::make_unique<DcmRLECodecDecoder>());
    Register(g_rle,
             std::make_unique<DcmRLECodecParameter>(p.rleCreateSopInstanceUid, 0, OFTrue, OFFalse,
                                                    p.rleReverseDecompressionByteOrder),
             EXS_RLELossless, std::move(rle));

    // The toolkit's decoder registration with its workarounds for broken encoders off.
    CaptureJpegWarnings();
    std::vector<std::unique_ptr<DcmCodec>> jpeg;
    jpeg.push_back(std::make_unique<DJDecoderBaseline>());
    jpeg.push_back(std::make_unique<DJDecoderExtended>());
    jpeg.push_back(std::make_unique<DJDecoderSpectralSelection>());
    jpeg.push_back(std::make_unique<DJDecoderProgressive>());
    jpeg.push_back(std::make_unique<DJDecoderP14SV1>());
    jpeg.push_back(std::make_unique<DJDecoderLossless>());
    Register(g_jpeg,
             std::make_unique<DJCodecParameter>(ECC_lossyYCbCr, p.jpegDecompressionCSConversion, p.jpegUidCreation,
                                                p.jpegPlanarConfiguration, OFFalse, OFFalse, OFFalse),
             EXS_JPEGProcess1, std::move(jpeg));
}

std::string TakeDecoderRefusal()
{
    return std::exchange(t_lastRefusal, std::string());
}

void CleanupCheckedDecoders()
{
    Cleanup(g_rle);
    Cleanup(g_jpeg);
}
