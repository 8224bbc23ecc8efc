#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

// One topic of a bulk run: what to write, where it goes, and how far it got.
// A row is kept in the database as it changes, so a run can resume after a
// crash without paying twice for an element already written.
struct BulkRow {
    enum class State { Waiting, Writing, Written, Publishing, Published, Failed, Cancelled };

    // The row's key in the database; 0 until stored.
    qint64 id = 0;
    QString topic;
    QString keywords;
    QString content_type;
    QString template_name;
    QString target;
    QStringList categories;
    // The row's own publication date (UTC); invalid when the queue's plan decides.
    QDateTime publish_date;

    // The content written for the row, once created.
    QString content_name;
    State state = State::Waiting;
    // Elements already written and paid for: a retry generates only the others.
    QStringList done_elements;
    // The elements the row's content has, set by the bulk run; 0 until known.
    int element_count = 0;
    // Why the row failed, in words fit to show.
    QString error;
    // What the row's calls cost so far, in dollars.
    double cost = 0;
};
