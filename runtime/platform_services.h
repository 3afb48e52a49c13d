// The runtime's platform-dependent services: the platform query, the device
// identity read over the console's I2C bus, and the table of shared
// libraries through which a program could bind functions by name.
#pragma once

#include <cstdint>

#include "runtime/basic_string.h"
#include "runtime/grow_array.h"

// Upper-cases the query in place, then answers: "" -> "LINUX";
// "GLEXT:<name>" -> "1" or "0" (whether the renderer lists that extension);
// "ID" -> the device identity, else the disk's serial number, else "FA17ED";
// "DEVICE" -> "GP2X"; "TIME" -> local time as 2006-3-9 14:5:7; else "NO_DATA".
BasicString get_platform_info(BasicString& query);

// The local time in the form of the "TIME" query (no leading zeros).
BasicString format_platform_time(int year, int month, int day, int hour, int minute, int second);

// 1 when the 24 identity bytes (EEPROM 0xA0, address 0x0020) were read over
// the I2C controller of theSocRegs; the buffer (25 bytes or more) then holds
// them and a NUL. 0 when a wait runs out or the registers are not mapped.
int read_device_id(char* buffer);
// The same over a given system-on-chip register block.
int read_device_id_from(volatile void* soc_regs, char* buffer);
// 1 when the I2C controller of theSocRegs reports a finished transfer within
// 10,000,000 polls.
int wait_i2c_ready();

// The shared libraries a program has bound: entry i of both arrays belongs
// together. Nothing in the engine adds one, so the table stays empty.
struct LibraryTable {
  GrowArray<BasicString> names;  // lower case
  GrowArray<void*> handles;      // the system's handles, or null
};

// Empty before the program starts; free_library_table runs at process exit.
extern LibraryTable theLibraryTable;

// Lower-cases the library name in place; `out` becomes the function's
// address from the first table entry of that name, or null (then, with the
// debug report on, "Failed to load: " and the name are printed).
void bind_library_function(BasicString& library, const BasicString& function, void** out);
// Closes every handle and empties both arrays.
void free_library_table();
