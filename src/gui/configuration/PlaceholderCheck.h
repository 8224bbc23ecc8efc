#pragma once
#include <QString>
#include <QStringList>

class ContentTypeConfig;

// The rules of the template editor's placeholder check: which names a prompt
// may put between braces, which of the names it holds are wrong, and how a
// wrong name is reported and removed. Pure text functions; the editor applies
// them to its fields.
class PlaceholderCheck {
  public:
    // The element labels of the type in element order, "name" left out, each
    // upper-cased; then STYLE, LANGUAGE and TOPIC.
    static QStringList placeholder_list(const ContentTypeConfig& content_type);

    // The text between each opening brace and the next closing brace, in
    // order of appearance and with repeats.
    static QStringList names(const QString& text);
    // The names of text not in placeholders (exact, case-sensitive), in order, with repeats.
    static QStringList wrong_names(const QString& text, const QStringList& placeholders);
    // "{names joined with ', '} cannot be used as placeholder".
    static QString message(const QStringList& wrong);
    // text with every occurrence of name between braces removed.
    static QString without(const QString& text, const QString& name);

    // text with each name between braces that matches a placeholder when
    // upper-cased written in upper case. Prompts are matched without regard
    // to case when a content is generated, so this keeps their meaning while
    // putting them in the form the editor accepts.
    static QString upper_cased_known(const QString& text, const QStringList& placeholders);
};
