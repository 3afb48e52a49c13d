#include "net/net_commands.h"

#include <cstring>

#include "net/net_clock.h"

int32_t theLastSenderId = 0;

namespace {

// The pause between two looks at an answer.
constexpr int kAnswerPollMs = 2;

int32_t id_of(const BasicString& text) { return number_to_int(cstring_to_number(text.c_str())); }

BasicString number_text(int32_t value) { return BasicString(static_cast<double>(value)); }

void lock(NetSession& s) { nlMutexLock(&s.mutex); }
void unlock(NetSession& s) { nlMutexUnlock(&s.mutex); }

// Appends a local player and waits for the id the server gives it; -1 when
// none came in time, or at once when the server refused it or the connection
// has gone. The player then counts as abandoned: the thread frees it, or
// keeps it until its late answer comes and gives the id back.
int32_t add_player_and_wait(NetSession& s, uint8_t flag, const char* name) {
  lock(s);
  NetPlayer* player = net_player_append(s.local_players, -1, kPlayerWaiting, flag, name);
  const bool connected = s.connection_socket != NL_INVALID;
  unlock(s);
  const int64_t give_up = net_now_ms() + kNetAnswerDeadlineMs;
  for (;;) {
    lock(s);
    const int32_t id = player->id;
    // A connection that has gone since brings no answer.
    const bool gone = connected && s.connection_socket == NL_INVALID;
    unlock(s);
    if (id >= 0) return id;
    if (id == kPlayerRefused || gone || net_now_ms() >= give_up) break;
    net_sleep_ms(kAnswerPollMs);
  }
  lock(s);
  int32_t id = player->id;
  if (id < 0) {
    id = -1;
    player->id = kPlayerAbandoned;
    // Without a thread nobody else would ever free it.
    if (s.thread_running == 0) net_player_remove(s.local_players, player);
  }
  unlock(s);
  return id;
}

// Under the mutex: the waiting request gave up; its answer, when it comes
// later, is dropped.
void give_up_request(NetSession& s, uint8_t type) {
  if (s.unanswered_count == kNetUnansweredKept) {
    std::memmove(s.unanswered_types, s.unanswered_types + 1, kNetUnansweredKept - 1);
    --s.unanswered_count;
  }
  s.unanswered_types[s.unanswered_count++] = type;
}

// Sends the request and waits for its answer, which is copied over it: 1,
// or 0 when none came in time or the connection has gone.
int write_and_wait_for_reply(NetSession& s, NetMessage& message) {
  if (s.write_to_server(message) == NL_INVALID) return 0;
  const int64_t give_up = net_now_ms() + kNetAnswerDeadlineMs;
  for (;;) {
    bool answered = false;
    lock(s);
    const bool gone = s.connection_socket == NL_INVALID || s.answers_blocked != 0;
    while (NetQueueNode* reply = s.replies.head) {
      if (reply->message.type == message.type) {
        net_queue_copy_out(reply, message);
        answered = true;
      }
      net_queue_remove(s.replies, reply);  // others are not for this request
      if (answered) break;
    }
    const bool late = !answered && (gone || net_now_ms() >= give_up);
    if (late) give_up_request(s, message.type);
    if (answered || late) s.awaiting_reply = 0;
    unlock(s);
    if (answered) return 1;
    if (late) return 0;
    net_sleep_ms(kAnswerPollMs);
  }
}

bool open_and_connect(NetSession& s, const char* address, uint16_t port) {
  const NLsocket socket = nlOpen(0, static_cast<NLenum>(s.socket_type));
  if (socket == NL_INVALID) return false;
  lock(s);
  s.connection_socket = socket;
  unlock(s);
  NLaddress to;
  const bool found = address == nullptr || address[0] == '\0' ? nlGetLocalAddr(socket, &to) == NL_TRUE
                                                              : nlGetAddrFromName(address, &to) == NL_TRUE;
  return found && nlSetAddrPort(&to, port) == NL_TRUE && nlConnect(socket, &to) == NL_TRUE;
}

}  // namespace

uint16_t net_port_of(const BasicString& port) {
  const Number value = cstring_to_number(port.c_str());
  if (!(value > 0)) return kNetDefaultPort;
  return static_cast<uint16_t>(number_to_unsigned(value) & 0xFFFFu);
}

Number net_host(const BasicString& port_text, NetSession* session) {
  if (session == nullptr) return 0.0;
  NetSession& s = *session;
  const uint16_t port = net_port_of(port_text);
  s.reset();
  const NLsocket listener = nlOpen(port, static_cast<NLenum>(s.socket_type));
  if (listener == NL_INVALID) return 0.0;
  lock(s);
  s.listen_socket = listener;
  unlock(s);
  // Any failure leaves the session idle again: no socket stays open.
  if (nlListen(listener) != NL_TRUE || !open_and_connect(s, "", port)) {
    s.close_sockets();
    return 0.0;
  }
  s.is_server = 1;
  return net_start_session_thread(s) ? 1.0 : 0.0;
}

Number net_join(const BasicString& address, const BasicString& port_text, NetSession* session) {
  if (session == nullptr) return 0.0;
  NetSession& s = *session;
  const uint16_t port = net_port_of(port_text);
  s.reset();
  if (!open_and_connect(s, address.c_str(), port)) {
    s.close_sockets();
    return 0.0;
  }
  s.is_server = 0;
  // What it has sent and the server has not read yet stays small, so that
  // its requests never wait behind megabytes of its own texts; what the
  // server has sent and it has not read, too, so that little can come
  // before an answer. The server sees it take in the steps in which its
  // window opens: on loopback 43 to 64 KB (net/session_holds.h).
  nlSetSocketBuffers(s.connection_socket, kNetClientSendBufferBytes, kNetClientReceiveBufferBytes);
  if (!net_start_session_thread(s)) return 0.0;
  NetMessage hello = make_net_message(kNetHello, 0, 0, 0);
  if (net_request(s, hello) == 1) return 1.0;
  s.stop_thread();
  s.close_sockets();
  return 0.0;
}

BasicString net_create_player(const BasicString& name, NetSession* session) {
  if (session == nullptr) return BasicString("-1");
  return number_text(add_player_and_wait(*session, 0, name.c_str()));
}

int net_request(NetSession& s, NetMessage& message) {
  if (s.own_id < 0) {
    const int32_t id = add_player_and_wait(s, 1, "");
    if (id < 0) return 0;
    s.own_id = id;
  }
  stamp_net_magic(message);
  message.sender = s.own_id;
  message.destination = 0;
  lock(s);
  // No answer can come while what the server sent before it finds no room.
  const bool blocked = s.answers_blocked != 0;
  net_queue_clear(s.replies);
  s.awaiting_reply = blocked ? 0 : 1;
  s.awaiting_type = message.type;
  unlock(s);
  if (blocked) return 0;
  const int answered = write_and_wait_for_reply(s, message);
  lock(s);
  s.awaiting_reply = 0;  // also when the write failed (no answer is owed then)
  unlock(s);
  return answered;
}

Number net_kill_player(const BasicString& id_text, NetSession* session) {
  const int32_t id = id_of(id_text);
  if (session == nullptr || id < 0) return 1.0;
  session->write_to_server(make_net_message(kNetLeave, 0, 0, id));
  return 1.0;
}

Number net_send(const BasicString& from, const BasicString& to, const BasicString& text, NetSession* session) {
  if (session == nullptr || text.len > kNetMaxPayload) return 0.0;
  const int32_t destination = id_of(to);
  NetMessage m = make_net_message(kNetText, text.len, destination == 0 ? -1 : destination, id_of(from));
  std::memcpy(m.payload, text.c_str(), text.len);
  return session->write_to_server(m) == NL_INVALID ? 0.0 : 1.0;
}

BasicString net_get_message(const BasicString& id_text, NetSession* session) {
  if (session == nullptr) return BasicString();
  NetSession& s = *session;
  const int32_t id = id_of(id_text);
  BasicString text;
  bool taken = false;
  int32_t sender = 0;
  lock(s);
  for (NetPlayer* p = s.local_players.head; p != nullptr; p = p->next) {
    if (p->id != id) continue;
    if (NetQueueNode* oldest = p->messages.head) {
      sender = oldest->message.sender;
      text.assign_cstr(reinterpret_cast<const char*>(oldest->message.payload));
      net_queue_remove(p->messages, oldest);
      taken = true;
    }
    break;
  }
  unlock(s);
  if (taken) theLastSenderId = sender;
  return text;
}

BasicString net_last_sender() { return BasicString(static_cast<int>(theLastSenderId)); }

Number net_player_count(NetSession* session) {
  if (session == nullptr) return 0.0;
  NetMessage m = make_net_message(kNetPlayerCount, 0, 0, 0);
  int32_t count = 0;
  if (net_request(*session, m) == 1) net_payload_int(m, &count);
  return int_to_number(count);
}

BasicString net_get_player_id(Number index, NetSession* session) {
  if (session == nullptr) return BasicString("0");
  NetMessage m = make_net_message(kNetPlayerIdByIndex, 4, 0, 0);
  net_set_payload_int(m, number_to_int(index));
  int32_t id = 0;
  if (net_request(*session, m) == 1) net_payload_int(m, &id);
  return number_text(id);
}

BasicString net_get_player_name(const BasicString& id, NetSession* session) {
  if (session == nullptr) return BasicString("NO_DATA");
  NetMessage m = make_net_message(kNetPlayerName, 4, 0, 0);
  net_set_payload_int(m, id_of(id));
  if (net_request(*session, m) != 1) return BasicString("NO_DATA");
  BasicString name;
  name.assign_cstr(reinterpret_cast<const char*>(m.payload));
  return name;
}
