// Whether the suite is built with AddressSanitizer, whose allocator keeps
// freed memory and reserves address space of its own: memory figures and
// address-space limits mean something else there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// ThreadSanitizer and MemorySanitizer keep shadow memory beside every
// allocation (and ThreadSanitizer delays frees), so a process's peak memory
// says little about what the program itself holds there too.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
constexpr bool kMemorySanitizer = true;
#else
constexpr bool kMemorySanitizer = false;
#endif
#else
constexpr bool kMemorySanitizer = false;
#endif

// Whether a sanitizer's allocator stands between the program and the
// system: then peak-memory figures are not the program's own.
constexpr bool kSanitizerMemory = kAddressSanitizer || kThreadSanitizer || kMemorySanitizer;
