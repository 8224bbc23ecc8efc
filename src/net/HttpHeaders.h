#pragma once
#include <string>
#include <utility>
#include <vector>

// Header lines of a request or a response, in the order they were given or received.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name (names compare without regard to
// letter case), or empty text when there is none.
std::string header_value(const HttpHeaders& headers, const std::string& name);
