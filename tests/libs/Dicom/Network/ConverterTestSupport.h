#pragma once
// Pixel access and file round trips shared by the converter and storage client tests.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <memory>
#include <string>
#include <vector>

namespace convtest {

// A pydicom test file, read completely into memory; null when it cannot be read.
std::unique_ptr<DcmFileFormat> LoadPydicom(const std::string& name);

// The native pixel values of a dataset, sample after sample in colour-by-pixel order
// whatever its Planar Configuration, exactly frames x rows x columns x samples x bytes long.
std::vector<Uint8> InterleavedPixels(DcmDataset* dataset);

// Rewrites the native pixel data of a colour dataset in the given planar configuration.
bool SetPlanarConfiguration(DcmDataset* dataset, Uint16 planar);

// Writes the dataset in xfer and reads it back, so only what was written is left.
std::unique_ptr<DcmFileFormat> SaveAndLoad(DcmDataset* dataset, const std::string& path, E_TransferSyntax xfer);

} // namespace convtest
