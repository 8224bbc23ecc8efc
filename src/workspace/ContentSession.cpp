/*
 * Keeps one open content in memory: the document read from the content manager when constructed, a
 * map of element values that starts all null, the set of elements the user cleared, and the topic.
 * Template, target and post option choices change the in-memory document and emit a signal.
 * Element values change through set_value, write_element and extend_element. save() merges the
 * edited values with the document's keys and writes them through the manager. The picture and
 * image flag methods read and write the manager directly, not the in-memory document, and
 * has_unsaved_changes compares against a fresh read.
 */
#include "workspace/ContentSession.h"

#include "config/ContentConfig.h"
#include "config/ContentTypeConfig.h"
#include "core/Logger.h"
#include "storage/ContentManager.h"

namespace {
// Gives null Json for a non-object document or a missing key, so callers can test is_null without
// checking the type first.
Json value_of(const Json& document, const char* key) {
    return document.is_object() && document.contains(key) ? document[key] : Json();
}

// An element with no text yet (null) and one never stored count as the same empty text.
std::string text_of(const Json& map, const std::string& key) {
    return map.is_object() && map.contains(key) ? json_text(map[key]) : std::string();
}
} // namespace

ContentSession::ContentSession(std::shared_ptr<ContentManager> content,
                               std::shared_ptr<ContentTypeConfig> content_type, const QStringList& elements,
                               QObject* parent)
    : QObject(parent), _content(std::move(content)), _content_type(std::move(content_type)) {
    if (_content)
        _document = _content->_read();
    // Anything other than an object, including the null left when there is no manager, becomes an
    // empty object, so the key writes of the choose_ methods act on an object.
    if (!_document.is_object())
        _document = Json::object();
    // Must come after _document is set: type_of_document reads its content_type key before falling
    // back to the manager's own content_type.
    if (!_content_type)
        _content_type = type_of_document();
    set_elements(elements);
    _topic = document_text("topic");
}

std::shared_ptr<ContentTypeConfig> ContentSession::type_of_document() const {
    // The document's type name wins; the manager's is used only when the document names none. An
    // unknown name is logged, and content_type() stays null.
    QString type_name = document_text("content_type");
    if (type_name.isEmpty() && _content)
        type_name = _content->content_type;
    auto type = ContentConfig()._get_type(type_name);
    if (!type)
        logger().error(QStringLiteral("content type %1 of %2 is not configured, its workspace is empty")
                           .arg(type_name, _content ? _content->file : QString()));
    return type;
}

void ContentSession::set_elements(const QStringList& elements) {
    _elements = elements;
    // Any values and clear marks from before are dropped; each listed element gets a null entry,
    // and a name listed twice gets a single key.
    _values = Json::object();
    _cleared.clear();
    for (const QString& element : _elements)
        _values[to_std(element)] = nullptr;
}

Json ContentSession::stored(const char* key) const {
    return value_of(_document, key);
}

QString ContentSession::file() const {
    return _content ? _content->file : QString();
}

Json ContentSession::stored_document() const {
    return _content ? _content->_read() : Json::object();
}

QString ContentSession::document_text(const char* key) const {
    return json_qstring(stored(key));
}

QString ContentSession::value_text(const QString& element) const {
    return QString::fromStdString(text_of(_values, to_std(element)));
}

// cleared=true records that an empty or null value is the user's choice, so save() writes it
// instead of keeping the stored value.
void ContentSession::set_value(const QString& element, const Json& value, bool cleared) {
    _values[to_std(element)] = value;
    if (cleared)
        _cleared.insert(element);
    else
        _cleared.remove(element);
}

void ContentSession::write_element(const QString& element, const QString& text) {
    set_value(element, to_std(text));
    Q_EMIT element_written(element, text);
}

void ContentSession::extend_element(const QString& element, const QString& piece) {
    // Appended in place: a long body grows by the piece, not by a copy of itself.
    Json& value = _values[to_std(element)];
    // A non-string value (null, for instance) is first turned into text by value_text: a null
    // element extended with "ab" becomes "ab".
    if (value.is_string())
        value.get_ref<std::string&>() += to_std(piece);
    else
        value = to_std(value_text(element) + piece);
    // The element has text now, so a save must write it rather than treat it as cleared.
    _cleared.remove(element);
    Q_EMIT element_extended(element, piece);
}

void ContentSession::choose_template(const Json& name) {
    _document["current_template"] = name;
    Q_EMIT template_changed();
}

void ContentSession::choose_target(const Json& name) {
    _document["target_name"] = name;
    // A new target starts with no configuration, whatever was chosen for the former one.
    _document["target_conf"] = "";
    Q_EMIT target_changed();
}

void ContentSession::choose_target_conf(const QString& conf) {
    _document["target_conf"] = to_std(conf);
    Q_EMIT target_changed();
}

void ContentSession::restore_target(const Json& name, const Json& conf) {
    _document["target_name"] = name;
    _document["target_conf"] = conf;
    Q_EMIT target_changed();
}

bool ContentSession::has_target(const QString& name) const {
    try {
        // Resolving the target may throw; the error is logged and counts as no such target.
        return _content_type && _content_type->_get_target(name) != nullptr;
    } catch (const std::exception& error) {
        logger().error(QStringLiteral("the target %1 of %2 cannot be resolved: %3")
                           .arg(name, document_text("content_type"), QString::fromUtf8(error.what())));
        return false;
    }
}

PostOptions ContentSession::post_options() const {
    return PostOptions::from_json(_document);
}

void ContentSession::set_post_options(const PostOptions& options) {
    // Compared with the options parsed from the document: no change means no write and no signal.
    if (options == post_options())
        return;
    const Json stored_form = options.to_json();
    // Each key of the options' stored form overwrites the document's; keys the form does not hold
    // stay as they were.
    for (auto it = stored_form.begin(); it != stored_form.end(); ++it)
        _document[it.key()] = it.value();
    Q_EMIT post_options_changed();
}

void ContentSession::set_run_options(const Json& options, bool full_run) {
    _run_options = options;
    // A single-element run changes only _run_options; _last_run_options keeps the last full run's,
    // which publication() uses.
    if (full_run)
        _last_run_options = options;
}

bool ContentSession::generate_image() const {
    // Read from the manager on each call, not from _document, so a flag written by
    // set_generate_image is seen at once; any non-boolean counts as false.
    const Json flag = _content ? value_of(_content->_read(), "generate_image") : Json();
    return flag.is_boolean() && flag.get<bool>();
}

void ContentSession::set_generate_image(bool replace) {
    Json choice = Json::object();
    choice["generate_image"] = replace;
    // Only the generate_image key is handed to the manager; with no manager the choice is dropped
    // without a signal.
    if (_content && !_content->_write(choice))
        Q_EMIT save_failed(QStringLiteral("The content could not be saved: %1").arg(_content->last_error()));
}

Json ContentSession::images() const {
    const Json images = _content ? value_of(_content->_read(), "images") : Json();
    return images.is_array() ? images : Json::array();
}

bool ContentSession::save_images(const std::vector<GeneratedImage>& images) {
    if (!_content)
        return false;
    // Without a manager this returns false with no signal; images_changed is emitted only after a
    // successful store.
    if (!_content->_save_images(images)) {
        logger().error(QStringLiteral("the pictures of %1 could not be stored").arg(_content->file));
        Q_EMIT save_failed(
            QStringLiteral("The pictures could not be stored: %1").arg(_content->last_error()));
        return false;
    }
    Q_EMIT images_changed();
    return true;
}

void ContentSession::choose_image(const QString& path) {
    if (_content)
        _content->_update_image(path);
}

bool ContentSession::save() {
    if (!_content)
        return false;
    Json saved = Json::object();
    for (const QString& element : _elements) {
        const std::string key = to_std(element);
        const Json& value = _values[key];
        // A null the user did not clear keeps the stored value: body stored as "x" with value null
        // saves "x", but saves null once body is marked cleared.
        saved[key] = value.is_null() && !_cleared.contains(element) ? stored(key.c_str()) : value;
    }
    saved["topic"] = to_std(_topic);
    // These come from _document, so the choices made since opening are the ones written.
    for (const char* key : {"current_template", "remote_id", "target_name", "target_conf"})
        saved[key] = stored(key);
    // The target choice is text in stored documents, empty when there is none.
    for (const char* key : {"target_name", "target_conf"}) {
        if (saved[key].is_null())
            saved[key] = "";
    }
    // Only a document that has post options gets them: an older one keeps its keys as they were.
    for (const QString& key : PostOptions::KEYS) {
        if (_document.contains(to_std(key)))
            saved[to_std(key)] = _document[to_std(key)];
    }
    // The name comes from the manager's filename; type and id are carried over from the document
    // as read.
    saved["content_name"] = to_std(_content->filename);
    saved["content_type"] = stored("content_type");
    saved["content_id"] = stored("content_id");
    if (_content->_write(saved))
        return true;
    logger().error(
        QStringLiteral("content %1 was not saved: %2").arg(_content->file, _content->last_error()));
    Q_EMIT save_failed(QStringLiteral("The content could not be saved: %1").arg(_content->last_error()));
    return false;
}

bool ContentSession::has_unsaved_changes() const {
    if (!_content)
        return false;
    // Read fresh on each call, so the comparison is with the file as it is now.
    const Json on_disk = _content->_read();
    for (const QString& element : _elements) {
        const std::string key = to_std(element);
        // Compared as text, so a null value and an empty stored string count as equal.
        if (text_of(_values, key) != text_of(on_disk, key))
            return true;
    }
    // Template and target choices are not part of the comparison.
    return to_std(_topic) != text_of(on_disk, "topic") || post_options() != PostOptions::from_json(on_disk);
}

Publication ContentSession::publication(const Json& placeholders) const {
    Publication snapshot;
    snapshot.content = _values;
    snapshot.content_type = document_text("content_type");
    snapshot.target_name = target_name();
    snapshot.target_conf = target_conf();
    const Json remote_id = stored("remote_id");
    // A document with no post id yet publishes with an empty text id.
    snapshot.remote_id = remote_id.is_null() ? Json("") : remote_id;
    const PostOptions options = post_options();
    // Default options are left out of the snapshot.
    if (!options.is_default())
        snapshot.post_options = options.to_json();
    // The tag descriptions follow the options of the last full run, not the
    // switches of the moment.
    snapshot.params = _last_run_options;
    // Only style and language are taken from the placeholders; each overrides the same key of the
    // last full run's options.
    for (const char* key : {"style", "language"}) {
        if (placeholders.is_object() && placeholders.contains(key))
            snapshot.params[key] = placeholders[key];
    }
    return snapshot;
}

void ContentSession::store_remote_id(long long id) {
    // Zero and negative ids are ignored: nothing is stored and no signal is emitted.
    if (id <= 0)
        return;
    _document["remote_id"] = id;
    // save() copies remote_id from _document, so the id reaches the file together with the current
    // values.
    save();
    Q_EMIT remote_id_stored(id);
}
