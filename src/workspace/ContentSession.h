#pragma once
#include "core/Json.h"
#include "publishing/PostOptions.h"
#include "publishing/Publication.h"
#include "storage/GeneratedImage.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class ContentManager;
class ContentTypeConfig;

// One open content: its stored document, the element values being edited, the
// topic, the template and target chosen, and the options of the last run. The
// workspace view and its dialogs read and change the content only through
// here; a generation or publishing run writes its results here too, so either
// can run without any widget.
//
// Element values mirror the editors: null while an element has had no text.
// A null that the user did not clear stands for a stored value the editor could
// not show, which a save keeps as it is.
class ContentSession : public QObject {
    Q_OBJECT
  public:
    // content_type: null to look it up from the document. elements: the element
    // names of the content type, in layout order (see set_elements).
    ContentSession(std::shared_ptr<ContentManager> content, std::shared_ptr<ContentTypeConfig> content_type,
                   const QStringList& elements = {}, QObject* parent = nullptr);

    const std::shared_ptr<ContentManager>& content() const { return _content; }
    // Null when the document names a type that is not configured.
    const std::shared_ptr<ContentTypeConfig>& content_type() const { return _content_type; }
    // The document as read when opened, since changed by the choices and publishing.
    const Json& document() const { return _document; }
    QString document_text(const char* key) const;
    // The document's file path, for the log.
    QString file() const;
    // The document as stored now (pictures and flags included).
    Json stored_document() const;

    QStringList elements() const { return _elements; }
    // The elements edited, every value null until set.
    void set_elements(const QStringList& elements);
    const Json& values() const { return _values; }
    QString value_text(const QString& element) const;
    // From an editor: no signal, the editor shows it already.
    void set_value(const QString& element, const Json& value, bool cleared = false);
    // From a run: the views show it on element_written.
    void write_element(const QString& element, const QString& text);
    // From a run while the service writes: the piece goes after the element's
    // text, and the views add it on element_extended.
    void extend_element(const QString& element, const QString& piece);

    QString topic() const { return _topic; }
    void set_topic(const QString& topic) { _topic = topic; }

    QString current_template() const { return document_text("current_template"); }
    // name: text, or null for no template (a cancelled choice restores null).
    void choose_template(const Json& name);
    QString target_name() const { return document_text("target_name"); }
    QString target_conf() const { return document_text("target_conf"); }
    // A new target has no configuration chosen yet.
    void choose_target(const Json& name);
    void choose_target_conf(const QString& conf);
    // Puts back a choice as it was (a cancelled choice), configuration included.
    void restore_target(const Json& name, const Json& conf);
    // Whether the content type has a target of this name.
    bool has_target(const QString& name) const;

    // The content's categories, when it is posted and its slug; the defaults
    // for a document that never had them.
    PostOptions post_options() const;
    // Kept with the next save, like the other choices; post_options_changed when they differ.
    void set_post_options(const PostOptions& options);

    // The options of the last full run ("seo", "html"); empty before the first.
    const Json& last_run_options() const { return _last_run_options; }
    // The options of the latest run: a full run's, or a single element's.
    const Json& run_options() const { return _run_options; }
    void set_run_options(const Json& options, bool full_run);

    // Whether a run regenerates the pictures of the image element.
    bool generate_image() const;
    void set_generate_image(bool replace);
    bool has_images() const { return !images().empty(); }
    // The stored picture entries; an empty list when there are none.
    Json images() const;
    bool save_images(const std::vector<GeneratedImage>& images);
    void choose_image(const QString& path);

    // Writes the element values, the topic and the choices; false (and
    // save_failed) when the file could not be written.
    bool save();
    bool has_unsaved_changes() const;

    // What a publication takes: the values, the target, the post id, the post
    // options, and the options of the last full run with the style and
    // language of the moment.
    Publication publication(const Json& placeholders) const;
    // The post id a publication returned; kept in the document at once.
    void store_remote_id(long long id);

  Q_SIGNALS:
    void element_written(const QString& element, const QString& text);
    void element_extended(const QString& element, const QString& piece);
    void template_changed();
    void target_changed();
    void post_options_changed();
    void images_changed();
    // The content is on its site now, under this post id.
    void remote_id_stored(long long id);
    // The text says what failed, in the user's words.
    void save_failed(const QString& text);

  private:
    Json stored(const char* key) const;
    std::shared_ptr<ContentTypeConfig> type_of_document() const;

    std::shared_ptr<ContentManager> _content;
    std::shared_ptr<ContentTypeConfig> _content_type;
    Json _document = Json::object();
    QStringList _elements;
    Json _values = Json::object();
    QSet<QString> _cleared;
    QString _topic;
    Json _last_run_options = Json::object();
    Json _run_options = Json::object();
};
