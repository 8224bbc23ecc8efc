#pragma once
#include "core/Json.h"
#include "gui/common/ContentBlueprintWidget.h"

#include <QHash>
#include <QSet>
#include <QTimer>

// The content itself: one tab per component, one editor per element of the
// element's kind. Every change of an editor is mirrored at once into
// _placeholders, the content's current state that prompts, saving, export,
// publishing and the status bar read.
class ContentWidget : public ContentBlueprintWidget {
    Q_OBJECT
  public:
    // parent: the workspace; template_name: the content's current template.
    ContentWidget(QWidget* parent, std::shared_ptr<ContentTypeConfig> content_type,
                  const QString& template_name);

    // Element names in layout order (the keys of _placeholders).
    QStringList element_names() const;
    // The editor of an element, or null.
    QWidget* editor(const QString& element) const;
    // The lower-cased class name of the element's editor ("qlineedit", "qtextedit", "contentimage").
    QString editor_kind(const QString& element) const;
    // Writes a text into the element's editor; its change notification stores it.
    void set_element_text(const QString& element, const QString& text);
    // Adds a piece the service just wrote after the element's text; a view
    // that showed the end keeps showing it.
    void extend_element_text(const QString& element, const QString& piece);
    // Empties the element's editor and forgets its value (null).
    void clear_element(const QString& element);
    // Whether the element's null value means "emptied by the user" rather than
    // "not shown since the workspace opened" (a stored value the editor could
    // not take, which a save must leave as it is).
    bool was_cleared(const QString& element) const { return _cleared.contains(element); }
    // A drop-down element shows only texts it lists: add the document's values
    // of such elements to their lists before filling the editors.
    void add_select_values(const Json& document);
    // Fills the editors from a stored document, without a status bar rebuild per element.
    void show_document(const Json& document);
    // Shows the content's picture entries under the image element, if it has one.
    void show_images(const Json& images);
    // Off while the workspace fills the editors, so building a workspace does
    // not rebuild the window's status bar for every body it loads.
    void set_status_bar_updates(bool enabled) { _status_bar_updates = enabled; }

    // How long typing must pause before a large body's readability is measured again.
    static constexpr int STATUS_BAR_PAUSE_MS = 400;

    // Element name to current text, or null while the element has had no text.
    Json _placeholders = Json::object();
    QString template_name;

  Q_SIGNALS:
    // An element's value changed in its editor; cleared: emptied by the user.
    void value_changed(const QString& element, const Json& value, bool cleared);
    // The user chose the picture stored at this path.
    void image_chosen(const QString& path);

  private:
    void _add_tabs();
    QWidget* build_tab(const ContentTypeWidgetComponentConfig& component);
    QWidget* create_editor(const ContentTypeWidgetComponentConfig& component, const QString& element,
                           QWidget* tab);
    void track(QWidget* editor, const QString& element);
    void store(const QString& element, const QString& value);
    // Appends a streamed piece to the element's kept value; false when there is none to append to.
    bool take_piece(const QString& element, const QString& piece);
    // The window's status bar follows the body: at once, or after a pause in
    // typing when the body is large.
    void body_changed(int length);
    void rebuild_status_bar();

    QHash<QString, QWidget*> editors;
    QSet<QString> _cleared;
    bool _status_bar_updates = true;
    // While a body streams in, the status bar is measured once per pause
    // interval rather than for every piece.
    bool _streaming = false;
    // The piece being appended to an editor by extend_element_text, while it is.
    const QString* _extending = nullptr;
    QTimer _status_bar_timer;
};
