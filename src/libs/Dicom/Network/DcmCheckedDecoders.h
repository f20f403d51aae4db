#pragma once
// The toolkit's RLE, JPEG and JPEG-LS decoders, registered with its codec list behind a check of exactly
// the fragments and the item each decode is handed (CheckFragments). Every decode of such pixel
// data passes the codec list, whatever asked for it (a conversion of a whole dataset, a frame
// of the preview, an icon or any other nested item), so a damaged frame anywhere in a dataset
// fails that decode with the reason, and a decode added later cannot pass by the check.
//
// The JPEG decoders are also held to what the toolkit's libjpeg says while it decodes: a frame
// it reports as damaged (coded data cut short, a bad Huffman code, a restart marker lost), which
// it would hand on with the missing part flat grey, is refused with that report.
//
// Each decoder, the toolkit's JPEG-LS decoders too, is handed the frames it reads one a fragment:
// the toolkit's decoders look fragments up by number in a list they walk from an end each time,
// which costs the square of their count on an image cut into many fragments.
//
// Registered and removed by the converters' shared registration (DcmConverter), under its lock.
// The toolkit's own registrations of these decoders must not be used beside it.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofcond.h>

#include <string>

struct DcmCodecParams;

// The code of the condition a refused decode returns (module OFM_tarnwick); its text is the
// reason, with the place of the pixel data when they lie in a nested item.
constexpr unsigned short kFrameRefusedCode = 0x601;

void RegisterCheckedDecoders(const DcmCodecParams& params);
void CleanupCheckedDecoders();

// The reason of the last decode that the checked decoders refused on the calling thread, taken:
// empty when none was refused since the last call. For a caller whose decode passes a layer that
// keeps only its own status (the toolkit's image class).
std::string TakeDecoderRefusal();
