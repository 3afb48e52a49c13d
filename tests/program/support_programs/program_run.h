// Running a whole program of the engine in a child process: a temporary
// folder with the program's folder "app" in it (where "_" points), the
// simulated console headless on the virtual clock, SDL's dummy audio, and
// standard output and error captured.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "launcher.h"

class ProgramFolder {
 public:
  ProgramFolder() {
    char pattern[] = "/tmp/life-cycle-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    root_ = made != nullptr ? std::filesystem::canonical(made).string() : "";
    if (!root_.empty()) {
      std::filesystem::create_directory(app());
      write("app/program.gpe", "");
    }
  }
  ~ProgramFolder() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::string& root() const { return root_; }
  // The program's folder; "_" names the file program.gpe in it.
  std::string app() const { return root_ + "/app"; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }

  void write(const std::string& name, const std::string& text, mode_t mode = 0644) const {
    std::ofstream(path(name), std::ios::binary) << text;
    chmod(path(name).c_str(), mode);
  }
  // A copy of the program file `from`, named `name` in the folder.
  void install(const std::string& from, const std::string& name, mode_t mode = 0755) const {
    std::error_code ignored;
    std::filesystem::copy_file(from, path(name), std::filesystem::copy_options::overwrite_existing, ignored);
    chmod(path(name).c_str(), mode);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

 private:
  std::string root_;
};

struct ProgramRun {
  int status = -1;     // exit status; -1 when the program did not exit normally
  std::string output;  // standard output, then standard error as they came
};

// Runs `program` with `args` (argv[0] is the program's path) from the
// folder's root, with `env` added to the settings above.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                              const ProgramFolder& folder,
                              const std::vector<std::pair<std::string, std::string>>& env = {}) {
  // Everything the child needs is made before the fork: the child of a
  // process that may run threads only opens, duplicates, changes folder and
  // executes, so it cannot wait on a lock held by a thread that is gone.
  std::vector<std::pair<std::string, std::string>> settings = {
      {"SIM_HEADLESS", "1"}, {"SIM_CLOCK", "virtual"}, {"SDL_AUDIODRIVER", "dummy"},
      {"_", folder.app() + "/program.gpe"}};
  settings.insert(settings.end(), env.begin(), env.end());
  const std::vector<std::string> dropped = {"SIM_INPUT", "SIM_FRAMES_DIR", "SIM_FRAMES", "SIM_MMUHACK",
                                            "SIM_VSYNC_POLARITY"};
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool keep = std::find(dropped.begin(), dropped.end(), name) == dropped.end();
    for (const auto& setting : settings) keep = keep && setting.first != name;
    if (keep) environment.push_back(entry);
  }
  for (const auto& [name, value] : settings) {
    const std::string entry = name + "=" + value;
    auto same = std::find_if(environment.begin(), environment.end(),
                             [&name](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    if (same != environment.end()) {
      *same = entry;  // a later setting wins
    } else {
      environment.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Through the launcher when there is one (the cross build's emulator).
  std::vector<std::string> words = launch_words(program, args);
  std::vector<char*> argv = argument_vector(words);
  const std::string out_path = folder.path("output.txt");
  const std::string root = folder.root();

  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(root.c_str()) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.output = folder.read("output.txt");
  return run;
}

// The part of `output` after its first line equal to `line` ("" when there is
// no such line).
inline std::string output_after(const std::string& output, const std::string& line) {
  const std::string marked = "\n" + output;
  const size_t at = marked.find("\n" + line + "\n");
  return at == std::string::npos ? "" : marked.substr(at + line.size() + 2);
}
