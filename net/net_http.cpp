/*
 * Downloads a file over HTTP on the calling thread and lists this machine's addresses, sharing the
 * one network library with a session that may be running. A download builds its request, resolves
 * and connects, makes the file and writes the request, then reads pieces through a header skipper
 * and appends what follows the header to the file. Success needs the server's orderly close, a
 * finished header and writes that all went through. The library is stopped afterwards only when no
 * session is using it. The address list, in contrast, ends a given session first.
 */
#include "net/net_http.h"

#include <cstdio>
#include <cstring>

#include "net/net_clock.h"
#include "runtime/file_names.h"

namespace {

// Whether a session uses the library now: then the download must not stop it.
bool session_active() {
  NetSession* s = theNetwork;
  if (s == nullptr) return false;
  nlMutexLock(&s->mutex);
  // One of the three is enough: between stop_thread and close_sockets, for example, the thread is
  // gone while its sockets are still open.
  const bool active = s->thread_running != 0 || s->listen_socket != NL_INVALID || s->connection_socket != NL_INVALID;
  nlMutexUnlock(&s->mutex);
  return active;
}

// Reads the response to its end: 1 when the server closed after a whole
// header, 0 on a broken connection, a time-out or a failed file write.
int read_response(NLsocket socket, FILE* file, const HttpLimits& limits) {
  const NLint group = nlGroupCreate();
  if (group == NL_INVALID || nlGroupAddSocket(group, socket) != NL_TRUE) {
    if (group != NL_INVALID) nlGroupDestroy(group);
    return 0;
  }
  HttpHeaderSkipper header;
  static_assert(kHttpPieceBytes < 8192, "a piece is read onto the stack");
  uint8_t piece[kHttpPieceBytes];
  const int64_t overall_end = net_now_ms() + limits.overall_ms;
  int64_t idle_end = net_now_ms() + limits.idle_ms;
  bool saved_all = true;
  int result = 0;
  for (;;) {
    const int64_t now = net_now_ms();
    // The idle end moves with each piece, the overall end never does. With the default limits, a
    // last piece at 290 s puts the idle end at 305 s, so the poll waits at most 10 s, up to the
    // overall 300 s.
    const int64_t end = idle_end < overall_end ? idle_end : overall_end;
    if (now >= end) break;  // timed out
    NLsocket ready;
    const NLint n_ready = nlPollGroup(group, NL_READ_STATUS, &ready, 1, static_cast<NLint>(end - now));
    if (n_ready < 0) break;
    if (n_ready == 0) continue;
    const NLint got = nlRead(socket, piece, kHttpPieceBytes);
    if (got < 0) {
      // The server's close arrives as a read error, so NL_MESSAGE_END is the one error that can
      // mean success.
      result = nlGetError() == NL_MESSAGE_END && header.in_body() && saved_all ? 1 : 0;
      break;
    }
    if (got == 0) continue;
    idle_end = net_now_ms() + limits.idle_ms;
    // The result is where the body starts in this piece: if 120 of 500 bytes still belong to the
    // header, the last 380 are saved.
    const size_t body = header.feed(piece, size_t(got));
    if (file != nullptr && body < size_t(got)) {
      const size_t rest = size_t(got) - body;
      // After one short write nothing more is written, so the file has no gap; reading goes on to
      // the end, but the result stays 0.
      saved_all = saved_all && std::fwrite(piece + body, 1, rest, file) == rest;
    }
  }
  nlGroupDestroy(group);
  return result;
}

}  // namespace

int http_get_to_file(const char* host, const char* path, int port, const char* file, const HttpLimits& limits) {
  char request[kHttpRequestBytes];
  const size_t request_length = http_format_request(host, path, request);
  if (request_length == 0 || file == nullptr) return 0;
  if (nlInit() != NL_TRUE) return 0;
  nlSelectNetwork(NL_IP);
  nlEnable(NL_SOCKET_STATS);
  // This mode is the library's, not one socket's, and a socket takes it when opened: nlConnect
  // then waits for the connection, and the request can be written right after it.
  nlEnable(NL_BLOCKING_IO);
  int result = 0;
  NLsocket socket = NL_INVALID;
  NLaddress server;
  // Only the low 16 bits of the port count: 65616 becomes 80.
  if (nlGetAddrFromName(host, &server) == NL_TRUE &&
      nlSetAddrPort(&server, static_cast<NLushort>(static_cast<uint32_t>(port) & 0xFFFFu)) == NL_TRUE) {
    socket = nlOpen(0, NL_TCP);
  }
  nlDisable(NL_BLOCKING_IO);  // sockets opened later are non-blocking again
  if (socket != NL_INVALID && nlConnect(socket, &server) == NL_TRUE) {
    FileChannel channel;
    // A file that cannot be made fails the download (its line is printed).
    if (channel.open_write(file) &&
        nlWrite(socket, request, static_cast<NLint>(request_length)) == static_cast<NLint>(request_length)) {
      result = read_response(socket, channel.file, limits);
    }
    // fwrite may only have filled the buffer, so a full disk can show first here; the flush must
    // come before the result is final.
    if (channel.file != nullptr && std::fflush(channel.file) != 0) result = 0;
    channel.close();
  }
  if (socket != NL_INVALID) nlClose(socket);
  if (!session_active()) nlShutdown();
  return result;
}

Number net_http_download(const BasicString& host, const BasicString& path, Number port, const BasicString& file) {
  return http_get_to_file(host.c_str(), path.c_str(), number_to_int(port), file.c_str()) == 1 ? 1.0 : 0.0;
}

BasicString net_local_addresses(NetSession* session) {
  if (session != nullptr) {
    // The reset also closes a listen socket that could hold the default port opened below, and
    // restarts the library on NL_IP.
    session->reset();
  } else if (nlInit() == NL_TRUE) {
    nlSelectNetwork(NL_IP);
  }
  constexpr size_t kTextBytes = 4096;
  char* text = new char[kTextBytes];
  text[0] = '\0';
  const NLsocket socket = nlOpen(kNetDefaultPort, NL_TCP_PACKETS);
  if (socket == NL_INVALID) {
    delete[] text;
    return BasicString();
  }
  NLint count = 0;
  const NLaddress* addresses = nlGetAllLocalAddr(&count);
  nlClose(socket);
  size_t length = 0;
  for (NLint i = 0; i < count && addresses != nullptr; ++i) {
    char one[NL_MAX_STRING_LENGTH];
    nlAddrToString(&addresses[i], one);
    const int n = std::snprintf(text + length, kTextBytes - length, "%s%s", one, i + 1 < count ? "|" : "");
    if (n > 0) length += size_t(n);
    // snprintf gives the length it wanted, not what fitted, so a cut text could push length past
    // the buffer and make the next remaining size wrap around.
    if (length >= kTextBytes) length = kTextBytes - 1;
    if (length + 32 > kTextBytes) break;
  }
  BasicString result(count > 0 ? text : "");
  delete[] text;
  return result;
}
