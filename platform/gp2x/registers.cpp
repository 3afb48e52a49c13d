// Real console back end (GP2X, ARM920T): memory-mapped registers as volatile
// loads and stores, and the coprocessor-15 cache operations in inline
// assembly. Compiled only for 32-bit ARM (the assembly is ARM state, ARMv4T).
#include "platform/console.h"

namespace console {

uint16_t reg16_read(volatile void* block, uint32_t offset) {
  return static_cast<volatile uint16_t*>(block)[offset / 2];
}

void reg16_write(volatile void* block, uint32_t offset, uint16_t value) {
  static_cast<volatile uint16_t*>(block)[offset / 2] = value;
}

uint32_t reg32_read(volatile void* block, uint32_t offset) {
  return static_cast<volatile uint32_t*>(block)[offset / 4];
}

void reg32_write(volatile void* block, uint32_t offset, uint32_t value) {
  static_cast<volatile uint32_t*>(block)[offset / 4] = value;
}

void cache_drain_write_buffer() {
  const uint32_t zero = 0;
  asm volatile("mcr p15, 0, %0, c7, c10, 4" : : "r"(zero) : "memory");
}

void cache_clean_invalidate_dline(uint32_t index) {
  asm volatile("mcr p15, 0, %0, c7, c14, 2" : : "r"(index) : "memory");
}

void cache_invalidate_all() {
  const uint32_t zero = 0;
  asm volatile("mcr p15, 0, %0, c7, c7, 0" : : "r"(zero) : "memory");
}

}  // namespace console
