// Checks run in a child process, so that a wait that never ends fails the
// test by an assertion (the child's alarm ends it) instead of hanging it, and
// checks on a small full file system of the child's own.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

// How a child ended: its exit code, or the signal that ended it.
struct ChildEnd {
  bool exited = false;
  int code = -1;    // the exit code when exited
  int signal = 0;   // else the signal (SIGALRM: it was still waiting)

  bool exited_with(int wanted) const { return exited && code == wanted; }
  std::string text() const {
    if (exited) return "exited with " + std::to_string(code);
    return signal == SIGALRM ? std::string("still waiting when its alarm rang") : "ended by signal " + std::to_string(signal);
  }
};

// Runs `action` (returning the exit code) in a child that an alarm ends
// after `seconds`.
template <typename Action>
ChildEnd run_in_child(Action action, unsigned seconds = 10) {
  std::fflush(stdout);
  std::fflush(stderr);
  ChildEnd end;
  const pid_t child = fork();
  if (child < 0) return end;
  if (child == 0) {
    alarm(seconds);
    const int code = action();
    std::fflush(stdout);
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return end;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

// The exit code of a child that could not mount its file system.
constexpr int kCannotMount = 77;

// Runs `action` in a child (as run_in_child) whose working directory is the
// folder `folder` with a tmpfs of `bytes` mounted over it, in a mount
// namespace of the child's own (nobody else sees the mount, and it goes with
// the child). Needs the right to mount (root); a child that cannot mount
// exits with kCannotMount.
template <typename Action>
ChildEnd run_on_small_tmpfs(const std::string& folder, unsigned long bytes, Action action) {
  return run_in_child([&] {
    if (unshare(CLONE_NEWNS) != 0) return kCannotMount;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kCannotMount;
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return kCannotMount;
    if (chdir(folder.c_str()) != 0) return kCannotMount;
    return action();
  });
}

// Fills the file system of the working directory with the file `name` until
// a write fails; the bytes it took.
inline long fill_file_system(const char* name) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  static const char block[4096] = {};
  long taken = 0;
  for (;;) {
    const ssize_t n = write(fd, block, sizeof block);
    if (n <= 0) break;
    taken += n;
  }
  // Smaller pieces take what is left of a block.
  for (;;) {
    const ssize_t n = write(fd, block, 1);
    if (n <= 0) break;
    taken += n;
  }
  close(fd);
  return taken;
}
