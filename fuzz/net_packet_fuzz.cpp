// The session's packet reader on arbitrary bytes: a received packet is taken
// as a message only when it is whole, and a join's name and an answer's
// integer are read from inside the payload only.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/net_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NetMessage m;
  if (!net_parse_packet(data, size, m)) return 0;
  if (m.length > kNetMaxPayload || size < m.length + size_t(kNetWireOverhead) || m.payload[m.length] != 0) abort();
  uint8_t flag;
  char name[128];
  if (net_join_fields(m, &flag, name)) {
    const size_t n = strnlen(name, sizeof name);
    if (n >= sizeof name || n + 9 > m.length) abort();
  }
  int32_t value;
  if (net_payload_int(m, &value) != (m.length >= 4)) abort();
  return 0;
}
