// "stat.dat": the overall wins and losses and the best time, kept across
// runs as 28 bytes: fourteen shifted digits, then a check copy shifted again.
#pragma once

#include "runtime/basic_string.h"
#include "runtime/number.h"

// Writes "stat.dat" through a new file "stat.dat.new" beside it, renamed
// over it once it is complete, so a failed write leaves the old file; the new
// file keeps the old one's mode. A "stat.dat" that the program could not open
// for writing is left as it is and nothing is saved. A "stat.dat.new" that is
// no regular file (a link, FIFO or folder) is never written: the save fails.
void SaveStatistics();
// Reads and checks "stat.dat"; a missing, short or damaged file leaves the
// four numbers unchanged, and so does a name that is no regular file (a FIFO,
// device or folder), which is never opened.
void LoadStatistics();

// The 28 bytes of the file for the current numbers.
BasicString StatisticsBytes();
// Checks 28 bytes of a file and, when they pass, sets overall_wins,
// overall_losses, best_minutes and best_seconds from them; returns 1 then,
// else 0 with nothing changed.
Number ReadStatisticsBytes(const BasicString& bytes);
