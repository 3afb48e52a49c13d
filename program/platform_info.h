// The platform query and the device identity, which ask the renderer and the
// screen; the runtime's own platform services come with them.
#pragma once

#include "runtime/basic_string.h"
#include "runtime/platform_services.h"

// Upper-cases the query in place, then answers: "" -> "LINUX";
// "GLEXT:<name>" -> "1" or "0" (whether the renderer lists that extension);
// "ID" -> the device identity, else the disk's serial number, else "FA17ED";
// "DEVICE" -> "GP2X"; "TIME" -> local time as 2006-3-9 14:5:7; else "NO_DATA".
BasicString get_platform_info(BasicString& query);

// 1 when the 24 identity bytes (EEPROM 0xA0, address 0x0020) were read over
// the I2C controller of theSocRegs; the buffer (25 bytes or more) then holds
// them and a NUL. 0 when a wait runs out or the registers are not mapped.
int read_device_id(char* buffer);
// The same over a given system-on-chip register block.
int read_device_id_from(volatile void* soc_regs, char* buffer);
// 1 when the I2C controller of theSocRegs reports a finished transfer within
// 10,000,000 polls.
int wait_i2c_ready();
