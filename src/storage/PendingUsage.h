#pragma once
#include "core/Json.h"

#include <QString>
#include <functional>
#include <mutex>
#include <vector>

// Usage rows that the database could not take (locked, full, or a usage table
// it cannot use), kept in pending_usage.jsonl of the user data directory, one
// row a line, until a database object writes them. A completion is paid for
// when its row is made: the row must outlive a database that refuses it.
//
// Every operation holds one process-wide lock, so that a row kept by one
// worker is never lost while another thread moves the kept rows.
class PendingUsage {
  public:
    static QString file_path();

    // Appends the row; false when it could not be kept either (logged).
    static bool keep(const Json& row);
    // True when rows wait to be written.
    static bool any();

    // Writes all kept rows or none, in one transaction: calls forget() after
    // inserting and before committing, and commits only when it succeeded.
    using Writer = std::function<bool(const std::vector<Json>& rows, const std::function<bool()>& forget)>;

    // Hands the kept rows, oldest first, to write_all. Lines that are no row
    // are first copied aside as a .broken- file. When write_all fails after
    // forget(), the rows are kept again. The number of rows written.
    static int move(const Writer& write_all);

  private:
    static std::mutex& lock();
    static bool append(const QByteArray& lines);
};
