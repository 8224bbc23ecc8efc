#pragma once
#include <QString>

// The process setting every fuzz target starts from: a scratch HOME (so the
// user data directory is never the user's own, and it is removed at exit), the
// log sent to /dev/null (millions of runs would fill a disk), and resources
// looked up in a scratch folder that a target may fill.
class FuzzEnvironment {
  public:
    // Idempotent; call from LLVMFuzzerInitialize.
    static void prepare();
    // A folder of the scratch area, made when missing; targets overwrite their own files there.
    static QString scratch(const QString& name);
};
