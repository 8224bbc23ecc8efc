/*
 * Turns CSV text, or a plain list of lines, into bulk rows. preview reads records with CsvReader
 * and maps the header row's columns to fields through map_columns. A RowReader then checks each
 * later record against the configured choices, filling blank cells with defaults and refusing bad
 * records with a reason prefixed by their line. from_lines takes each non-blank line as a topic
 * with every default and no checks. The preview's columns also carry notes for headers that lost
 * their field to a better one.
 */
#include "workspace/BulkCsvImport.h"

#include "core/CsvReader.h"
#include "workspace/BulkDateText.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <optional>

namespace {
// FIELD_COUNT sizes the per-field arrays, and FIELD_NAMES must list the fields in this same order.
enum Field { Topic, Keywords, ContentType, Template, Target, Categories, PublishDate, FIELD_COUNT };

const char* const FIELD_NAMES[FIELD_COUNT] = {"Topic",  "Keywords",   "Content type", "Template",
                                              "Target", "Categories", "Publish date"};

// Header names per field, best first: "keyword" is the topic only when no
// other column is (a list of keywords to write about), else the keywords.
struct Alias {
    const char* header;
    Field field;
    // Lower is better: for each field, the column whose header has the lowest rank wins.
    int rank;
};
// Headers are compared after normalized(), so each entry here must be lowercase with single
// spaces.
const Alias ALIASES[] = {{"topic", Topic, 0},
                         {"title", Topic, 1},
                         {"subject", Topic, 2},
                         {"keyword", Topic, 3},
                         {"keywords", Keywords, 0},
                         {"key words", Keywords, 1},
                         {"focus keywords", Keywords, 2},
                         {"focus keyword", Keywords, 3},
                         {"content type", ContentType, 0},
                         {"contenttype", ContentType, 1},
                         {"type", ContentType, 2},
                         {"template", Template, 0},
                         {"template name", Template, 1},
                         {"target", Target, 0},
                         {"site", Target, 1},
                         {"website", Target, 2},
                         {"categories", Categories, 0},
                         {"category", Categories, 1},
                         {"publish date", PublishDate, 0},
                         {"publication date", PublishDate, 1},
                         {"publish at", PublishDate, 2},
                         {"date", PublishDate, 3}};

// "Content_Type", " content-type " and "CONTENT TYPE" are the same header.
QString normalized(const QString& header) {
    // Static so the pattern is built once; runs of whitespace, underscores and hyphens become one
    // space, so "Content_Type" gives "content type", while "contenttype" needs its own alias.
    static const QRegularExpression separators(QStringLiteral("[\\s_\\-]+"));
    return header.trimmed().toLower().replace(separators, QStringLiteral(" "));
}

std::optional<Alias> alias_of(const QString& header) {
    const QString name = normalized(header);
    for (const Alias& alias : ALIASES) {
        if (name == QLatin1String(alias.header))
            return alias;
    }
    return std::nullopt;
}

// The column index of each field; -1 when no column gives it.
using Mapping = std::array<int, FIELD_COUNT>;

Mapping map_columns(const QStringList& headers, std::vector<BulkImportPreview::Column>& columns) {
    Mapping mapping;
    mapping.fill(-1);
    std::array<int, FIELD_COUNT> best_rank;
    // 1000 is above every rank, so the first column naming a field always takes it.
    best_rank.fill(1000);
    std::vector<std::optional<Alias>> aliases;
    for (const QString& header : headers)
        aliases.push_back(alias_of(header));
    // A lone "keyword" column is the topic; beside a topic column it gives keywords.
    const auto is_keyword = [](const std::optional<Alias>& alias) {
        return alias && alias->field == Topic && alias->rank == 3;
    };
    bool other_topic = false;
    for (const auto& alias : aliases)
        other_topic = other_topic || (alias && alias->field == Topic && !is_keyword(alias));
    for (auto& alias : aliases) {
        if (other_topic && is_keyword(alias))
            alias = Alias{"keyword", Keywords, 4};
    }
    for (int i = 0; i < headers.size(); ++i) {
        const auto& alias = aliases[static_cast<size_t>(i)];
        // Only a strictly lower rank replaces, so among equal headers the leftmost column wins.
        if (alias && alias->rank < best_rank[alias->field]) {
            best_rank[alias->field] = alias->rank;
            mapping[alias->field] = i;
        }
    }
    for (int i = 0; i < headers.size(); ++i) {
        BulkImportPreview::Column column{headers[i], {}, {}};
        const auto& alias = aliases[static_cast<size_t>(i)];
        // The winning column shows its field, a recognized but losing column gets a note naming
        // the winner, and an unknown header gets neither.
        if (alias && mapping[alias->field] == i) {
            column.field = QLatin1String(FIELD_NAMES[alias->field]);
        } else if (alias) {
            column.note = QStringLiteral("The column \"%1\" already gives the %2.")
                              .arg(headers[mapping[alias->field]],
                                   QString::fromLatin1(FIELD_NAMES[alias->field]).toLower());
        }
        columns.push_back(std::move(column));
    }
    return mapping;
}

// The name as the choices spell it, found whatever the case; empty when none.
QString known(const QStringList& names, const QString& name) {
    // Returns the configured spelling, so a cell "NEWS" is stored as "News" when that is the
    // choice.
    for (const QString& candidate : names) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return {};
}

// Holds references only, so it must not outlive the record, mapping and choices; preview builds
// one per record as a temporary.
class RowReader {
  public:
    RowReader(const CsvReader::Record& record, const Mapping& mapping, const BulkImportChoices& choices)
        : _record(record), _mapping(mapping), _choices(choices) {}

    // The row, or the reason it is refused (without the line).
    std::optional<BulkRow> read(QString& reason) const {
        BulkRow row;
        row.topic = cell(Topic);
        if (row.topic.isEmpty())
            return refuse(reason, QStringLiteral("the topic is empty."));
        row.keywords = cell(Keywords);
        // Evaluation stops at the first failure, keeping its reason; the content type must come
        // first because template_name looks up the templates of row.content_type.
        if (!content_type(row, reason) || !template_name(row, reason) || !target(row, reason) ||
            !publish_date(row, reason))
            return std::nullopt;
        // With no categories column the defaults apply; a cell that is blank or only separators
        // splits to nothing and also falls back below.
        row.categories = _mapping[Categories] >= 0 ? BulkCsvImport::split_categories(cell(Categories))
                                                   : _choices.default_categories;
        if (row.categories.isEmpty())
            row.categories = _choices.default_categories;
        return row;
    }

  private:
    static std::nullopt_t refuse(QString& reason, const QString& why) {
        reason = why;
        return std::nullopt;
    }

    QString cell(Field field) const {
        const int index = _mapping[field];
        // A mapping of -1 or a record shorter than the header gives an empty cell instead of an
        // out-of-range read.
        return index >= 0 && index < _record.fields.size() ? _record.fields[index].trimmed() : QString();
    }

    bool content_type(BulkRow& row, QString& reason) const {
        const QString given = cell(ContentType);
        row.content_type =
            given.isEmpty() ? _choices.default_content_type : known(_choices.content_types, given);
        if (!row.content_type.isEmpty())
            return true;
        reason = given.isEmpty() ? QStringLiteral("no content type is given and none is chosen.")
                                 : QStringLiteral("there is no content type named \"%1\".").arg(given);
        return false;
    }

    bool template_name(BulkRow& row, QString& reason) const {
        const QStringList names = _choices.templates.value(row.content_type);
        const QString given = cell(Template);
        if (!given.isEmpty()) {
            row.template_name = known(names, given);
            if (row.template_name.isEmpty())
                reason = QStringLiteral("the content type \"%1\" has no template named \"%2\".")
                             .arg(row.content_type, given);
            return !row.template_name.isEmpty();
        }
        // The chosen template when the row's type has it, else the type's first.
        row.template_name = known(names, _choices.default_template);
        if (row.template_name.isEmpty() && !names.isEmpty())
            row.template_name = names.front();
        if (row.template_name.isEmpty())
            reason = QStringLiteral("the content type \"%1\" has no template.").arg(row.content_type);
        return !row.template_name.isEmpty();
    }

    bool target(BulkRow& row, QString& reason) const {
        const QString given = cell(Target);
        if (given.isEmpty()) {
            // A blank cell takes the default target even when that default is empty; this is never
            // a refusal.
            row.target = _choices.default_target;
            return true;
        }
        row.target = known(_choices.targets, given);
        if (row.target.isEmpty())
            reason = QStringLiteral("there is no target named \"%1\".").arg(given);
        return !row.target.isEmpty();
    }

    bool publish_date(BulkRow& row, QString& reason) const {
        const QString given = cell(PublishDate);
        // A blank date leaves publish_date as the row was built and accepts the row.
        if (given.isEmpty())
            return true;
        // Read in the chosen time zone, with the default time when the text gives none; an invalid
        // result refuses the row.
        row.publish_date = BulkDateText::parse(given, _choices.time_zone, _choices.default_time);
        if (!row.publish_date.isValid())
            reason = BulkDateText::not_understood(given);
        return row.publish_date.isValid();
    }

    const CsvReader::Record& _record;
    const Mapping& _mapping;
    const BulkImportChoices& _choices;
};

bool is_empty(const CsvReader::Record& record) {
    // An unterminated record never counts as empty, so it still reaches its refusal in preview.
    return !record.unterminated &&
           std::all_of(record.fields.begin(), record.fields.end(),
                       [](const QString& field) { return field.trimmed().isEmpty(); });
}

QString line_sentence(int line, const QString& reason) {
    return QStringLiteral("Line %1: %2").arg(line).arg(reason);
}
} // namespace

QStringList BulkCsvImport::split_categories(const QString& cell) {
    // A pipe anywhere wins over commas: "News|Tech, AI" gives "News" and "Tech, AI". Repeats are
    // dropped whatever their case, keeping the first spelling, so "News, news" gives "News".
    const QChar separator = cell.contains(QLatin1Char('|')) ? QLatin1Char('|') : QLatin1Char(',');
    QStringList categories;
    for (const QString& part : cell.split(separator)) {
        const QString name = part.trimmed();
        if (!name.isEmpty() && !categories.contains(name, Qt::CaseInsensitive))
            categories.append(name);
    }
    return categories;
}

BulkImportPreview BulkCsvImport::preview(const QString& csv_text, const BulkImportChoices& choices) {
    BulkImportPreview preview;
    const std::vector<CsvReader::Record> records = CsvReader::read(csv_text);
    if (records.empty()) {
        preview.problem = QStringLiteral("The file is empty: it needs a header row and one row per topic.");
        return preview;
    }
    // The first record is the header; the columns are filled for display even when no topic column
    // is found below.
    const Mapping mapping = map_columns(records.front().fields, preview.columns);
    if (mapping[Topic] < 0) {
        preview.problem = QStringLiteral("No column gives the topic: name the column of topics \"topic\", "
                                         "\"title\", \"subject\" or \"keyword\" in the header row.");
        return preview;
    }
    // Starts at 1 to skip the header row.
    for (size_t i = 1; i < records.size(); ++i) {
        const CsvReader::Record& record = records[i];
        // Spreadsheets save the empty rows below a table as ",,,,".
        if (is_empty(record))
            continue;
        // The file ended inside a quoted cell, so the record is refused without its fields being
        // read.
        if (record.unterminated) {
            preview.refused.push_back(
                {record.line, line_sentence(record.line, QStringLiteral("a quoted cell is not closed: the "
                                                                        "file ends inside it."))});
            continue;
        }
        QString reason;
        if (std::optional<BulkRow> row = RowReader(record, mapping, choices).read(reason))
            preview.rows.push_back(std::move(*row));
        else
            preview.refused.push_back({record.line, line_sentence(record.line, reason)});
    }
    return preview;
}

std::vector<BulkRow> BulkCsvImport::from_lines(const QString& text, const BulkImportChoices& choices) {
    std::vector<BulkRow> rows;
    // CRLF is tried first in the alternation, so a Windows line break does not make an extra empty
    // line.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString& line : lines) {
        BulkRow row;
        row.topic = line.trimmed();
        // Blank lines are dropped; nothing else is filtered, so repeated topics give repeated
        // rows.
        if (row.topic.isEmpty())
            continue;
        // The defaults are copied unchecked and may be empty when the configuration offers
        // nothing.
        row.content_type = choices.default_content_type;
        row.template_name = choices.default_template;
        row.target = choices.default_target;
        row.categories = choices.default_categories;
        rows.push_back(std::move(row));
    }
    return rows;
}
