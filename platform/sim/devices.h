// The device files of the simulated console and their descriptors:
// "/dev/mem" (upper memory and the two register blocks), "/dev/GPIO",
// "/dev/mmuhack" (present by default) and "/dev/hda" (absent by default).
// Descriptors are numbers of the simulation's own, from 1000 up; they stay
// open across sim::reset().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::devs {

void set_mmuhack_present(bool present);
// When set, a recorded "insmod" makes "/dev/mmuhack" appear.
void set_module_loader_installs(bool installs);
const std::vector<std::string>& module_loader_commands();
// An identity block for "/dev/hda" (which then exists); the identity ioctl
// copies 512 bytes: the block, cut or padded with zeros.
void set_hda_identity(const std::vector<uint8_t>& block);
void remove_hda();
const std::vector<std::string>& opened();
// Devices at their defaults, records emptied; open descriptors stay open.
void reset();

}  // namespace sim::devs
