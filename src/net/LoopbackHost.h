#pragma once
#include <QString>

// Whether a host name stays on this machine: "localhost" (and names under
// it), 127.0.0.0/8 and ::1. Secrets may go there over plain http.
class LoopbackHost {
  public:
    static bool is_loopback(const QString& host);
};
