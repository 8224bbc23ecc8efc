#pragma once
#include <QString>

// Guards that a test runs in its own scratch home, never the user's.
class TestEnvironment {
  public:
    // Aborts the test program when HOME is not a scratch folder made by the
    // test runner, so no test can write to a real ~/.quillory.
    static void require_scratch_home();
    static QString data_dir();
};
