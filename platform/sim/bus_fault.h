// Stops the program on an access the console's bus would not survive: a
// register access outside a mapped block, a misaligned register, a mapping of
// memory the simulation does not model. Prints what happened, then aborts.
#pragma once

namespace sim {

[[noreturn]] void bus_fault(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sim
