#pragma once
#include <QDate>
#include <QHash>
#include <QString>

// When models stop answering, and the warning the user gets ahead of it. A
// date comes from the server's model list (ModelList::shutdowns) or, for the
// hosted service, from a dated table shipped in the resources
// (config/model_shutdowns.json: model -> day, with where and when it was read).
// The warning starts WARNING_DAYS before the day; from the day on it says the
// model was shut down.
class ModelShutdowns {
  public:
    static constexpr int WARNING_DAYS = 30;

    // The shipped table, read once and kept for the process.
    static const QHash<QString, QDate>& known();
    // A table file: {"models": {"id": "YYYY-MM-DD", ...}}; entries that are
    // not a date are skipped, a missing or broken file gives an empty table.
    static QHash<QString, QDate> read_table(const QString& path);
    static QString table_path();

    // The day model shuts down: the listed date first, else the table's; an
    // invalid date when neither names the model.
    static QDate date_of(const QString& model, const QHash<QString, QDate>& listed,
                         const QHash<QString, QDate>& table = known());

    // The sentence for Settings and the template editor; empty when there is no
    // date or today is more than WARNING_DAYS before it.
    static QString warning(const QString& model, const QDate& shutdown, const QDate& today);
    // The same in a few words, for the status bar.
    static QString short_warning(const QString& model, const QDate& shutdown, const QDate& today);

  private:
    static bool warns(const QDate& shutdown, const QDate& today);
};
