#pragma once
#include <QSet>
#include <QString>
#include <QStringList>

// Content names for the topics of a bulk run: each fit to be a file name
// (DocumentName::new_name_problem accepts it) and unique among the existing
// contents and the names given earlier by the same object, compared without
// case so that no two differ only by it.
class BulkNames {
  public:
    explicit BulkNames(const QStringList& existing_names = {});

    // A new name for the topic: cleaned, shortened, then " (2)", " (3)"...
    // when taken. The name is then taken.
    QString name_for(const QString& topic);

    // The topic made safe as a name, without the uniqueness; empty when
    // nothing of it is left.
    static QString cleaned(const QString& topic);
    // The name used when nothing of the topic is left.
    static QString fallback_name();

  private:
    bool is_taken(const QString& name) const;

    QSet<QString> _taken; // case-folded
};
