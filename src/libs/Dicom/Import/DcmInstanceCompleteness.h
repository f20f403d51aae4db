#pragma once
// Whether an instance's file, as the toolkit loaded it, is whole. The program runs the toolkit
// with its lenient parsing switches, under which a file cut short still loads: a value running
// past the end of the file stays unread until it is sent, a pixel data element keeps the length
// its header claims, and a sequence or the pixel data's fragments simply end where the file
// ends. Such an instance must fail with its reason and never go out.
#include <dcmtk/config/osconfig.h>

#include <string>

class DcmFileFormat;

// Empty when the file loaded from path into file is whole; else why it is not. Reads every value
// left in the file into memory (the send would read them anyway) and the file's last bytes.
std::string FindIncompleteness(DcmFileFormat& file, const char* path);
