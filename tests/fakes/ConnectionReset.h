#pragma once

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// Makes a fake server reset the connection of a request instead of answering
// it: the connection is closed at once with a TCP RST, before any byte of an
// answer, so the client sees "Connection reset by peer".
class ConnectionReset {
  public:
    static void reset(const httplib::Request& in, httplib::Response& out);
};
