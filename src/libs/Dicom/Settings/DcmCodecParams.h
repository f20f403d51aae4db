#pragma once
// The fixed settings of the transfer-syntax converter's codecs. The configuration file does
// not hold them; a copy of the configuration carries them.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djutils.h>
#include <dcmtk/dcmjpls/djcparam.h>
#include <dcmtk/dcmjpls/djlsutil.h>

struct DcmCodecParams {
    // JPEG
    E_CompressionColorSpaceConversion jpegCompressionCSConversion = ECC_lossyYCbCr;
    E_DecompressionColorSpaceConversion jpegDecompressionCSConversion = EDC_photometricInterpretation;
    E_PlanarConfiguration jpegPlanarConfiguration = EPC_default;
    E_UIDCreation jpegUidCreation = EUC_default;
    bool jpegOptimizeHuffman = true;
    int jpegSmoothingFactor = 0;
    int jpegForcedBitDepth = 0;
    Uint32 jpegFragmentSize = 0;
    bool jpegCreateOffsetTable = true;
    E_SubSampling jpegSampleFactors = ESS_444;
    bool jpegWriteYBR422 = false;
    bool jpegConvertToSC = false;
    Uint32 jpegWindowType = 0;
    Uint32 jpegWindowParameter = 0;
    double jpegVoiCenter = 0.0;
    double jpegVoiWidth = 0.0;
    Uint32 jpegRoiLeft = 0;
    Uint32 jpegRoiTop = 0;
    Uint32 jpegRoiWidth = 0;
    Uint32 jpegRoiHeight = 0;
    bool jpegUsePixelValues = true;
    bool jpegUseModalityRescale = false;
    bool jpegAcceptWrongPaletteTags = false;
    bool jpegAcrNemaCompatibility = false;
    bool jpegRealLossless = true;
    int jpegLosslessPrediction = 6;
    int jpegLosslessPointTransform = 0;
    int jpegQuality = 90;
    // RLE
    bool rleCreateSopInstanceUid = false;
    bool rleReverseDecompressionByteOrder = false;
    Uint32 rleFragmentSize = 0;
    bool rleCreateOffsetTable = true;
    bool rleConvertToSC = false;
    // JPEG 2000
    E_UIDCreation j2kUidCreation = EUC_default;
    bool j2kCreateOffsetTable = true;
    Uint32 j2kFragmentSize = 0;
    bool j2kConvertToSC = false;
    bool j2kIgnoreOffsetTable = false;
    int j2kRatio = 1; // 1 is lossless
    // JPEG-LS
    Uint16 jlsNearLossless = 2;
    // When off the encoder gets 0 for T1 to T3: the codec's own defaults.
    bool jlsThresholdsEnabled = false;
    Uint16 jlsT1 = 3;
    Uint16 jlsT2 = 7;
    Uint16 jlsT3 = 21;
    Uint16 jlsReset = 64;
    // Raw: the toolkit's cooked encoder aborts the process on signed pixels with Bits Stored
    // below Bits Allocated and writes multi-frame streams its own decoder refuses.
    bool jlsPreferCookedEncoding = false;
    Uint32 jlsFragmentSize = 0;
    JLS_UIDCreation jlsUidCreation = EJLSUC_default;
    bool jlsConvertToSC = false;
    bool jlsCreateOffsetTable = true;
    JLS_PlanarConfiguration jlsPlanarConfiguration = EJLSPC_restore;
    DJLSCodecParameter::interleaveMode jlsInterleaveMode = DJLSCodecParameter::interleaveLine;
};
