#include "DcmCheckedDecoders.h"
#include "DcmFrameCheck.h"
#include "Dicom/Model/TarnwickCondition.h"
#include "dcmj2k/libsrc/djfraglist.h"
#include "dcmj2k/libsrc/djplace.h"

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
#include <dcmtk/dcmjpls/djcodecd.h>
#include <dcmtk/dcmjpls/djcparam.h>
#include <dcmtk/dcmjpls/djlsutil.h>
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

// A pixel sequence that finds its items by number at once. The toolkit's decoders ask for each
// fragment they read by number, and the toolkit's own sequence walks its list from an end to it
// on every call: an image of many frames, each in a fragment of its own, would cost the square of
// their count (37 s for 40,000 frames).
class IndexedPixelSequence : public DcmPixelSequence {
public:
    IndexedPixelSequence() : DcmPixelSequence(DCM_PixelSequenceTag) {}

    void Append(DcmPixelItem* item)
    {
        m_items.push_back(item);
        insert(item);
    }

    // Takes the first item out (given back to its caller); null when there is none.
    DcmPixelItem* TakeFirst()
    {
        DcmPixelItem* item = nullptr;
        if (m_taken >= m_items.size() || remove(item, 0UL).bad() || !item)
            return nullptr;
        ++m_taken;
        return item;
    }

    OFCondition getItem(DcmPixelItem*& item, const unsigned long num) override
    {
        const std::uint64_t index = std::uint64_t{m_taken} + num;
        item = index < m_items.size() ? m_items[index] : nullptr;
        errorFlag = item ? EC_Normal : EC_IllegalCall;
        return errorFlag;
    }

private:
    std::vector<DcmPixelItem*> m_items;
    size_t m_taken = 0;
};

// What the toolkit's decoder is handed in place of an image's fragments: an empty offset table,
// then each frame it is to read in one fragment of its own, in order.
//
// The toolkit's decoders find fragment i by walking the sequence's list from an end, for each
// fragment they read, and its JPEG-LS decoder walks it from the start again for each frame: an
// image cut into many fragments would cost the square of their count. With one fragment a frame,
// no more fragments than frames and a sequence that finds them by number, each decoder reads
// straight through.
//
// A JPEG frame that spans fragments is also read through a source manager that hands its libjpeg
// one fragment after the other: where a skip over a marker segment that began in an earlier
// fragment ends exactly at the end of a later one, it hands back no byte and the decoder reads on
// past the end of the fragment's buffer. A frame in one piece is read straight through, byte for
// byte as the check walked it. A JPEG frame whose data end without an end-of-image marker gets one
// behind it: the decoder would wait for more data and fail without a reason.
//
// A frame that is one fragment already is lent to the copy (the item itself, given back when the
// copy goes), so its bytes are not held twice; the others are joined into a new fragment.
class DecoderFragments {
public:
    DecoderFragments(const DcmFragmentList& fragments, const std::vector<FrameSpan>& spans)
        : m_copy(std::make_unique<IndexedPixelSequence>())
    {
        Add(new DcmPixelItem(DCM_PixelItemTag));
        for (const FrameSpan& span : spans) {
            DcmPixelItem* single =
                span.first == span.last && !span.endMarker && !span.paddedEnd ? fragments.item(span.first) : nullptr;
            if (single && span.first > 0 && single->getLength() > 0)
                Lend(single);
            else
                Add(Joined(fragments, span));
        }
    }

    ~DecoderFragments()
    {
        // From the front: the list finds its first item at once.
        for (const Entry& entry : m_entries) {
            DcmPixelItem* item = m_copy->TakeFirst();
            if (!item)
                break;
            if (entry.lent)
                item->setParent(entry.parent);
            else
                delete item;
        }
    }

    DecoderFragments(const DecoderFragments&) = delete;
    DecoderFragments& operator=(const DecoderFragments&) = delete;

    DcmPixelSequence* Get() const { return m_copy.get(); }

private:
    struct Entry {
        bool lent = false;
        DcmObject* parent = nullptr; // of a lent item: the sequence it is given back to
    };

    void Add(DcmPixelItem* item)
    {
        m_entries.push_back({});
        m_copy->Append(item);
    }

    void Lend(DcmPixelItem* item)
    {
        m_entries.push_back({true, const_cast<DcmObject*>(item->getParent())});
        m_copy->Append(item);
    }

    // Fragments first to last of span joined, with FF D9 behind them if the span wants an end
    // marker; an empty fragment where they cannot be held in one.
    static DcmPixelItem* Joined(const DcmFragmentList& fragments, const FrameSpan& span)
    {
        auto* joined = new DcmPixelItem(DCM_PixelItemTag);
        const std::uint64_t markers = span.paddedEnd ? kPaddingMarkers : span.endMarker ? 1 : 0;
        std::uint64_t total = 2 * markers;
        for (unsigned long i = std::max<unsigned long>(span.first, 1); i <= span.last && i < fragments.size(); ++i)
            total += fragments.length(i);
        Uint8* out = nullptr;
        if (span.first > span.last || total == 0 || total >= 0xfffffffeull
            || joined->createUint8Array(static_cast<Uint32>(total), out).bad() || !out)
            return joined;
        for (unsigned long i = std::max<unsigned long>(span.first, 1); i <= span.last && i < fragments.size(); ++i) {
            DcmPixelItem* fragment = fragments.item(i);
            Uint8* bytes = nullptr;
            const Uint32 length = fragment->getLength();
            if (length > 0 && fragment->getUint8Array(bytes).good() && bytes) {
                std::memcpy(out, bytes, length);
                out += length;
            }
        }
        for (std::uint64_t i = 0; i < markers; ++i) {
            out[2 * i] = 0xff;
            out[2 * i + 1] = 0xd9;
        }
        return joined;
    }

    // End-of-image markers behind a JPEG-LS frame of a scan a component (FrameSpan::paddedEnd): a
    // scan's reading of coded data ends at the first of them, and a later scan's header read there
    // (24 bytes at most, from at most 24 bytes behind the frame's data) stays within them.
    static constexpr std::uint64_t kPaddingMarkers = 16;

    std::unique_ptr<IndexedPixelSequence> m_copy;
    std::vector<Entry> m_entries; // for each item of the copy, in order
};

enum class Kind { Rle, Jpeg, JpegLs };

// One of the toolkit's decoders behind the check; everything else is handed on unchanged. A decode
// it refuses, or that the toolkit's decoder fails, returns the reason naming the frame (and the
// place of the pixel data when they lie in a nested item): a toolkit's message alone ("Illegal
// call, perhaps wrong parameters") tells a user nothing. Each decoder is handed its frames one a
// fragment (DecoderFragments).
class CheckedDecoder : public DcmCodec {
public:
    CheckedDecoder(std::unique_ptr<DcmCodec> inner, E_TransferSyntax syntax, Kind kind)
        : m_inner(std::move(inner)), m_syntax(syntax), m_kind(kind)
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

        const DcmFragmentList fragments(*pixSeq);
        // Before any frame is read: the toolkit's decoders would allocate the whole image in a
        // size computed in 32 bits.
        const std::string tooLarge = DecodedSizeRefusal(*item, fragments, m_syntax);
        if (!tooLarge.empty())
            return Refuse(*item, tooLarge);
        std::vector<FrameSpan> spans;
        const std::string refused = Check(*item, fragments, FrameRequest{}, spans);
        if (!refused.empty())
            return Refuse(*item, refused);
        if (m_kind == Kind::JpegLs && spans.empty())
            return EC_JLSCannotComputeNumberOfFragments;
        std::unique_ptr<DecoderFragments> copy;
        if (!spans.empty())
            copy = std::make_unique<DecoderFragments>(fragments, spans);

        const Description description(*item);
        WarningSink sink;
        OFCondition result;
        {
            SinkScope scope(sink);
            result = m_inner->decode(fromRepParam, copy ? copy->Get() : pixSeq, uncompressedPixelData, cp, objStack,
                                     removeOldRep);
        }
        if (result.good() && (m_kind == Kind::JpegLs || sink.damage.empty()))
            return result;
        description.Restore(*item);
        const std::string what = result.bad() ? std::string(result.text()) : sink.damage;
        return Refuse(*item, Name() + " of " + FailingFrame(fromRepParam, fragments, spans, cp, *item) + ": " + what);
    }

    OFCondition decodeFrame(const DcmRepresentationParameter* fromParam, DcmPixelSequence* fromPixSeq,
                            const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo, Uint32& startFragment,
                            void* buffer, Uint32 bufSize, OFString& decompressedColorModel) const override
    {
        if (!fromPixSeq || !dataset)
            return m_inner->decodeFrame(fromParam, fromPixSeq, cp, dataset, frameNo, startFragment, buffer, bufSize,
                                        decompressedColorModel);
        const DcmFragmentList fragments(*fromPixSeq);
        FrameRequest request;
        request.allFrames = false;
        request.frame = frameNo;
        request.startFragment = startFragment;
        std::vector<FrameSpan> spans;
        const std::string refused = Check(*dataset, fragments, request, spans);
        if (!refused.empty())
            return Refuse(*dataset, refused);
        if (spans.size() != 1) {
            if (m_kind == Kind::JpegLs)
                return EC_JLSCannotComputeNumberOfFragments;
            // Not checked (the image lacks what the check needs): the toolkit refuses it itself.
            return m_inner->decodeFrame(fromParam, fromPixSeq, cp, dataset, frameNo, startFragment, buffer, bufSize,
                                        decompressedColorModel);
        }
        std::string reason;
        const OFCondition result =
            DecodeSpan(fromParam, fragments, spans.front(), cp, *dataset, frameNo, buffer, bufSize,
                       decompressedColorModel, reason);
        if (!reason.empty())
            return Refuse(*dataset, reason);
        startFragment = spans.front().last + 1;
        return result;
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
    // they would decode it, and checked before its buffer is allocated.
    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter* fromParam,
                                                DcmPixelSequence* fromPixSeq, const DcmCodecParameter* cp,
                                                DcmItem* dataset, OFString& decompressedColorModel) const override
    {
        if (m_kind != Kind::Jpeg || !fromPixSeq || !dataset)
            return m_inner->determineDecompressedColorModel(fromParam, fromPixSeq, cp, dataset, decompressedColorModel);
        const DcmFragmentList fragments(*fromPixSeq);
        FrameRequest request;
        request.allFrames = false;
        request.startFragment = 1;
        std::vector<FrameSpan> spans;
        const std::string refused = Check(*dataset, fragments, request, spans);
        if (!refused.empty())
            return Refuse(*dataset, refused);
        if (spans.size() != 1)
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
        std::string reason;
        const OFCondition result = DecodeSpan(fromParam, fragments, spans.front(), cp, *dataset, 0, buffer.get(), size,
                                              decompressedColorModel, reason);
        return reason.empty() ? result : Refuse(*dataset, reason);
    }

private:
    std::string Name() const
    {
        switch (m_kind) {
        case Kind::Rle:
            return "RLE data";
        case Kind::JpegLs:
            return "JPEG-LS stream";
        default:
            return "JPEG stream";
        }
    }

    // The check of the frames request names; spans: the frames the decoder reads, when it may.
    std::string Check(DcmItem& item, const DcmFragmentList& fragments, const FrameRequest& request,
                      std::vector<FrameSpan>& spans) const
    {
        return CheckFragments(item, fragments, m_syntax, request, &spans);
    }

    static OFCondition Refuse(DcmItem& item, std::string reason)
    {
        reason = WithPixelDataPlace(item, reason);
        TW_DEBUG("Decoder refuses " << reason);
        t_lastRefusal = reason;
        return makeOFCondition(OFM_tarnwick, kFrameRefusedCode, OF_error, reason.c_str());
    }

    // Frame frameNo, whose data span the fragments of span (checked), decoded by the toolkit's
    // frame decoder from a copy that holds the frame alone. reason: empty when the frame was decoded
    // whole; else why not, naming the frame (the condition returned is then the toolkit's own, or
    // EC_IllegalCall for damage its libjpeg reported).
    OFCondition DecodeSpan(const DcmRepresentationParameter* parameter, const DcmFragmentList& fragments,
                           const FrameSpan& span, const DcmCodecParameter* cp, DcmItem& item, Uint32 frameNo,
                           void* buffer, Uint32 bufSize, OFString& colourModel, std::string& reason) const
    {
        const DecoderFragments copy(fragments, {span});
        Uint32 start = 1;
        WarningSink sink;
        OFCondition result;
        {
            SinkScope scope(sink);
            result = m_inner->decodeFrame(parameter, copy.Get(), cp, &item, frameNo, start, buffer, bufSize, colourModel);
        }
        const std::string frame = Name() + " of frame " + std::to_string(std::uint64_t{frameNo} + 1) + ": ";
        if (result.bad()) {
            reason = frame + result.text();
            return result;
        }
        if (m_kind != Kind::JpegLs && !sink.damage.empty()) {
            reason = frame + sink.damage;
            return EC_IllegalCall;
        }
        return result;
    }

    // Which frame of a whole-image decode failed or holds the damage: each frame the whole-image
    // decoder read decoded alone once more (after a failure only).
    std::string FailingFrame(const DcmRepresentationParameter* parameter, const DcmFragmentList& fragments,
                             const std::vector<FrameSpan>& spans, const DcmCodecParameter* cp, DcmItem& item) const
    {
        const unsigned long frames = DecodedFrames(item, fragments);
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
        for (size_t frame = 0; frame < spans.size(); ++frame) {
            OFString colour;
            std::string reason;
            (void)DecodeSpan(parameter, fragments, spans[frame], cp, item, static_cast<Uint32>(frame), buffer.get(),
                             static_cast<Uint32>(size), colour, reason);
            if (!reason.empty())
                return "frame " + std::to_string(frame + 1);
        }
        return unknown;
    }

    std::unique_ptr<DcmCodec> m_inner;
    E_TransferSyntax m_syntax; // the toolkit's decoders of one kind take the same checks
    Kind m_kind; // JPEG: held to what the toolkit's libjpeg says while it decodes
};

struct Registered {
    std::unique_ptr<DcmCodecParameter> parameter;
    std::vector<std::unique_ptr<CheckedDecoder>> decoders;
};

Registered g_rle;
Registered g_jpeg;
Registered g_jpegLs;

void Register(Registered& set, std::unique_ptr<DcmCodecParameter> parameter, E_TransferSyntax syntax, Kind kind,
              std::vector<std::unique_ptr<DcmCodec>> decoders)
{
    set.parameter = std::move(parameter);
    for (auto& decoder : decoders) {
        set.decoders.push_back(std::make_unique<CheckedDecoder>(std::move(decoder), syntax, kind));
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
             EXS_RLELossless, Kind::Rle, std::move(rle));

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
             EXS_JPEGProcess1, Kind::Jpeg, std::move(jpeg));

    // JPEG-LS is only handed its frames one a fragment. The settings hold no JPEG-LS offset-table
    // switch; its value is off.
    std::vector<std::unique_ptr<DcmCodec>> jpegLs;
    jpegLs.push_back(std::make_unique<DJLSLosslessDecoder>());
    jpegLs.push_back(std::make_unique<DJLSNearLosslessDecoder>());
    Register(g_jpegLs, std::make_unique<DJLSCodecParameter>(p.jlsUidCreation, p.jlsPlanarConfiguration, OFFalse, OFFalse),
             EXS_JPEGLSLossless, Kind::JpegLs, std::move(jpegLs));
}

std::string TakeDecoderRefusal()
{
    return std::exchange(t_lastRefusal, std::string());
}

void CleanupCheckedDecoders()
{
    Cleanup(g_rle);
    Cleanup(g_jpeg);
    Cleanup(g_jpegLs);
}
