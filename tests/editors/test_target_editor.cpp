// The target editor: one page per target of the type shown, with a field per
// api entry, and the rebuild of targets and pages when the type changes.
#include "editors/EditorsFixture.h"
#include "fakes/FakeWordpressServer.h"
#include "gui/common/SuggestionList.h"
#include "gui/common/WidgetBinding.h"
#include "gui/configuration/TargetWidget.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using namespace editors_fixture;

// Each test slot builds its own TargetWidget. Only the resource root is shared: it is created once
// before any test and freed after the last.
class TestTargetEditor : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { _resources.reset(); }
    void lists_types_and_targets_of_first_type();
    void page_has_name_then_api_fields_data();
    void page_has_name_then_api_fields();
    void target_choice_switches_page_and_name_field();
    void type_change_rebuilds_targets_and_pages();
    void type_without_targets_offers_nothing_to_save();
    void fields_read_back_by_name();
    void every_control_has_an_accessible_name();
    void connection_test_says_what_is_wrong_data();
    void connection_test_says_what_is_wrong();
    void post_type_and_status_are_offered_from_the_site();
    void block_markup_switch_loads_saved_targets_data();
    void block_markup_switch_loads_saved_targets();

  private:
    static QStringList combo_items(const QComboBox* combo);
    // Owned here so the written configuration lasts for every test;
    // block_markup_switch_loads_saved_targets rewrites it and puts the original back.
    std::unique_ptr<TestResourceRoot> _resources;
};

// The environment check runs before the resources are built, and both run once for the whole
// class.
void TestTargetEditor::initTestCase() {
    TestEnvironment::require_scratch_home();
    _resources = make_resources();
}

// Collects item texts in index order; a combo with no items gives an empty list.
QStringList TestTargetEditor::combo_items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// A fresh editor shows the first type, article, with its targets in YAML order: wordpress, then
// ghost. The wordpress page is current and its name field is the one exposed.
void TestTargetEditor::lists_types_and_targets_of_first_type() {
    TargetWidget editor;
    QVERIFY(editor.minimumWidth() >= 500);
    QCOMPARE(combo_items(editor.contents_list), (QStringList{"article", "memo", "digest"}));
    QCOMPARE(editor.contents_list->currentIndex(), 0);
    QCOMPARE(combo_items(editor.targets_list), (QStringList{"wordpress", "ghost"}));
    QCOMPARE(editor.targets_list->currentIndex(), 0);
    QCOMPARE(editor.stackedWidget->count(), 2);
    QCOMPARE(editor.stackedWidget->currentWidget(), editor.target_page(QStringLiteral("wordpress")));
    // Pages are named target plus "_widget" and are stacked in target order, so ghost is at index
    // 1.
    QCOMPARE(editor.member(QStringLiteral("ghost_widget")), editor.stackedWidget->widget(1));
    QCOMPARE(editor.name, editor.target_field(QStringLiteral("wordpress"), QStringLiteral("name")));
    QCOMPARE(editor.name_field(), editor.name);
    // No captions above the two lists.
    QCOMPARE(editor.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
}

// After name, the expected fields are in character-code order, not YAML order. Wordpress lists
// user, post_type, host, password, post_status in the YAML but is expected as host, password,
// post_status, post_type, user.
void TestTargetEditor::page_has_name_then_api_fields_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("classes");
    // Fields by character code, each editor of its kind.
    QTest::newRow("wordpress") << "article"
                               << "wordpress"
                               << QStringList{"name", "host", "password", "post_status", "post_type", "user"}
                               << QStringList{"QLineEdit", "QLineEdit", "QLineEdit",
                                              "QLineEdit", "QLineEdit", "QLineEdit"};
    QTest::newRow("textarea field") << "article"
                                    << "ghost" << QStringList{"name", "key", "url"}
                                    << QStringList{"QLineEdit", "QTextEdit", "QLineEdit"};
    // A select field is expected to become a combo box, and a textarea a QTextEdit.
    QTest::newRow("select field") << "digest"
                                  << "medium" << QStringList{"name", "channel", "token"}
                                  << QStringList{"QLineEdit", "QComboBox", "QLineEdit"};
}

void TestTargetEditor::page_has_name_then_api_fields() {
    QFETCH(QString, type);
    QFETCH(QString, target);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, classes);
    TargetWidget editor;
    // For article this matches the current type, so no switch happens; for digest the targets and
    // pages are rebuilt first.
    editor.contents_list->setCurrentText(type);
    QWidget* page = editor.target_page(target);
    QVERIFY(page);
    QCOMPARE(page->objectName(), target + QStringLiteral("_widget"));

    // Captions in layout order, each above its editor.
    QStringList captions;
    QStringList names;
    QStringList kinds;
    // Walks the page layout, skipping non-labels. Each caption must be followed at the next index
    // by the editor it names, which is confirmed through its buddy.
    for (int i = 0; i < page->layout()->count(); ++i) {
        auto* label = qobject_cast<QLabel*>(page->layout()->itemAt(i)->widget());
        // The connection test's answer is no caption.
        if (!label || label->objectName() == QLatin1String("connection_result"))
            continue;
        captions << label->text();
        QWidget* editor_below = page->layout()->itemAt(i + 1)->widget();
        QCOMPARE(label->buddy(), editor_below);
        names << editor_below->objectName();
        kinds << QString::fromLatin1(editor_below->metaObject()->className());
    }
    QStringList expected_captions = fields;
    // Only the first caption differs from its field name: "Name:" instead of "name", while api
    // captions read as the raw key, e.g. "host".
    expected_captions[0] = QStringLiteral("Name:");
    QCOMPARE(captions, expected_captions);
    QCOMPARE(names, fields);
    QCOMPARE(kinds, classes);

    auto* name_field = qobject_cast<QLineEdit*>(editor.target_field(target, QStringLiteral("name")));
    QVERIFY(name_field);
    QCOMPARE(name_field->placeholderText(), QStringLiteral("Enter target name here"));
    // Only the password is masked.
    for (const QString& field : fields) {
        if (auto* line = qobject_cast<QLineEdit*>(editor.target_field(target, field)))
            QCOMPARE(line->echoMode(),
                     field == QStringLiteral("password") ? QLineEdit::Password : QLineEdit::Normal);
    }
}

void TestTargetEditor::target_choice_switches_page_and_name_field() {
    TargetWidget editor;
    // Built after the editor, so switches made while the editor was constructed are not counted.
    const SwitchRecorder switched(&editor);
    QLineEdit* wordpress_name = editor.name;
    editor.targets_list->setCurrentIndex(1);
    QCOMPARE(editor.stackedWidget->currentIndex(), 1);
    QLineEdit* ghost_name =
        qobject_cast<QLineEdit*>(editor.target_field(QStringLiteral("ghost"), QStringLiteral("name")));
    QCOMPARE(editor.name, ghost_name);
    QVERIFY(ghost_name != wordpress_name);
    QCOMPARE(switched.fields.size(), 1);
    QCOMPARE(switched.fields.at(0), ghost_name);
    // Calling the slot directly, without going through the combo, must still switch back and
    // announce the field, taking the count to 2.
    editor.selectionChanged(0);
    QCOMPARE(editor.name, wordpress_name);
    QCOMPARE(switched.fields.size(), 2);
}

void TestTargetEditor::type_change_rebuilds_targets_and_pages() {
    TargetWidget editor;
    // Set through the text property so it works whatever editor class host uses, showing later
    // that the value is not carried over.
    editor.target_field(QStringLiteral("wordpress"), QStringLiteral("host"))
        ->setProperty("text", QStringLiteral("old.example"));
    const SwitchRecorder switched(&editor);
    editor.contents_list->setCurrentText(QStringLiteral("digest"));

    // Digest has the single target medium, so the list stays enabled with one entry and one page.
    QCOMPARE(combo_items(editor.targets_list), QStringList{"medium"});
    QVERIFY(editor.targets_list->isEnabled());
    QCOMPARE(editor.stackedWidget->count(), 1);
    QVERIFY(!editor.target_page(QStringLiteral("wordpress")));
    QVERIFY(!editor.findChild<QWidget*>(QStringLiteral("wordpress_widget")));
    QWidget* medium = editor.target_page(QStringLiteral("medium"));
    QCOMPARE(editor.stackedWidget->currentWidget(), medium);
    QCOMPARE(editor.name, editor.target_field(QStringLiteral("medium"), QStringLiteral("name")));
    // One type change gives exactly one announcement, naming the new name field.
    QCOMPARE(switched.fields.size(), 1);
    QCOMPARE(switched.fields.at(0), editor.name);

    // Back to article: its pages are built anew, empty.
    editor.contents_list->setCurrentText(QStringLiteral("article"));
    QCOMPARE(combo_items(editor.targets_list), (QStringList{"wordpress", "ghost"}));
    // The host typed before the switch is gone: returning to article yields empty fields, not the
    // old page.
    QCOMPARE(drain_widget(editor.target_field(QStringLiteral("wordpress"), QStringLiteral("host"))),
             Json(""));
    QCOMPARE(switched.fields.size(), 2);
}

void TestTargetEditor::type_without_targets_offers_nothing_to_save() {
    TargetWidget editor;
    const SwitchRecorder switched(&editor);
    // Memo has no targets, so the list is empty and disabled with a placeholder. A disabled, empty
    // name field still exists, and its switch is still announced once.
    editor.contents_list->setCurrentText(QStringLiteral("memo"));
    QCOMPARE(editor.targets_list->count(), 0);
    QVERIFY(!editor.targets_list->isEnabled());
    QCOMPARE(editor.targets_list->placeholderText(), QStringLiteral("No target"));
    QVERIFY(editor.name);
    QVERIFY(!editor.name->isEnabled());
    QCOMPARE(editor.name->text(), QString());
    QCOMPARE(switched.fields.size(), 1);
    QVERIFY(!editor.target_page(QStringLiteral("wordpress")));
}

void TestTargetEditor::fields_read_back_by_name() {
    TargetWidget editor;
    const QString target = editor.targets_list->currentText();
    QCOMPARE(target, QStringLiteral("wordpress"));
    // keyClicks sends real key events, so the values pass through the same input handling as a
    // user's typing.
    QTest::keyClicks(editor.name, QStringLiteral("my site"));
    QTest::keyClicks(qobject_cast<QLineEdit*>(editor.target_field(target, QStringLiteral("password"))),
                     QStringLiteral("s3cret"));
    QTest::keyClicks(qobject_cast<QLineEdit*>(editor.target_field(target, QStringLiteral("host"))),
                     QStringLiteral("blog.example"));
    // The name is read through the page's registered editor, the other fields through
    // target_field; both must give back what was typed.
    QCOMPARE(drain_widget(registered_editor(editor.target_page(target), QStringLiteral("name"))),
             Json("my site"));
    QCOMPARE(drain_widget(editor.target_field(target, QStringLiteral("password"))), Json("s3cret"));
    QCOMPARE(drain_widget(editor.target_field(target, QStringLiteral("host"))), Json("blog.example"));
    // An untouched field reads back as an empty string, not null.
    QCOMPARE(drain_widget(editor.target_field(target, QStringLiteral("user"))), Json(""));
    // url belongs to ghost, so wordpress has no such field.
    QVERIFY(!editor.target_field(target, QStringLiteral("url")));
}

void TestTargetEditor::every_control_has_an_accessible_name() {
    TargetWidget editor;
    // Every type is visited, including memo with no target page. Even then at least three controls
    // must exist, each with a non-empty accessible name; a failure reports the type and object
    // name.
    for (const QString& type :
         {QStringLiteral("article"), QStringLiteral("digest"), QStringLiteral("memo")}) {
        editor.contents_list->setCurrentText(type);
        const QList<QWidget*> controls = user_controls(&editor);
        QVERIFY(controls.size() >= 3);
        for (QWidget* control : controls)
            QVERIFY2(!control->accessibleName().isEmpty(),
                     qPrintable(type + QLatin1Char(' ') + control->objectName()));
    }
}

// An empty password row types the site's own password. said is matched as a substring of the
// result label.
void TestTargetEditor::connection_test_says_what_is_wrong_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("said");
    QTest::newRow("right password") << ""
                                    << "the target is ready";
    QTest::newRow("account password") << "my account password"
                                      << "Application Passwords";
}

// The page's values, typed and not saved, are checked against the site; the
// answer comes back without freezing the editor.
void TestTargetEditor::connection_test_says_what_is_wrong() {
    QFETCH(QString, password);
    QFETCH(QString, said);
    // The fake site must be running; if not, its error text explains the failure.
    FakeWordpressServer site;
    QVERIFY2(site.is_running(), site.error().c_str());
    const Json target = site.target();
    TargetWidget editor;
    const QString name = QStringLiteral("wordpress");
    const auto type_into = [&](const char* field, const QString& text) {
        QTest::keyClicks(qobject_cast<QLineEdit*>(editor.target_field(name, QString::fromLatin1(field))),
                         text);
    };
    type_into("host", QString::fromStdString(target["host"].get<std::string>()));
    type_into("user", QString::fromStdString(target["user"].get<std::string>()));
    type_into("password",
              password.isEmpty() ? QString::fromStdString(target["password"].get<std::string>()) : password);
    QWidget* page = editor.target_page(name);
    auto* button = page->findChild<QPushButton*>(QStringLiteral("test_connection"));
    auto* result = page->findChild<QLabel*>(QStringLiteral("connection_result"));
    QVERIFY(button && result);
    button->click();
    // The button is disabled right after the click and re-enabled when the answer arrives. QTRY
    // polls the event loop for up to 15 seconds, so the check runs without blocking the editor.
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 15000);
    QVERIFY2(result->text().contains(said), qPrintable(result->text()));
    // A connection test must not create posts on the site.
    QVERIFY(site.posts().empty());
}

// A new target starts as a draft of a post; the lists offered are the site's
// once a connection test read them (a contributor may not publish).
void TestTargetEditor::post_type_and_status_are_offered_from_the_site() {
    FakeWordpressServer site;
    QVERIFY2(site.is_running(), site.error().c_str());
    // The account may edit posts only, so after the test it is offered draft and pending but not
    // publish.
    site.set_capabilities(Json{{"edit_posts", true}});
    const Json target = site.target();
    TargetWidget editor;
    const QString name = QStringLiteral("wordpress");
    // Before any connection the defaults are posts and draft.
    QCOMPARE(drain_widget(editor.target_field(name, QStringLiteral("post_type"))), Json("posts"));
    QCOMPARE(drain_widget(editor.target_field(name, QStringLiteral("post_status"))), Json("draft"));
    QWidget* page = editor.target_page(name);
    auto* statuses = page->findChild<SuggestionList*>(QStringLiteral("post_status_suggestions"));
    QVERIFY(statuses);
    // Before the test the status list offers publish, which the site's reply later removes.
    QVERIFY(statuses->suggestions().contains(QStringLiteral("publish")));
    // setText is enough here, since typing itself is not under test.
    for (const char* field : {"host", "user", "password"})
        qobject_cast<QLineEdit*>(editor.target_field(name, QString::fromLatin1(field)))
            ->setText(QString::fromStdString(target[field].get<std::string>()));
    auto* button = page->findChild<QPushButton*>(QStringLiteral("test_connection"));
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 15000);
    // After the test the lists are exactly the site's: statuses draft, pending and types posts,
    // pages.
    QCOMPARE(statuses->suggestions(), (QStringList{"draft", "pending"}));
    QCOMPARE(page->findChild<SuggestionList*>(QStringLiteral("post_type_suggestions"))->suggestions(),
             (QStringList{"posts", "pages"}));
}

void TestTargetEditor::block_markup_switch_loads_saved_targets_data() {
    // saved is JSON text parsed later. shown is both the expected combo text and the value read
    // back.
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("shown");
    // A target saved before the switch existed publishes as before: "No".
    QTest::newRow("saved without the switch") << "{\"host\": \"blog.example\"}"
                                              << "No";
    QTest::newRow("saved with Yes") << "{\"host\": \"blog.example\", \"block_markup\": \"Yes\"}"
                                    << "Yes";
    QTest::newRow("saved with No") << "{\"host\": \"blog.example\", \"block_markup\": \"No\"}"
                                   << "No";
}

void TestTargetEditor::block_markup_switch_loads_saved_targets() {
    QFETCH(QString, saved);
    QFETCH(QString, shown);
    // Splices a block_markup select after post_status. The match includes the leading spaces, so
    // the new line sits at the same depth under api.
    QByteArray yaml = CONTENT_YAML;
    yaml.replace("                  - post_status: input\n",
                 "                  - post_status: input\n                  - block_markup: select\n");
    // The variant layout is written before the editor is built and the original is restored
    // straight after, so this editor has the field and later tests see the original layout.
    _resources->write_config(QStringLiteral("content.yaml"), yaml);
    TargetWidget editor;
    _resources->write_config(QStringLiteral("content.yaml"), CONTENT_YAML);
    QWidget* page = editor.target_page(QStringLiteral("wordpress"));
    auto* choice = qobject_cast<QComboBox*>(
        editor.target_field(QStringLiteral("wordpress"), QStringLiteral("block_markup")));
    QVERIFY(choice);
    // The select offers No first, then Yes.
    QCOMPARE(combo_items(choice), (QStringList{"No", "Yes"}));
    QVERIFY(!choice->accessibleName().isEmpty());
    // Loads the saved values into the page. A saved target without block_markup must still show
    // No.
    hydrate_widget(Json::parse(saved.toStdString()), page);
    QCOMPARE(choice->currentText(), shown);
    // Reading back gives the shown text, so a target loaded without the key saves No from then on.
    QCOMPARE(drain_widget(choice), Json(shown.toStdString()));
}

// QTEST_MAIN creates the application and runs each slot in declaration order. The moc include is
// needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestTargetEditor)
#include "test_target_editor.moc"
