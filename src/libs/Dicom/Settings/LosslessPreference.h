#pragma once
// The stations may not prefer a lossy transfer syntax: images of a medium must reach the archive
// as they were.
#include "DcmStationList.h"

#include <vector>

// Changes each station whose preferred syntax is lossy to its lossless kin (JPEG baseline to
// JPEG lossless, JPEG 2000 to JPEG 2000 lossless). Returns the indexes of the changed stations.
std::vector<size_t> ReplaceLossyPreferredSyntaxes(DcmStationList& stations);
