// The program-facing network commands. Each works on theNetwork unless a
// session is given (tests run several sessions in one process); without a
// session every command gives its failure result. Ids given as text are read
// with strtod and truncated to an int. Failures show only in the results:
// 0.0, "", "-1", "0" or "NO_DATA".
#pragma once

#include <cstdint>

#include "net/net_session.h"
#include "runtime/basic_string.h"
#include "runtime/number.h"

// The sender of the last message taken by net_get_message.
extern int32_t theLastSenderId;

// The port a port text names: its number when positive (16 bits kept), else
// the default 26000.
uint16_t net_port_of(const BasicString& port);

// Hosts a session: listens on the port and joins it from this machine.
Number net_host(const BasicString& port, NetSession* session = theNetwork);
// Joins the session at the address ("" for this machine) and greets it.
Number net_join(const BasicString& address, const BasicString& port, NetSession* session = theNetwork);
// A new local player; its id as text once the server gave one, "-1" when no
// id came within the deadline.
BasicString net_create_player(const BasicString& name, NetSession* session = theNetwork);
// Tells the server that the player leaves (nothing for a negative id); 1.0.
Number net_kill_player(const BasicString& id, NetSession* session = theNetwork);
// A text from one player to another (to 0: everybody). 1.0 when written; 0.0
// when the write failed or the text is longer than 2048 bytes.
Number net_send(const BasicString& from, const BasicString& to, const BasicString& text,
                NetSession* session = theNetwork);
// The oldest message for that local player, "" when there is none.
BasicString net_get_message(const BasicString& id, NetSession* session = theNetwork);
BasicString net_last_sender();
// The server's answers; without an answer 0, "0" and "NO_DATA".
Number net_player_count(NetSession* session = theNetwork);
BasicString net_get_player_id(Number index, NetSession* session = theNetwork);
BasicString net_get_player_name(const BasicString& id, NetSession* session = theNetwork);

// Sends the request (its type, length and payload set by the caller) from
// this machine's hidden request player and waits for the first reply of the
// same type, which is copied over `message`. 1 when it came, else 0.
int net_request(NetSession& session, NetMessage& message);
