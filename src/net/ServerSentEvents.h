#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Reads a text/event-stream as it arrives, in pieces cut anywhere (inside a
// line, between "\r" and "\n"), and gives the data of each complete event:
// its "data:" lines joined by "\n", sent when a blank line ends the event.
// Comments (":" lines, used as keep-alives) and the other fields (event, id,
// retry) carry nothing the AI services use and are skipped.
class ServerSentEvents {
  public:
    // The data of the events that the piece completes, in order.
    std::vector<std::string> feed(const char* bytes, std::size_t size);
    std::vector<std::string> feed(const std::string& bytes) { return feed(bytes.data(), bytes.size()); }

  private:
    void take_line(std::string line, std::vector<std::string>& events);

    std::string _line;
    std::string _data;
    bool _has_data = false;
    bool _after_cr = false;
};
