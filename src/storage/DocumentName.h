#pragma once
#include <QString>

// The rules for a document name typed by the user (a content, a template, a
// target configuration): the name becomes a file name, so it must stay inside
// its folder. Dialogs check a name here before they create or rename anything.
class DocumentName {
  public:
    static constexpr int MAX_LENGTH = 200;
    // What a file name may hold on the usual Linux file systems.
    static constexpr int MAX_FILE_NAME_BYTES = 255;
    // Room kept for what is added to the name on disk: the extension ".json",
    // or the suffix of a copy kept of an unreadable file
    // (".json.broken-yyyyMMdd-HHmmss-zzz"), the longest of them.
    static constexpr int STORED_SUFFIX_BYTES = 32;
    static constexpr int MAX_BYTES = MAX_FILE_NAME_BYTES - STORED_SUFFIX_BYTES;

    // An empty text when a document of that name can be opened; otherwise why
    // not, in words fit to show to the user. Documents stored under names that
    // new_name_problem() refuses (a leading dot, written by earlier versions)
    // still open.
    static QString problem(const QString& name);
    static bool is_valid(const QString& name) { return problem(name).isEmpty(); }

    // As problem(), for a name about to be given to a document (created or
    // renamed): it must also stay visible in the listings and fit in a file name.
    static QString new_name_problem(const QString& name);
};
