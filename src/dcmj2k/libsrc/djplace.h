#pragma once
// Where an item of pixel data lies in its dataset, for the words of a refused decode: an icon two
// sequences deep that cannot be decoded must not read as a fault of the image itself.
#include <dcmtk/config/osconfig.h>

#include <string>

class DcmItem;

// Empty for the dataset itself, else every sequence and item number down to item, outermost
// first ("ReferencedImageSequence item 1 > IconImageSequence item 1").
std::string PixelDataPlace(DcmItem& item);

// reason, led by "pixel data of <place>: " when item is nested.
std::string WithPixelDataPlace(DcmItem& item, const std::string& reason);
