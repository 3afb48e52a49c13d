// The programs a suite starts (the engine's own test programs, the game) run
// through the launcher in ENGINE_TEST_LAUNCHER: the cross build's suites run
// under qemu-arm, and so must the ARM programs they start. Unset on a build
// machine that runs its own programs.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The launcher's words ("qemu-arm", "-cpu", "arm926"), none when unset.
inline std::vector<std::string> test_launcher_words() {
  std::vector<std::string> words;
  const char* launcher = std::getenv("ENGINE_TEST_LAUNCHER");
  std::istringstream in(launcher != nullptr ? launcher : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The words that start `program` with `args`: the launcher's (when there is
// one), then the program's path and its arguments.
inline std::vector<std::string> launch_words(const std::string& program,
                                             const std::vector<std::string>& args = {}) {
  std::vector<std::string> words = test_launcher_words();
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// A null-terminated argument vector over `words`, which must stay as they are
// while it is used (build it before a fork: the child only executes).
inline std::vector<char*> argument_vector(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// The launcher as the start of a shell command ("qemu-arm -cpu arm926 "), or "".
inline std::string test_launcher_prefix() {
  std::string prefix;
  for (const std::string& word : test_launcher_words()) prefix += word + " ";
  return prefix;
}

// The death-test style for a child that must start as a fresh process:
// "threadsafe" (the test program starts itself again). Under a launcher the
// program cannot start itself (the emulator would not be in the way), so the
// child is forked instead; CTest runs every test in a process of its own, so
// nothing ran in that process before the test.
inline const char* fresh_child_death_test_style() {
  return std::getenv("ENGINE_TEST_LAUNCHER") != nullptr ? "fast" : "threadsafe";
}
