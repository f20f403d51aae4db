#pragma once
// Condition module of the program's own condition codes, apart from every module of the toolkit,
// so a condition of ours is never mistaken for one of the toolkit's (or the other way round).
// Codes in use: 0 and 5 to 7 burn-in, 2 to 4 converter, 0x301 to 0x305 disclaimer image, 0x401
// toolkit exception during a transfer, 0x501 to 0x505 instance changes, 0x211, 0x901 and 0x910
// network.
const unsigned short OFM_tarnwick = 1025;
