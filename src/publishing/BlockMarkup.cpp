#include "publishing/BlockMarkup.h"

#include <QRegularExpression>
#include <optional>
#include <utility>

namespace {
// Elements that belong inside a paragraph rather than being blocks of their own.
const QStringList INLINE = {
    QStringLiteral("a"),    QStringLiteral("abbr"), QStringLiteral("b"),      QStringLiteral("br"),
    QStringLiteral("cite"), QStringLiteral("code"), QStringLiteral("del"),    QStringLiteral("em"),
    QStringLiteral("i"),    QStringLiteral("img"),  QStringLiteral("ins"),    QStringLiteral("kbd"),
    QStringLiteral("mark"), QStringLiteral("q"),    QStringLiteral("s"),      QStringLiteral("small"),
    QStringLiteral("span"), QStringLiteral("sub"),  QStringLiteral("strong"), QStringLiteral("sup"),
    QStringLiteral("time"), QStringLiteral("u"),
};
// Elements that have no closing tag.
const QStringList VOID_ELEMENTS = {
    QStringLiteral("area"), QStringLiteral("br"),    QStringLiteral("col"),    QStringLiteral("embed"),
    QStringLiteral("hr"),   QStringLiteral("img"),   QStringLiteral("input"),  QStringLiteral("link"),
    QStringLiteral("meta"), QStringLiteral("param"), QStringLiteral("source"), QStringLiteral("track"),
    QStringLiteral("wbr"),
};
const QString COMMENT_START = QStringLiteral("<!--");
const QString COMMENT_END = QStringLiteral("-->");
const QString BLOCK_SEPARATOR = QStringLiteral("\n\n");
// Lists and quotes nested deeper than this stay as written, in an HTML block,
// so that no body can exhaust the stack.
constexpr int MAX_DEPTH = 32;

struct Element {
    QString name; // lower case
    QString attributes;
    QString inner;
    qsizetype end = 0; // just past the element
};

bool is_name_char(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('-');
}

bool starts_tag(const QString& html, qsizetype i) {
    return html.at(i) == QLatin1Char('<') && i + 1 < html.size() && html.at(i + 1).isLetter();
}

bool starts_comment(const QString& html, qsizetype i) {
    return QStringView(html).mid(i).startsWith(COMMENT_START);
}

// A tag, a closing tag or a comment: what ends a run of text. A lone "<"
// (as in "a < b") is text.
bool starts_markup(const QString& html, qsizetype i) {
    if (html.at(i) != QLatin1Char('<') || i + 1 >= html.size())
        return false;
    const QChar next = html.at(i + 1);
    return next.isLetter() || next == QLatin1Char('/') || next == QLatin1Char('!');
}

qsizetype next_markup(const QString& html, qsizetype from) {
    qsizetype i = from;
    while (i < html.size() && !starts_markup(html, i))
        ++i;
    return i;
}

QString tag_name(const QString& html, qsizetype from) {
    qsizetype i = from;
    while (i < html.size() && is_name_char(html.at(i)))
        ++i;
    return html.mid(from, i - from).toLower();
}

// Just past the ">" of the tag at start, skipping quoted attribute values; -1 when it never closes.
qsizetype tag_end(const QString& html, qsizetype start) {
    QChar quote;
    for (qsizetype i = start + 1; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i + 1;
        }
    }
    return -1;
}

qsizetype comment_end(const QString& html, qsizetype start) {
    const qsizetype end = html.indexOf(COMMENT_END, start + COMMENT_START.size());
    return end < 0 ? html.size() : end + COMMENT_END.size();
}

// The start and end of the tag closing an element named name whose content
// begins at from; elements of the same name inside it are counted.
std::optional<std::pair<qsizetype, qsizetype>> closing_tag(const QString& html, const QString& name,
                                                           qsizetype from) {
    int depth = 0;
    qsizetype i = from;
    while ((i = html.indexOf(QLatin1Char('<'), i)) >= 0) {
        if (starts_comment(html, i)) {
            i = comment_end(html, i);
            continue;
        }
        const bool closes = i + 1 < html.size() && html.at(i + 1) == QLatin1Char('/');
        const QString found = tag_name(html, i + (closes ? 2 : 1));
        if (found.isEmpty()) {
            ++i;
            continue;
        }
        const qsizetype end = tag_end(html, i);
        if (end < 0)
            return std::nullopt;
        if (found == name) {
            if (closes && depth == 0)
                return std::make_pair(i, end);
            if (closes)
                --depth;
            else if (html.at(end - 2) != QLatin1Char('/'))
                ++depth;
        }
        i = end;
    }
    return std::nullopt;
}

// The element whose tag starts at start; nothing when it is not closed.
std::optional<Element> element_at(const QString& html, qsizetype start) {
    Element element;
    element.name = tag_name(html, start + 1);
    const qsizetype open_end = tag_end(html, start);
    if (open_end < 0)
        return std::nullopt;
    const bool self_closing = html.at(open_end - 2) == QLatin1Char('/');
    const qsizetype attributes_start = start + 1 + element.name.size();
    element.attributes = html.mid(attributes_start, open_end - 1 - attributes_start).trimmed();
    if (element.attributes.endsWith(QLatin1Char('/')))
        element.attributes.chop(1);
    element.attributes = element.attributes.trimmed();
    if (self_closing || VOID_ELEMENTS.contains(element.name)) {
        element.end = open_end;
        return element;
    }
    const auto close = closing_tag(html, element.name, open_end);
    if (!close)
        return std::nullopt;
    element.inner = html.mid(open_end, close->first - open_end);
    element.end = close->second;
    return element;
}

QString block(const QString& name, const QString& attributes, const QString& content) {
    const QString opening = attributes.isEmpty() ? name : name + QLatin1Char(' ') + attributes;
    return QStringLiteral("<!-- wp:%1 -->\n%2\n<!-- /wp:%3 -->").arg(opening, content, name);
}

QString html_block(const QString& html) {
    return block(QStringLiteral("html"), QString(), html.trimmed());
}

QString paragraph(const QString& inner) {
    return block(QStringLiteral("paragraph"), QString(), QStringLiteral("<p>%1</p>").arg(inner));
}

const QRegularExpression& blank_line() {
    static const QRegularExpression pattern(QStringLiteral("\\n[ \\t\\r]*\\n"));
    return pattern;
}

// Text and inline elements between blocks: a paragraph for each blank-line separated part.
void flush(QString& run, QStringList& blocks) {
    for (const QString& part : run.split(blank_line())) {
        const QString text = part.trimmed();
        if (!text.isEmpty())
            blocks << paragraph(text);
    }
    run.clear();
}

std::optional<QString> list_block(const Element& list, int depth);

// The inside of a list item: its text, then its nested lists as list blocks.
// Nothing when the item holds what a list item block cannot (another block,
// or text after a nested list).
std::optional<QString> list_item_content(const QString& html, int depth) {
    QString text;
    QStringList nested;
    qsizetype i = 0;
    while (i < html.size()) {
        if (!starts_markup(html, i)) {
            const qsizetype next = next_markup(html, i);
            const QString piece = html.mid(i, next - i);
            if (!nested.isEmpty() && !piece.trimmed().isEmpty())
                return std::nullopt;
            text += piece;
            i = next;
            continue;
        }
        const std::optional<Element> element = starts_tag(html, i) ? element_at(html, i) : std::nullopt;
        if (!element)
            return std::nullopt;
        const bool is_list = element->name == QLatin1String("ul") || element->name == QLatin1String("ol");
        if (is_list) {
            const std::optional<QString> inner_list = list_block(*element, depth + 1);
            if (!inner_list)
                return std::nullopt;
            nested << *inner_list;
        } else if (INLINE.contains(element->name) && nested.isEmpty()) {
            text += html.mid(i, element->end - i);
        } else {
            return std::nullopt;
        }
        i = element->end;
    }
    return text.trimmed() + nested.join(BLOCK_SEPARATOR);
}

// A ul or ol of list items only; nothing when it holds anything else.
std::optional<QString> list_block(const Element& list, int depth) {
    if (!list.attributes.isEmpty() || depth > MAX_DEPTH)
        return std::nullopt;
    QStringList items;
    const QString& html = list.inner;
    qsizetype i = 0;
    while (i < html.size()) {
        if (html.at(i).isSpace()) {
            ++i;
            continue;
        }
        const std::optional<Element> item = starts_tag(html, i) ? element_at(html, i) : std::nullopt;
        if (!item || item->name != QLatin1String("li") || !item->attributes.isEmpty())
            return std::nullopt;
        const std::optional<QString> content = list_item_content(item->inner, depth);
        if (!content)
            return std::nullopt;
        items << block(QStringLiteral("list-item"), QString(), QStringLiteral("<li>%1</li>").arg(*content));
        i = item->end;
    }
    const QString attributes =
        list.name == QLatin1String("ol") ? QStringLiteral("{\"ordered\":true}") : QString();
    return block(
        QStringLiteral("list"), attributes,
        QStringLiteral("<%1 class=\"wp-block-list\">%2</%1>").arg(list.name, items.join(BLOCK_SEPARATOR)));
}

QString heading(const Element& element) {
    const int level = element.name.at(1).digitValue();
    const QString attributes = level == 2 ? QString() : QStringLiteral("{\"level\":%1}").arg(level);
    return block(QStringLiteral("heading"), attributes,
                 QStringLiteral("<%1 class=\"wp-block-heading\">%2</%1>").arg(element.name, element.inner));
}

bool is_heading(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^h[1-6]$"));
    return pattern.match(name).hasMatch();
}

QStringList blocks_of(const QString& html, int depth);

QString quote(const Element& element, int depth) {
    return block(QStringLiteral("quote"), QString(),
                 QStringLiteral("<blockquote class=\"wp-block-quote\">%1</blockquote>")
                     .arg(blocks_of(element.inner, depth + 1).join(BLOCK_SEPARATOR)));
}

// The block of an element outside paragraphs; outer: the element as written.
QString block_of(const Element& element, const QString& outer, int depth) {
    // Attributes (a class, an anchor) would be dropped or make the editor
    // call the block invalid: such an element is kept as written.
    if (!element.attributes.isEmpty())
        return html_block(outer);
    if (element.name == QLatin1String("p"))
        return paragraph(element.inner);
    if (is_heading(element.name))
        return heading(element);
    if (element.name == QLatin1String("blockquote") && depth < MAX_DEPTH)
        return quote(element, depth);
    if (element.name == QLatin1String("ul") || element.name == QLatin1String("ol"))
        return list_block(element, depth).value_or(html_block(outer));
    return html_block(outer);
}

QStringList blocks_of(const QString& html, int depth) {
    QStringList blocks;
    QString run; // text and inline elements waiting for their paragraph
    qsizetype i = 0;
    while (i < html.size()) {
        if (!starts_markup(html, i)) {
            const qsizetype next = next_markup(html, i);
            run += html.mid(i, next - i);
            i = next;
            continue;
        }
        const std::optional<Element> element = starts_tag(html, i) ? element_at(html, i) : std::nullopt;
        if (element && INLINE.contains(element->name)) {
            run += html.mid(i, element->end - i);
            i = element->end;
            continue;
        }
        flush(run, blocks);
        if (element) {
            blocks << block_of(*element, html.mid(i, element->end - i), depth);
            i = element->end;
        } else if (starts_comment(html, i)) {
            const qsizetype end = comment_end(html, i);
            blocks << html_block(html.mid(i, end - i));
            i = end;
        } else if (starts_tag(html, i)) {
            // An element left open: the rest is kept as written.
            blocks << html_block(html.mid(i));
            i = html.size();
        } else {
            // A stray closing tag or declaration.
            const qsizetype end = tag_end(html, i);
            const qsizetype stop = end < 0 ? html.size() : end;
            blocks << html_block(html.mid(i, stop - i));
            i = stop;
        }
    }
    flush(run, blocks);
    return blocks;
}

QString plain_paragraphs(const QString& text) {
    QStringList blocks;
    for (const QString& part : text.split(blank_line())) {
        const QString trimmed = part.trimmed();
        if (trimmed.isEmpty())
            continue;
        QString escaped = trimmed.toHtmlEscaped();
        escaped.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        blocks << paragraph(escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    }
    return blocks.join(BLOCK_SEPARATOR);
}

bool has_markup(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (starts_markup(text, i))
            return true;
    return false;
}
} // namespace

const char* const BlockMarkup::OPTION = "block_markup";
const QStringList BlockMarkup::CHOICES = {QStringLiteral("No"), QStringLiteral("Yes")};

bool BlockMarkup::wanted(const Json& target) {
    if (!target.is_object() || !target.contains(OPTION))
        return false;
    const Json& value = target.at(OPTION);
    if (value.is_boolean())
        return value.get<bool>();
    const QString text = json_qstring(value).trimmed();
    return text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
           text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString BlockMarkup::from_body(const QString& body) {
    if (body.trimmed().isEmpty())
        return {};
    if (body.contains(QLatin1String("<!-- wp:")))
        return body;
    if (!has_markup(body))
        return plain_paragraphs(body);
    return blocks_of(body, 0).join(BLOCK_SEPARATOR);
}

Json BlockMarkup::apply(Json fields, const Json& target) {
    if (wanted(target) && fields.is_object() && fields.contains("content") &&
        fields.at("content").is_string())
        fields["content"] = to_std(from_body(json_qstring(fields.at("content"))));
    return fields;
}
