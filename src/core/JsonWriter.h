#pragma once
#include "core/Json.h"
#include <string>

// Writes JSON on one line with ", " and ": " separators, every character
// outside ASCII as a lowercase \uXXXX escape and floats in their shortest
// round-tripping form (0.8, 1.0, 1e-05), the format of every file we store.
class JsonWriter {
  public:
    static std::string dump(const Json& value);
    static std::string format_float(double value);

  private:
    static void write(const Json& value, std::string& out);
    static void write_string(const std::string& text, std::string& out);
};
