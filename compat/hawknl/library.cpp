// Library state (started, selected network), the per-thread error and the
// mutexes.
#include <pthread.h>

#include <atomic>
#include <new>

#include "compat/hawknl/hawknl.h"
#include "compat/hawknl/socket_table.h"

namespace {

std::atomic<bool> the_started{false};
std::atomic<NLenum> the_network{0};
thread_local NLenum the_error = NL_NO_ERROR;

}  // namespace

void hawknl::set_error(NLenum error) { the_error = error; }

NLenum nlGetError() { return the_error; }

NLboolean nlInit() {
  the_started = true;
  the_network = 0;
  return NL_TRUE;
}

void nlShutdown() {
  the_started = false;
  the_network = 0;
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

NLenum nlSelectedNetwork() { return the_started ? the_network.load() : 0; }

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
  if (with_mutex(mutex, pthread_mutex_destroy) == NL_FALSE) return NL_FALSE;
  delete *mutex;
  *mutex = nullptr;
  return NL_TRUE;
}
