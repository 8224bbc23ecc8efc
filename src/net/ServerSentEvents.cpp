#include "net/ServerSentEvents.h"

std::vector<std::string> ServerSentEvents::feed(const char* bytes, std::size_t size) {
    std::vector<std::string> events;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        // "\r\n" ends one line, not two, even when the piece ends between them.
        if (c == '\n' && _after_cr) {
            _after_cr = false;
            continue;
        }
        _after_cr = c == '\r';
        if (c == '\r' || c == '\n')
            take_line(std::move(_line), events);
        else
            _line.push_back(c);
        if (c == '\r' || c == '\n')
            _line.clear();
    }
    return events;
}

void ServerSentEvents::take_line(std::string line, std::vector<std::string>& events) {
    if (line.empty()) {
        if (_has_data)
            events.push_back(std::move(_data));
        _data.clear();
        _has_data = false;
        return;
    }
    if (line.front() == ':')
        return;
    const std::size_t colon = line.find(':');
    const std::string field = line.substr(0, colon);
    if (field != "data")
        return;
    std::size_t start = colon == std::string::npos ? line.size() : colon + 1;
    if (start < line.size() && line[start] == ' ')
        ++start;
    if (_has_data)
        _data.push_back('\n');
    _data.append(line, start, std::string::npos);
    _has_data = true;
}
