#pragma once
#include "workspace/BulkImportChoices.h"

// What a bulk row may name, read from the configuration and the data folder:
// the content types, each type's templates and the target configurations.
// The defaults are the first of each.
class BulkChoicesReader {
  public:
    static BulkImportChoices read();
};
