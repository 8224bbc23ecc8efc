/*
 * Opens the content a bulk row writes into, either reopening the one named in row.content_name or
 * creating a new one. For a new content, find_target checks the row's target, create picks and
 * checks a name and writes an empty document, and open then sets the session's template, target
 * and topic and saves it. A reopened content must still exist. Each failure leaves its reason in
 * row.error and returns null. Once the content is opened, load_written_values copies the string
 * values already in the document into the session, and write adds one element and saves.
 */
#include "workspace/BulkRowContent.h"

#include "config/ContentTypeConfig.h"
#include "config/ContentTypeTargetConfig.h"
#include "core/Utils.h"
#include "storage/ContentManager.h"
#include "storage/DocumentName.h"
#include "workspace/ContentSession.h"
#include "workspace/TemplatePrompts.h"

namespace {
const QString DEFAULT_TEMPLATE = QStringLiteral("default");

QString template_of(const BulkRow& row) {
    return row.template_name.isEmpty() ? DEFAULT_TEMPLATE : row.template_name;
}
} // namespace

BulkRowContent::BulkRowContent(std::unique_ptr<ContentSession> session) : _session(std::move(session)) {}

BulkRowContent::~BulkRowContent() = default;

std::unique_ptr<BulkRowContent> BulkRowContent::open(BulkRow& row, const TemplatePrompts& prompts,
                                                     const Naming& naming) {
    // An empty content_name means no former run created a content, so the target is checked and a
    // new content is made; otherwise the stored name is reopened and its saved template and target
    // are kept.
    const bool created = row.content_name.isEmpty();
    QString target_kind;
    // The target is checked before create, so a bad target fails the row before any file is
    // written.
    if (created && !find_target(row, prompts, target_kind))
        return nullptr;
    const auto content = created ? create(row, prompts, naming)
                                 : std::make_shared<ContentManager>(
                                       row.content_type + QStringLiteral("/contents/") + row.content_name);
    if (!content)
        return nullptr;
    // A content deleted since the former run fails the row instead of being recreated under the
    // same name.
    if (!created && !content->_exist()) {
        row.error = QStringLiteral("The content \"%1\" written for \"%2\" no longer exists, so its missing "
                                   "elements cannot be added. Import the topic again to write a new one.")
                        .arg(row.content_name, row.topic);
        return nullptr;
    }
    auto session = std::make_unique<ContentSession>(content, prompts.content_type(), prompts.elements());
    session->set_topic(row.topic);
    if (created) {
        session->choose_template(to_std(template_of(row)));
        if (!target_kind.isEmpty())
            session->restore_target(to_std(target_kind), to_std(row.target));
        session->save();
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<BulkRowContent> opened(new BulkRowContent(std::move(session)));
    // Runs for both new and reopened contents, so on a retry the remaining elements see the text
    // of those already written.
    opened->load_written_values();
    return opened;
}

// The row names a target document; its content keeps the target's kind
// ("wordpress") beside that name.
bool BulkRowContent::find_target(BulkRow& row, const TemplatePrompts& prompts, QString& kind) {
    if (row.target.isEmpty())
        return true;
    if (const auto target = prompts.content_type()->target_holding(row.target)) {
        kind = target->_name;
        return true;
    }
    row.error = QStringLiteral("The target \"%1\" does not exist for the content type \"%2\", so \"%3\" was "
                               "not written. Choose a target that exists, then retry the row.")
                    .arg(row.target, row.content_type, row.topic);
    return false;
}

std::shared_ptr<ContentManager> BulkRowContent::create(BulkRow& row, const TemplatePrompts& prompts,
                                                       const Naming& naming) {
    // With no hook, or a hook that returns an empty name, the topic itself becomes the name: a
    // hook returning "" for "Best pans" names the content "Best pans".
    QString name = naming ? naming(row.topic) : QString();
    if (name.isEmpty())
        name = row.topic;
    // Checked before any path is built, so a name that documents cannot take fails the row with
    // the checker's reason.
    const QString problem = DocumentName::new_name_problem(name);
    if (!problem.isEmpty()) {
        row.error = QStringLiteral("No content was created for \"%1\": %2").arg(row.topic, problem);
        return nullptr;
    }
    auto content = std::make_shared<ContentManager>(row.content_type + QStringLiteral("/contents/") + name);
    // A content of that name is someone's work: never written over.
    if (content->_exist()) {
        row.error = QStringLiteral("A content named \"%1\" already exists, so \"%2\" was not written. "
                                   "Rename one of them, then retry the row.")
                        .arg(name, row.topic);
        return nullptr;
    }
    if (!content->_write(Json::object(), prompts.content_type()->labels())) {
        row.error = QStringLiteral("The content \"%1\" could not be created: %2. Check that the disk is not "
                                   "full, then retry the row.")
                        .arg(name, content->last_error());
        return nullptr;
    }
    // The manager's filename is stored, and open appends it to content_type/contents/ when the row
    // is resumed.
    row.content_name = content->filename;
    return content;
}

// The elements written before are the placeholders of the rest.
void BulkRowContent::load_written_values() {
    const Json& document = _session->document();
    for (const QString& element : _session->elements()) {
        const std::string key = to_std(element);
        // Only string values are loaded; a missing element, or one holding another JSON type, is
        // left for the run to write.
        if (document.contains(key) && document[key].is_string())
            _session->set_value(element, document[key]);
    }
}

QString BulkRowContent::write(const QString& element, const QString& text) {
    _session->write_element(element, text);
    // The element is put into the session before saving, so a failed save still leaves it there;
    // the returned sentence is what the caller shows.
    if (_session->save())
        return {};
    return QStringLiteral(
               "The %1 was written but could not be saved in \"%2\": %3. Check that the disk is not "
               "full, then retry the row.")
        .arg(element, _session->file(), _session->content()->last_error());
}
