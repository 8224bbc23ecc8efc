#pragma once
#include "core/Json.h"
#include <QString>
#include <QStringList>
#include <vector>

// A prompt with replacement fields: "{name}" is a field, "{{" and "}}" stand
// for literal braces, and a lone brace makes the text unparsable.
class PromptTemplate {
  public:
    // Throws PromptTemplateError naming the position of a lone brace.
    explicit PromptTemplate(const QString& text);

    // The distinct field names, in character-code order.
    const QStringList& input_variables() const { return _input_variables; }

    // Replaces every field by its value's text (null gives empty text). Throws
    // PromptTemplateError naming a field that has no value.
    QString format(const Json& values) const;

  private:
    struct Piece {
        bool is_field;
        QString text; // literal text, or the field's name
    };
    std::vector<Piece> _pieces;
    QStringList _input_variables;
    int _size_hint = 0;
};
