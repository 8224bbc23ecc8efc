#pragma once
#include "storage/RecordTable.h"

#include <vector>

class ContentConfig;

// The record tables the content-type configuration asks of the application
// database: one per type, in configuration order. The database sits below the
// configuration, so its callers hand it this list.
class RecordTables {
  public:
    static std::vector<RecordTable> of(const ContentConfig& content);
    // Loads the content configuration again, as each database object used to.
    static std::vector<RecordTable> configured();
};
