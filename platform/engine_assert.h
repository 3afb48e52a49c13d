// The engine's assertion: stops the program in every build type (it does not
// depend on NDEBUG). The message names the condition and the function, in the
// C library's form: "<file>:<line>: <function>: Assertion `<condition>' failed."
#pragma once

[[noreturn]] void engine_assert_fail(const char* condition, const char* file, unsigned line,
                                     const char* function);

#define ENGINE_ASSERT(condition) \
  ((condition) ? (void)0 : engine_assert_fail(#condition, __FILE__, __LINE__, __PRETTY_FUNCTION__))
