// Library state (started, selected network, settings), the per-thread error,
// threads and the mutexes.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "compat/hawknl/hawknl.h"
#include "compat/hawknl/socket_table.h"

namespace {

// Holds process-wide library state in atomics, so that threads may read and change it without a
// lock, while the last error is kept apart for each thread. Calls here report failure through
// their return value and leave the reason in that thread's error. nlInit must come before a
// network can be selected or a setting changed; socket opening then reads the selected network and
// the blocking setting from here. Threads and mutexes do not depend on nlInit and are handed out
// as pointers to small heap records.
std::atomic<bool> the_started{false};
std::atomic<NLenum> the_network{0};
std::atomic<bool> the_blocking{false};
std::atomic<bool> the_stats{false};
std::atomic<bool> the_thread_failure{false};
thread_local NLenum the_error = NL_NO_ERROR;
thread_local NLint the_system_error = 0;

}  // namespace

void hawknl::set_error(NLenum error) { the_error = error; }

// Sets both values, so nlGetError gives NL_SYSTEM_ERROR and nlGetSystemError the cause. set_error
// leaves the older system code in place, so that code has meaning only after this call.
void hawknl::set_system_error(int err) {
  the_error = NL_SYSTEM_ERROR;
  the_system_error = err;
}

bool hawknl::blocking_enabled() { return the_blocking; }

void hawknl::fail_next_thread_create() { the_thread_failure = true; }

NLenum nlGetError() { return the_error; }

NLint nlGetSystemError() { return the_system_error; }

NLboolean nlInit() {
  the_started = true;  // a second call keeps the selected network
  return NL_TRUE;
}

// Settings return to off, so a later nlInit starts without a network and needs a new
// nlSelectNetwork. Open sockets are not touched.
void nlShutdown() {
  the_started = false;
  the_network = 0;
  the_blocking = false;
  the_stats = false;
}

NLboolean nlSelectNetwork(NLenum network) {
  if (!the_started) {
    hawknl::set_error(NL_NO_NETWORK);
    return NL_FALSE;
  }
  if (network != NL_IP) {
    hawknl::set_error(NL_INVALID_ENUM);
    return NL_FALSE;
  }
  the_network = network;
  return NL_TRUE;
}

// Gives 0 while the library is stopped, which makes nlOpen refuse.
NLenum nlSelectedNetwork() { return the_started ? the_network.load() : 0; }

namespace {

// Maps a name to its flag; for an unknown name it sets the error itself, so callers only test for
// null.
std::atomic<bool>* setting(NLenum name) {
  if (name == NL_BLOCKING_IO) return &the_blocking;
  if (name == NL_SOCKET_STATS) return &the_stats;
  hawknl::set_error(NL_INVALID_ENUM);
  return nullptr;
}

NLboolean set_setting(NLenum name, bool on) {
  if (!the_started) {
    hawknl::set_error(NL_NO_NETWORK);
    return NL_FALSE;
  }
  std::atomic<bool>* s = setting(name);
  if (s == nullptr) return NL_FALSE;
  *s = on;
  return NL_TRUE;
}

}  // namespace

NLboolean nlEnable(NLenum name) { return set_setting(name, true); }

NLboolean nlDisable(NLenum name) { return set_setting(name, false); }

// Works before nlInit too; an unknown name also reads as NL_FALSE but sets NL_INVALID_ENUM.
NLboolean nlGetBoolean(NLenum name) {
  std::atomic<bool>* s = setting(name);
  return s != nullptr && s->load() ? NL_TRUE : NL_FALSE;
}

struct NLthreadRecord {
  pthread_t thread;
};

namespace {

// What a thread that nobody joins is handed back as: any non-null handle.
NLthreadRecord the_detached_thread;

}  // namespace

NLthreadID nlThreadCreate(NLThreadFunc func, void* data, NLboolean joinable) {
  if (func == nullptr) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return nullptr;
  }
  // The exchange clears the request as it reads it, so one request fails one call.
  if (the_thread_failure.exchange(false)) {
    hawknl::set_system_error(EAGAIN);
    return nullptr;
  }
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int made = pthread_create(&thread, &attributes, func, data);
  pthread_attr_destroy(&attributes);
  // pthread_create returns its error code instead of setting errno.
  if (made != 0) {
    hawknl::set_system_error(made);
    return nullptr;
  }
  // Detached threads share this one handle, which nlThreadJoin recognises and refuses.
  if (!joinable) return &the_detached_thread;
  NLthreadRecord* record = new (std::nothrow) NLthreadRecord{thread};
  if (record == nullptr) {
    // The thread already runs but no handle can be returned, so it is joined here; otherwise its
    // resources would stay held. The call blocks until func ends.
    pthread_join(thread, nullptr);
    hawknl::set_system_error(ENOMEM);
  }
  return record;
}

NLboolean nlThreadJoin(NLthreadID thread, void** status) {
  if (thread == nullptr || thread == &the_detached_thread) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return NL_FALSE;
  }
  const int joined = pthread_join(thread->thread, status);
  // The record goes even when the join failed, so a handle is good for one call.
  delete thread;
  if (joined != 0) {
    hawknl::set_system_error(joined);
    return NL_FALSE;
  }
  return NL_TRUE;
}

void nlThreadSleep(NLint ms) {
  if (ms <= 0) return;
  // 1500 ms becomes 1 s and 500000000 ns, keeping the nanoseconds below one second as nanosleep
  // requires.
  timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // On a signal nanosleep stores the time left in pause, so the next round sleeps only the
  // remainder.
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

struct NLmutexRecord {
  pthread_mutex_t mutex;
};

NLboolean nlMutexInit(NLmutex* mutex) {
  if (mutex == nullptr) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return NL_FALSE;
  }
  NLmutexRecord* record = new (std::nothrow) NLmutexRecord;
  pthread_mutexattr_t attributes;
  if (record == nullptr || pthread_mutexattr_init(&attributes) != 0) {
    delete record;
    hawknl::set_error(NL_SYSTEM_ERROR);
    return NL_FALSE;
  }
  // Error checking makes a second lock by the owner, or an unlock by another thread, return a code
  // that with_mutex can report, where a default mutex could deadlock.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
  const int made = pthread_mutex_init(&record->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (made != 0) {
    delete record;
    hawknl::set_error(NL_SYSTEM_ERROR);
    return NL_FALSE;
  }
  *mutex = record;
  return NL_TRUE;
}

namespace {

// Runs a pthread call on a valid mutex, turning failures into the error.
template <typename Call>
NLboolean with_mutex(NLmutex* mutex, Call call) {
  if (mutex == nullptr || *mutex == nullptr) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return NL_FALSE;
  }
  if (call(&(*mutex)->mutex) != 0) {
    hawknl::set_error(NL_SYSTEM_ERROR);
    return NL_FALSE;
  }
  return NL_TRUE;
}

}  // namespace

NLboolean nlMutexLock(NLmutex* mutex) { return with_mutex(mutex, pthread_mutex_lock); }

NLboolean nlMutexUnlock(NLmutex* mutex) { return with_mutex(mutex, pthread_mutex_unlock); }

NLboolean nlMutexDestroy(NLmutex* mutex) {
  // If destroying fails, the record and the handle are kept.
  if (with_mutex(mutex, pthread_mutex_destroy) == NL_FALSE) return NL_FALSE;
  delete *mutex;
  *mutex = nullptr;
  return NL_TRUE;
}
