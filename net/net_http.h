// HTTP/1.0 download into a file, and the list of this machine's addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/http_response.h"
#include "net/net_session.h"
#include "runtime/basic_string.h"
#include "runtime/number.h"

// Waits of a download: no byte for idle_ms, or all of it past overall_ms,
// ends it (result 0; what arrived stays in the file).
struct HttpLimits {
  int idle_ms = 15000;
  int overall_ms = 300000;
};

// Downloads path from host:port into the file: 1 when the whole response
// came (the server closed after it) and was saved, else 0 (also when the file
// cannot be made). The file is made only once the connection stands; the
// status line and header are skipped, not read. Host or path with CR or LF,
// or a request too long for its buffer, are refused before anything else.
int http_get_to_file(const char* host, const char* path, int port, const char* file,
                     const HttpLimits& limits = HttpLimits());
Number net_http_download(const BasicString& host, const BasicString& path, Number port, const BasicString& file);

// This machine's addresses separated by "|" ("" when there are none or no
// socket can be opened). Ends the session first (reset).
BasicString net_local_addresses(NetSession* session = theNetwork);
