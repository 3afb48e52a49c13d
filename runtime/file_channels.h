// The eight numbered file channels of a program, and the fixed on-disk forms
// of what they read and write.
//
// On disk, integers are little-endian; a Number is its IEEE double bits as two
// 32-bit words, the high word first (1.0 is 00 00 F0 3F 00 00 00 00); a line
// is its bytes and "\r\n". A channel number outside 0 to 7 is runtime error 7;
// a read or write on a closed channel, a short read or a failed write is
// runtime error 3. Both end the program.
#pragma once

#include <cstdint>

#include "runtime/basic_string.h"
#include "runtime/file_names.h"
#include "runtime/number.h"

constexpr int kChannelCount = 8;

// Channels 0 to 7, all closed before the program starts; closed at process
// exit by close_all_channels.
extern FileChannel theFileChannels[kChannelCount];

// The 8 bytes of a Number in the channels' form, and back.
void number_to_bytes(Number value, uint8_t bytes[8]);
Number bytes_to_number(const uint8_t bytes[8]);

// mode != 0 opens for reading, mode 0 for writing. 1.0 when the file opened.
Number open_channel(Number channel, const BasicString& name, Number mode);
void close_channel(Number channel);
// 1.0 when position >= size; also for a channel opened for writing, a closed
// channel and a channel number outside 0 to 7.
Number channel_at_end(Number channel);

void channel_write_byte(Number channel, Number value);
void channel_write_word(Number channel, Number value);
void channel_write_long(Number channel, Number value);
void channel_write_number(Number channel, Number value);
void channel_write_string(Number channel, const BasicString& text);
void channel_write_line(Number channel, const BasicString& text);
void channel_write_line_number(Number channel, Number value);

void channel_read_byte(Number channel, Number& out);
void channel_read_word(Number channel, Number& out);
void channel_read_long(Number channel, Number& out);
void channel_read_number(Number channel, Number& out);
// Exactly n bytes (n truncated); n <= 0 gives "" without touching the channel.
// The text ends at the first NUL byte read.
void channel_read_string(Number channel, BasicString& out, Number n);
// One line: up to the next "\n" ("\r\n" and "\n" both end it), at most 1024
// bytes; a longer line comes back 1024 bytes at a time. Reading at the end of
// the file is runtime error 3.
void channel_read_line(Number channel, BasicString& out);
// A line, then strtod of its leading number (0 when there is none).
void channel_read_line_number(Number channel, Number& out);

// Closes every open channel, 7 down to 0. Run at process exit.
void close_all_channels();
