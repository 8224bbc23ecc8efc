// The settings editors (main, image, completion), the max-tokens limit, and
// the settings dialog of the main window: what it writes to settings.json and
// that the OpenAI key goes to the credential store only.
#include "DialogsFixture.h"

#include "core/Provider.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "generation/ImageQuery.h"
#include "generation/ModelList.h"
#include "generation/ModelShutdowns.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/WidgetBinding.h"
#include "gui/configuration/AddConfDialog.h"
#include "gui/settings/CompletionConfiguratorWidget.h"
#include "gui/settings/CostSettingsWidget.h"
#include "gui/settings/ImageSettingsWidget.h"
#include "gui/settings/MainSettings.h"
#include "gui/settings/ProviderSettingsWidget.h"
#include "gui/settings/SettingsWidget.h"
#include "gui/window/MainWindow.h"
#include "net/HttpClient.h"
#include "support/ModalDriver.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDial>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

using namespace dialogs_fixture;

namespace {
// The key these tests store in the credential store. It is expected back in the main and provider
// key fields and in the store after a save, and it must never appear in settings.json or the log.
const char* const KEY = "sk-test-0123456789abcdef";

// The settings file under the app directory of the scratch home. The tests read, write, remove or
// link this path directly, bypassing the application's own settings code.
QString settings_path() {
    return USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json");
}

// Returns the whole file, or an empty array when it cannot be opened (for instance when it does
// not exist), so callers can search the bytes without checking first.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// No settings file and no stored key.
void forget_settings() {
    // The results are ignored, so this works the same whether or not a file or key was there.
    QFile::remove(settings_path());
    SecretStore::instance().remove(QStringLiteral("openaikey"));
}

// Settings as the application stores them: the key in the credential store, the rest in the file.
void store_settings(Json settings) {
    // Starts from nothing, so no setting or key from an earlier row survives into the new state.
    forget_settings();
    // The key is written to the store and then erased from the object before the file is written.
    // The file therefore holds every setting but the key, which is the split a save is expected to
    // produce.
    if (settings.contains("openaikey")) {
        QVERIFY(SecretStore::instance().write(QStringLiteral("openaikey"), json_text(settings["openaikey"])));
        settings.erase("openaikey");
    }
    // QVERIFY here only returns from this helper on failure; the test that called it goes on
    // running.
    QVERIFY(write_json_path(settings_path(), settings));
}

// Settings as the first-run wizard leaves them: just the key and the text analyzer choice. The
// saving tests pass "No" so that an edit to "Yes" can be seen in the written file.
Json wizard_settings(const char* text_analyzer = "Yes") {
    Json settings = Json::object();
    settings["openaikey"] = KEY;
    settings["text analyzer"] = text_analyzer;
    return settings;
}

// Keys in the order the Json type iterates them. The callers compare this list, order included,
// against a fixed list.
QStringList keys_of(const Json& map) {
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys << to_qstring(it.key());
    return keys;
}

// Item texts in index order, including items that are not current.
QStringList items_of(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The member must be registered with the editor and must be a QComboBox; the cast result is used
// without a null check.
QString combo_text(SettingsEditor* editor, const QString& member) {
    return qobject_cast<QComboBox*>(editor->stored_member(member))->currentText();
}
} // namespace

// QtTest runs each private slot in declaration order. A slot ending in _data supplies the rows for
// the slot of the same name, and cleanup runs after every row.
class TestSettingsEditors : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void main_rows_follow_the_stored_keys_data();
    void main_rows_follow_the_stored_keys();
    void image_choices_start_from_the_settings_data();
    void image_choices_start_from_the_settings();
    void emotion_kind_refills_the_list();
    void completion_starts_from_the_defaults();
    void completion_model_is_the_stored_one_data();
    void completion_model_is_the_stored_one();
    void dials_show_tenths_data();
    void dials_show_tenths();
    void max_tokens_limit_data();
    void max_tokens_limit();
    void completion_warns_before_the_shutdown_data();
    void completion_warns_before_the_shutdown();
    void settings_widget_tabs_and_members();
    void saving_writes_exactly_the_stored_members_data();
    void saving_writes_exactly_the_stored_members();
    void failed_save_is_shown();
    void cancel_writes_nothing();
    void provider_page_saves_the_provider_and_its_key();

  private:
    // Created once in initTestCase and kept for the whole run; the shutdown table is written under
    // its root.
    std::unique_ptr<Resources> resources;
    // Built by the tests that need the main window and reset in cleanup, so each of those tests
    // starts a window from the settings it stored.
    std::unique_ptr<MainWindow> window;
};

void TestSettingsEditors::initTestCase() {
    // Called before anything else, so that the settings file and the log go under the scratch
    // home.
    TestEnvironment::require_scratch_home();
    resources = std::make_unique<Resources>();
    // The shipped table of this test, in place before anything reads it.
    QDir().mkpath(resources->root().path() + QStringLiteral("/config"));
    // The table is written before any editor reads it. It gives tabled-model a shutdown day, which
    // completion_warns_before_the_shutdown relies on. The QFile closes, and so flushes, when it
    // leaves scope at the end of this function.
    QFile table(ModelShutdowns::table_path());
    QVERIFY(table.open(QIODevice::WriteOnly));
    table.write(R"({"source": "test", "read_on": "2026-12-01", "models": {"tabled-model": "2027-03-01"}})");
}

void TestSettingsEditors::cleanup() {
    // Answers still queued from a failed row are dropped, so a later message box cannot take them.
    ContentMessageBox::clear_test_answers();
    window.reset();
    forget_settings();
}

// Captions and the shown choice follow what is stored. A lower-case "yes" shows as "Yes", and an
// unknown "maybe" also shows "Yes". Without a key only the Text Analyzer row appears, and with
// nothing stored there are no rows at all.
void TestSettingsEditors::main_rows_follow_the_stored_keys_data() {
    QTest::addColumn<bool>("with_key");
    QTest::addColumn<QString>("text_analyzer"); // null: not stored
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("shown_choice");
    const QStringList both{QStringLiteral("Openaikey"), QStringLiteral("Text Analyzer")};
    QTest::newRow("Yes") << true << QStringLiteral("Yes") << both << QStringLiteral("Yes");
    QTest::newRow("No") << true << QStringLiteral("No") << both << QStringLiteral("No");
    QTest::newRow("small letters") << true << QStringLiteral("yes") << both << QStringLiteral("Yes");
    QTest::newRow("unknown text") << true << QStringLiteral("maybe") << both << QStringLiteral("Yes");
    QTest::newRow("no key") << false << QStringLiteral("No") << QStringList{QStringLiteral("Text Analyzer")}
                            << QStringLiteral("No");
    QTest::newRow("nothing stored") << false << QString() << QStringList() << QString();
}

// The file also holds "painter", yet the captions stay at the two main keys. Rows come from the
// main keys that are stored, not from every key in the file.
void TestSettingsEditors::main_rows_follow_the_stored_keys() {
    QFETCH(bool, with_key);
    QFETCH(QString, text_analyzer);
    QFETCH(QStringList, captions);
    QFETCH(QString, shown_choice);
    forget_settings();
    if (with_key)
        QVERIFY(SecretStore::instance().write(QStringLiteral("openaikey"), std::string(KEY)));
    if (!text_analyzer.isNull()) {
        Json file = Json::object();
        file["text analyzer"] = to_std(text_analyzer);
        file["painter"] = "Claude Monet";
        write_json_path(settings_path(), file);
    }
    MainSettings editor;
    // The editor must be at least 500 pixels wide.
    QVERIFY(editor.minimumWidth() >= 500);
    QStringList seen;
    // Every label is collected in findChildren order, so both the order and the count of captions
    // are checked.
    for (QLabel* label : editor.findChildren<QLabel*>())
        seen << label->text();
    QCOMPARE(seen, captions);
    QStringList members;
    for (const auto& [member, control] : editor.stored_members())
        members << member;
    // Exactly one stored member for each caption.
    QCOMPARE(members.size(), captions.size());
    if (with_key) {
        // When present, the key row comes first, and its field shows the stored key masked with
        // Password echo mode.
        QCOMPARE(members.first(), QStringLiteral("_openaikey"));
        auto* key = qobject_cast<QLineEdit*>(editor.stored_member(QStringLiteral("_openaikey")));
        QCOMPARE(key->text(), QString::fromLatin1(KEY));
        QCOMPARE(key->echoMode(), QLineEdit::Password);
    }
    if (!shown_choice.isNull()) {
        // The combo is looked up by member name through the fixture's registered_editor.
        auto* choice = qobject_cast<QComboBox*>(registered_editor(&editor, QStringLiteral("_text analyzer")));
        QVERIFY(choice);
        QCOMPARE(items_of(choice), (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
        QCOMPARE(choice->currentText(), shown_choice);
    }
    // unnamed_controls must find nothing; on failure the names it found are printed.
    QVERIFY2(unnamed_controls(&editor).isEmpty(), qPrintable(unnamed_controls(&editor).join(", ")));
}

// Defaults are number 1, the first painter, Acrylic and Natural light. With no file the emotion is
// the first positive one. The wizard's file, which has no emotion, gives the negative "Terrified".
// In the "unknown" row, number "7", painter "Nobody" and emotion "Bored" are not among the
// choices, so the first two fall back to the defaults and the emotion to the first negative one.
void TestSettingsEditors::image_choices_start_from_the_settings_data() {
    QTest::addColumn<QString>("stored"); // which settings are stored
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("painter");
    QTest::addColumn<QString>("medium");
    QTest::addColumn<QString>("lighting");
    QTest::addColumn<bool>("positive");
    QTest::addColumn<QString>("emotion");
    const QString first_positive = ImageQuery::_EMOTIONS.value(QStringLiteral("positives")).first();
    const QString first_negative = ImageQuery::_EMOTIONS.value(QStringLiteral("negatives")).first();
    QTest::newRow("no settings") << QStringLiteral("none") << QStringLiteral("1")
                                 << ImageQuery::_PAINTERS.first() << QStringLiteral("Acrylic")
                                 << QStringLiteral("Natural light") << true << first_positive;
    QTest::newRow("as the wizard leaves them")
        << QStringLiteral("wizard") << QStringLiteral("1") << ImageQuery::_PAINTERS.first()
        << QStringLiteral("Acrylic") << QStringLiteral("Natural light") << false
        << QStringLiteral("Terrified");
    QTest::newRow("stored choices") << QStringLiteral("choices") << QStringLiteral("3")
                                    << ImageQuery::_PAINTERS.value(2) << ImageQuery::_MEDIUM.value(1)
                                    << ImageQuery::_LIGHTING.value(4) << true
                                    << ImageQuery::_EMOTIONS.value(QStringLiteral("positives")).value(3);
    QTest::newRow("negative emotion")
        << QStringLiteral("negative") << QStringLiteral("1") << ImageQuery::_PAINTERS.first()
        << QStringLiteral("Acrylic") << QStringLiteral("Natural light") << false
        << ImageQuery::_EMOTIONS.value(QStringLiteral("negatives")).value(5);
    QTest::newRow("unknown texts") << QStringLiteral("unknown") << QStringLiteral("1")
                                   << ImageQuery::_PAINTERS.first() << QStringLiteral("Acrylic")
                                   << QStringLiteral("Natural light") << false << first_negative;
}

void TestSettingsEditors::image_choices_start_from_the_settings() {
    QFETCH(QString, stored);
    QFETCH(QString, number);
    QFETCH(QString, painter);
    QFETCH(QString, medium);
    QFETCH(QString, lighting);
    QFETCH(bool, positive);
    QFETCH(QString, emotion);
    Json settings = wizard_settings();
    // Each tag changes only the members its row is about. The rest are left as the wizard left
    // them.
    if (stored == QLatin1String("choices")) {
        settings["number"] = to_std(number);
        settings["painter"] = to_std(painter);
        settings["medium"] = to_std(medium);
        settings["lighting"] = to_std(lighting);
        settings["emotion"] = to_std(emotion);
    } else if (stored == QLatin1String("negative")) {
        settings["emotion"] = to_std(emotion);
    } else if (stored == QLatin1String("unknown")) {
        settings["number"] = "7";
        settings["painter"] = "Nobody";
        settings["emotion"] = "Bored";
    }
    // "none" removes the file and the key entirely, which gives a different emotion default from
    // the wizard's file.
    if (stored == QLatin1String("none"))
        forget_settings();
    else
        store_settings(settings);

    ImageSettingsWidget editor;
    // The number choices are fixed at 1 to 3. The other lists are the ImageQuery tables in the
    // same order.
    QCOMPARE(items_of(editor.number_box), (QStringList{"1", "2", "3"}));
    QCOMPARE(items_of(editor.painter_box), ImageQuery::_PAINTERS);
    QCOMPARE(items_of(editor.medium_box), ImageQuery::_MEDIUM);
    QCOMPARE(items_of(editor.lighting_box), ImageQuery::_LIGHTING);
    QCOMPARE(combo_text(&editor, QStringLiteral("_number")), number);
    QCOMPARE(combo_text(&editor, QStringLiteral("_painter")), painter);
    QCOMPARE(combo_text(&editor, QStringLiteral("_medium")), medium);
    QCOMPARE(combo_text(&editor, QStringLiteral("_lighting")), lighting);
    // Exactly one of the two radio buttons is checked, and the emotion list is the one for the
    // checked kind.
    QCOMPARE(editor.positive_emotion->isChecked(), positive);
    QCOMPARE(editor.negative_emotion->isChecked(), !positive);
    QCOMPARE(
        items_of(editor.emotion_box),
        ImageQuery::_EMOTIONS.value(positive ? QStringLiteral("positives") : QStringLiteral("negatives")));
    QCOMPARE(combo_text(&editor, QStringLiteral("_emotion")), emotion);
    QVERIFY2(unnamed_controls(&editor).isEmpty(), qPrintable(unnamed_controls(&editor).join(", ")));
}

// With nothing stored the list starts positive with 13 items. Negative gives 20. Switching back
// refills the positive list and makes "Joyful" current.
void TestSettingsEditors::emotion_kind_refills_the_list() {
    forget_settings();
    ImageSettingsWidget editor;
    QCOMPARE(editor.emotion_box->count(), 13);
    editor.negative_emotion->click();
    QCOMPARE(items_of(editor.emotion_box), ImageQuery::_EMOTIONS.value(QStringLiteral("negatives")));
    QCOMPARE(editor.emotion_box->count(), 20);
    editor.positive_emotion->click();
    QCOMPARE(items_of(editor.emotion_box), ImageQuery::_EMOTIONS.value(QStringLiteral("positives")));
    QCOMPARE(editor.emotion_box->currentText(), QStringLiteral("Joyful"));
}

// A stored name, even a local server's like "llama3.1:8b", is shown as it is. Retired names and
// the empty string are replaced by "gpt-4o-mini".
void TestSettingsEditors::completion_model_is_the_stored_one_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("current model") << "gpt-4o"
                                   << "gpt-4o";
    QTest::newRow("local server model") << "llama3.1:8b"
                                        << "llama3.1:8b";
    // Names an earlier version wrote: the service retired those models.
    QTest::newRow("old short name") << "davinci"
                                    << "gpt-4o-mini";
    QTest::newRow("retired model id") << "text-curie-001"
                                      << "gpt-4o-mini";
    QTest::newRow("empty") << ""
                           << "gpt-4o-mini";
}

void TestSettingsEditors::completion_model_is_the_stored_one() {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    Json settings = wizard_settings();
    settings["model"] = stored.toStdString();
    store_settings(settings);
    CompletionConfiguratorWidget editor(true);
    QCOMPARE(editor.model->currentText(), shown);
    // _params holds the shown model from the start. The edit below shows it also follows typed
    // text immediately.
    QCOMPARE(editor._params["model"], Json(shown.toStdString()));
    // What the dialog stores is the model shown.
    QCOMPARE(editor.stored_member(QStringLiteral("_model")), static_cast<QWidget*>(editor.model));
    editor.model->setEditText(QStringLiteral("o3-mini"));
    QCOMPARE(editor._params["model"], Json("o3-mini"));
    // Opening the settings asks no server: the list is read on Refresh.
    QVERIFY(editor.refresh->isVisibleTo(&editor));
    QCOMPARE(editor.refresh->accessibleName(), QStringLiteral("Refresh the model list"));
}

void TestSettingsEditors::completion_starts_from_the_defaults() {
    // Values saved earlier are not shown: the editor always starts from the defaults.
    Json settings = wizard_settings();
    settings["max tokens"] = "100";
    settings["temperature"] = "0.3";
    settings["frequencypenalty"] = "1.5";
    store_settings(settings);
    CompletionConfiguratorWidget editor(true);
    // No model stored: the default one, to be chosen from the list or typed.
    QCOMPARE(items_of(editor.model), (QStringList{"gpt-4o-mini"}));
    QCOMPARE(editor.model->currentText(), QStringLiteral("gpt-4o-mini"));
    QVERIFY(editor.model->isEnabled());
    QVERIFY(editor.model->isEditable());
    // The stored "100" is ignored and the default 2500 is shown.
    QCOMPARE(editor.max_tokens->text(), QStringLiteral("2500"));
    // Members use underscores while the settings keys do not: settings_key turns
    // "_frequency_penalty" into "frequencypenalty", as settings_widget_tabs_and_members lists.
    const QStringList members{QStringLiteral("_max tokens"), QStringLiteral("_temperature"),
                              QStringLiteral("_frequency_penalty"), QStringLiteral("_presence_penalty")};
    QStringList seen;
    for (const auto& [member, control] : editor.stored_members())
        seen << member;
    QCOMPARE(seen, QStringList{QStringLiteral("_model")} + members);
    // Value fields show dial positions in tenths, so the temperature dial's 8 reads "0.8".
    QCOMPARE(qobject_cast<QLineEdit*>(editor.stored_member(members[1]))->text(), QStringLiteral("0.8"));
    QCOMPARE(qobject_cast<QLineEdit*>(editor.stored_member(members[2]))->text(), QStringLiteral("0.0"));
    QCOMPARE(qobject_cast<QLineEdit*>(editor.stored_member(members[3]))->text(), QStringLiteral("0.0"));
    // The value fields are read-only, so the dials are the only way to change these values.
    for (int i = 1; i < 4; ++i)
        QVERIFY(qobject_cast<QLineEdit*>(editor.stored_member(members[i]))->isReadOnly());
    // Temperature runs from 0 to 10 (0.0 to 1.0). The penalties run from -20 to 20 (-2.0 to 2.0);
    // only one end of each penalty dial is checked.
    QCOMPARE(editor.temperature_dial->value(), 8);
    QCOMPARE(editor.temperature_dial->minimum(), 0);
    QCOMPARE(editor.temperature_dial->maximum(), 10);
    QCOMPARE(editor.frequency_penalty_dial->minimum(), -20);
    QCOMPARE(editor.presence_penalty_dial->maximum(), 20);
    QCOMPARE(editor.presence_penalty_dial->height(), 40);
    // Labels in column 0, controls in column 1, values in column 2; the model's
    // shutdown warning right under it.
    QCOMPARE(editor.grid->itemAtPosition(1, 1)->widget(), editor.model_warning);
    QVERIFY(editor.model_warning->isHidden());
    // Row 3 holds the temperature dial, with its tenths field beside it in column 2.
    QCOMPARE(editor.grid->itemAtPosition(3, 1)->widget(), editor.temperature_dial);
    QCOMPARE(editor.grid->itemAtPosition(3, 2)->widget(), editor.stored_member(members[1]));
    QCOMPARE(qobject_cast<QLabel*>(editor.grid->itemAtPosition(4, 0)->widget())->text(),
             QStringLiteral("Frequency penalty: "));
    QVERIFY2(unnamed_controls(&editor).isEmpty(), qPrintable(unnamed_controls(&editor).join(", ")));
}

// Rows fix the window of the warning, for a day from either source. At 31 days before there is
// none, and at 30 the future form appears. The day itself (0) or a later day (-1) gives the past
// form. gpt-4o has no day, so no warning.
void TestSettingsEditors::completion_warns_before_the_shutdown_data() {
    QTest::addColumn<QString>(
        "model"); // listed-model has its date in the kept list, tabled-model in the table
    QTest::addColumn<int>("days_before");  // from the day shown to the shutdown day, 2027-03-01
    QTest::addColumn<QString>("expected"); // a part of the warning; empty: none
    QTest::newRow("list, 31 days before") << "listed-model" << 31 << "";
    QTest::newRow("list, 30 days before") << "listed-model" << 30 << "will be shut down on 2027-03-01";
    QTest::newRow("list, after the day") << "listed-model" << -1 << "was shut down on 2027-03-01";
    QTest::newRow("table, 31 days before") << "tabled-model" << 31 << "";
    QTest::newRow("table, 30 days before") << "tabled-model" << 30 << "will be shut down on 2027-03-01";
    QTest::newRow("table, on the day") << "tabled-model" << 0 << "was shut down on 2027-03-01";
    QTest::newRow("no date") << "gpt-4o" << 0 << "";
}

void TestSettingsEditors::completion_warns_before_the_shutdown() {
    QFETCH(QString, model);
    QFETCH(int, days_before);
    QFETCH(QString, expected);
    const QDate shutdown(2027, 3, 1);
    // The kept list supplies listed-model's shutdown day; tabled-model's day comes only from the
    // table written in initTestCase.
    ModelList kept;
    kept.models = QStringList{QStringLiteral("gpt-4o"), QStringLiteral("listed-model")};
    kept.shutdowns.insert(QStringLiteral("listed-model"), shutdown);
    kept.read_at = QDateTime::currentDateTimeUtc();
    kept.base_url = QString::fromStdString(HttpClient::openai_base_url()); // fresh: no server is asked
    QVERIFY(kept.save());
    Json settings = wizard_settings();
    settings["model"] = to_std(model);
    store_settings(settings);
    CompletionConfiguratorWidget editor(true);
    // The kept list arrives from its worker.
    QTRY_COMPARE(editor.model->count(), 2 + (model == QLatin1String("tabled-model") ? 1 : 0));
    // set_today fixes the day the warning is computed from. With days_before 30 it is 30 days
    // before the shutdown, inside the window.
    editor.set_today(shutdown.addDays(-days_before));
    QCOMPARE(editor.model_warning->isHidden(), expected.isEmpty());
    QVERIFY2(editor.model_warning->text().contains(expected), qPrintable(editor.model_warning->text()));
    if (!expected.isEmpty())
        QVERIFY(editor.model_warning->text().startsWith(model));
    // Choosing a model without a date takes the warning away at once.
    editor.model->setEditText(QStringLiteral("gpt-4o"));
    QVERIFY(editor.model_warning->isHidden());
    // The kept list is removed so that later tests start without it. QVERIFY also fails if the
    // list was never written.
    QVERIFY(QFile::remove(ModelList::file_path()));
}

// Position to text: 7 gives "0.7", 0 gives "0.0", -15 gives "-1.5" and 20 gives "2.0". The sign is
// kept, and one decimal is always shown.
void TestSettingsEditors::dials_show_tenths_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("shown");
    QTest::newRow("temperature") << QStringLiteral("_temperature") << 7 << QStringLiteral("0.7");
    QTest::newRow("temperature at zero") << QStringLiteral("_temperature") << 0 << QStringLiteral("0.0");
    QTest::newRow("negative penalty")
        << QStringLiteral("_frequency_penalty") << -15 << QStringLiteral("-1.5");
    QTest::newRow("highest penalty") << QStringLiteral("_presence_penalty") << 20 << QStringLiteral("2.0");
}

void TestSettingsEditors::dials_show_tenths() {
    QFETCH(QString, member);
    QFETCH(int, position);
    QFETCH(QString, shown);
    CompletionConfiguratorWidget editor;
    // Any member other than the first two selects the presence dial.
    QDial* dial = member == QLatin1String("_temperature")         ? editor.temperature_dial
                  : member == QLatin1String("_frequency_penalty") ? editor.frequency_penalty_dial
                                                                  : editor.presence_penalty_dial;
    dial->setValue(position);
    QCOMPARE(qobject_cast<QLineEdit*>(editor.stored_member(member))->text(), shown);
    // drain_widget returns the same text as a JSON string, so the setting is stored as text, not
    // as a number.
    QCOMPARE(drain_widget(editor.stored_member(member)), Json(to_std(shown)));
}

// start is set before typing, typed is keyed in at the end, boxes is the expected count of error
// boxes, and left is the final text. Typing "1" after "2048" makes 20481 and one box, then 2048 is
// left. "3000" passes 3, 30 and 300 and is refused at 3000, leaving the limit "2048". "2048.5"
// counts as above. "20a49" raises no box and stays as typed.
void TestSettingsEditors::max_tokens_limit_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("left");
    QTest::newRow("fifth digit") << QStringLiteral("2048") << QStringLiteral("1") << 1
                                 << QStringLiteral("2048");
    QTest::newRow("the limit itself") << QString() << QStringLiteral("2048") << 0 << QStringLiteral("2048");
    QTest::newRow("above, typed") << QString() << QStringLiteral("3000") << 1 << QStringLiteral("2048");
    QTest::newRow("decimal above") << QString() << QStringLiteral("2048.5") << 1 << QStringLiteral("2048");
    QTest::newRow("not a number") << QString() << QStringLiteral("20a49") << 0 << QStringLiteral("20a49");
    QTest::newRow("small number") << QString() << QStringLiteral("512") << 0 << QStringLiteral("512");
}

void TestSettingsEditors::max_tokens_limit() {
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(int, boxes);
    QFETCH(QString, left);
    CompletionConfiguratorWidget editor;
    editor.show();
    // One Yes is queued for each expected box. An unexpected extra box would have no answer and
    // stay open, which the activeModalWidget check then catches.
    for (int box = 0; box < boxes; ++box)
        ContentMessageBox::queue_test_answer(QMessageBox::Yes);
    // The starting 2500 is above the limit but stays until the field is edited.
    QCOMPARE(editor.max_tokens->text(), QStringLiteral("2500"));
    editor.max_tokens->setText(start); // at or below the limit, or empty: no box
    QVERIFY(ContentMessageBox::take_test_shown().empty());
    // The cursor goes to the end, so the keys are appended to the start text.
    editor.max_tokens->end(false);
    QTest::keyClicks(editor.max_tokens, typed);
    // take_test_shown returns the boxes shown so far and clears the record, so the earlier empty
    // check starts from zero.
    const std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    QCOMPARE(int(shown.size()), boxes);
    QVERIFY(!QApplication::activeModalWidget()); // no box beyond those answered
    QCOMPARE(editor.max_tokens->text(), left);
    if (boxes > 0) {
        // Every box raised for the limit has the same title, text, icon and Yes/No buttons.
        QCOMPARE(shown.front().title, QStringLiteral("Max token error"));
        QCOMPARE(shown.front().text, QStringLiteral("Max token limit is 2048"));
        QCOMPARE(shown.front().icon, QMessageBox::Critical);
        QCOMPARE(shown.front().buttons, QMessageBox::Yes | QMessageBox::No);
    }
}

void TestSettingsEditors::settings_widget_tabs_and_members() {
    store_settings(wizard_settings());
    SettingsWidget settings;
    QStringList keys;
    // widgets is an ordered list of key and editor pairs, and tab i shows widgets[i].second.
    for (const auto& [key, editor] : settings.widgets)
        keys << key;
    QCOMPARE(keys, (QStringList{"main", "image", "completion", "provider", "costs"}));
    QCOMPARE(settings.tabs->count(), 5);
    QCOMPARE(settings.tabs->tabText(0), QStringLiteral("Main"));
    QCOMPARE(settings.tabs->tabText(1), QStringLiteral("Image"));
    QCOMPARE(settings.tabs->tabText(2), QStringLiteral("Completion"));
    QCOMPARE(settings.tabs->tabText(3), QStringLiteral("Provider"));
    QCOMPARE(settings.tabs->tabText(4), QStringLiteral("Costs"));
    QCOMPARE(settings.tabs->tabPosition(), QTabWidget::North);
    QCOMPARE(settings.tabs->tabShape(), QTabWidget::Rounded);
    QVERIFY(settings.tabs->tabBarAutoHide());
    QCOMPARE(settings.tabs->widget(1), settings.widgets[1].second);
    QStringList members;
    // Stored members are turned into settings keys through settings_key. "openaikey" appears
    // twice, once from the main tab and once from the provider tab, and both feed the same key.
    for (const auto& [key, editor] : settings.widgets)
        for (const auto& [member, control] : editor->stored_members())
            members << SettingsEditor::settings_key(member);
    QCOMPARE(members, (QStringList{"openaikey",   "text analyzer",    "number",          "emotion",
                                   "painter",     "medium",           "lighting",        "image model",
                                   "image size",  "image quality",    "model",           "max tokens",
                                   "temperature", "frequencypenalty", "presencepenalty", "provider",
                                   "base url",    "openaikey",        "quote below",     "monthly budget",
                                   "daily budget"}));
    QVERIFY2(unnamed_controls(&settings).isEmpty(), qPrintable(unnamed_controls(&settings).join(", ")));
}

// settings.json is a link: reading follows it, writing through it is refused,
// and the user is told why instead of the save failing silently.
void TestSettingsEditors::failed_save_is_shown() {
    // The link target lies outside the app directory, under the home path.
    const QString elsewhere = QDir::homePath() + QStringLiteral("/settings-elsewhere.json");
    store_settings(wizard_settings("No"));
    // in_file is the file content without the key, used below to prove the target was left
    // untouched.
    Json in_file = wizard_settings("No");
    in_file.erase("openaikey");
    QVERIFY(write_json_path(elsewhere, in_file));
    QFile::remove(settings_path());
    // settings.json is replaced by a symbolic link to that file.
    QVERIFY(QFile::link(elsewhere, settings_path()));
    window = std::make_unique<MainWindow>();
    window->show();
    // The handler runs once the settings dialog is open. It queues Ok for the error notice before
    // clicking Save.
    ModalDriver::on_next_modal([](QWidget* modal) {
        auto* dialog = qobject_cast<AddConfDialog*>(modal);
        QVERIFY(dialog);
        ContentMessageBox::queue_test_answer(QMessageBox::Ok);
        dialog->buttonBox->button(QDialogButtonBox::Save)->click();
    });
    // Opens the dialog; the handler above saves it.
    window->settings_action->trigger();
    // The notice opens without holding the window; it is answered from the event loop.
    QTRY_COMPARE(ContentMessageBox::test_shown_count(), 1);
    const QString seen = ContentMessageBox::take_test_shown().front().text;
    QVERIFY2(seen.startsWith(QStringLiteral("The settings could not be saved: ")), qPrintable(seen));
    QVERIFY2(seen.contains(QStringLiteral("symbolic link")), qPrintable(seen));
    // The refused write leaves the link target byte-for-byte equal in JSON terms.
    QCOMPARE(read_json_path(elsewhere), in_file); // left as it was
    QFile::remove(settings_path());
    QFile::remove(elsewhere);
}

void TestSettingsEditors::saving_writes_exactly_the_stored_members_data() {
    QTest::addColumn<bool>("edited");
    QTest::newRow("saved unchanged") << false;
    QTest::newRow("saved after edits") << true;
}

void TestSettingsEditors::saving_writes_exactly_the_stored_members() {
    QFETCH(bool, edited);
    store_settings(wizard_settings("No"));
    window = std::make_unique<MainWindow>();
    window->show();
    // QPointer turns null if the old strip is deleted, so the check at the end holds whether the
    // strip is deleted or only replaced.
    QPointer<QWidget> strip = window->status_bar_widget;
    // Set inside the handler and checked after trigger returns, so a dialog not hosting
    // SettingsWidget fails the test.
    bool hosted_settings = false;
    ModalDriver::on_next_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<AddConfDialog*>(modal);
        QVERIFY(dialog);
        hosted_settings = qobject_cast<SettingsWidget*>(dialog->conf_widget) != nullptr;
        QCOMPARE(dialog->windowTitle(), QString());
        // Edits touch every tab except provider. The unedited row must write the defaults and the
        // wizard values.
        if (edited) {
            auto* settings = qobject_cast<SettingsWidget*>(dialog->conf_widget);
            auto* main = settings->widgets[0].second;
            auto* image = qobject_cast<ImageSettingsWidget*>(settings->widgets[1].second);
            auto* completion = qobject_cast<CompletionConfiguratorWidget*>(settings->widgets[2].second);
            qobject_cast<QLineEdit*>(main->stored_member(QStringLiteral("_openaikey")))
                ->setText(QStringLiteral("sk-new-key-42"));
            qobject_cast<QComboBox*>(main->stored_member(QStringLiteral("_text analyzer")))
                ->setCurrentText(QStringLiteral("Yes"));
            image->number_box->setCurrentText(QStringLiteral("3"));
            image->positive_emotion->click();
            image->emotion_box->setCurrentIndex(2);
            image->lighting_box->setCurrentIndex(1);
            completion->max_tokens->setText(QStringLiteral("1000"));
            completion->temperature_dial->setValue(5);
            completion->presence_penalty_dial->setValue(-12);
            auto* costs = qobject_cast<CostSettingsWidget*>(settings->widgets[4].second);
            costs->monthly_budget->setText(QStringLiteral("20"));
            // Only amounts are taken: the letters are refused as they are typed.
            QTest::keyClicks(costs->daily_budget, QStringLiteral("1x.5"));
            costs->quote_below->setText(QStringLiteral("0.5"));
        }
        dialog->buttonBox->button(QDialogButtonBox::Save)->click();
    });
    window->settings_action->trigger();
    QVERIFY(hosted_settings);
    QVERIFY(window->isEnabled());

    const QByteArray text = file_bytes(settings_path());
    const Json written = read_json_path(settings_path());
    // The exact keys in order. "openaikey" is absent even though two tabs register it.
    QCOMPARE(keys_of(written),
             (QStringList{"text analyzer", "number", "emotion", "painter", "medium", "lighting",
                          "image model", "image size", "image quality", "model", "max tokens", "temperature",
                          "frequencypenalty", "presencepenalty", "provider", "base url", "quote below",
                          "monthly budget", "daily budget"}));
    QCOMPARE(written["provider"], Json("OpenAI"));
    // Unedited defaults: "quote below" is 0.05 and the budgets are empty. Edited, "1x.5" was typed
    // into the daily budget and "1.5" remains.
    QCOMPARE(written["quote below"], Json(edited ? "0.5" : "0.05"));
    QCOMPARE(written["monthly budget"], Json(edited ? "20" : ""));
    QCOMPARE(written["daily budget"], Json(edited ? "1.5" : ""));
    // Settings::budget reads "20" as 20.0; an empty budget gives no value.
    QCOMPARE(Settings(written).budget(Settings::MONTHLY_BUDGET),
             edited ? std::optional<double>(20.0) : std::optional<double>());
    QCOMPARE(written["text analyzer"], Json(edited ? "Yes" : "No"));
    QCOMPARE(written["number"], Json(edited ? "3" : "1"));
    // Unedited, the emotion stays the negative "Terrified" that the wizard's file yields. Edited,
    // positive item 2 is chosen.
    QCOMPARE(written["emotion"],
             Json(edited ? to_std(ImageQuery::_EMOTIONS.value(QStringLiteral("positives")).value(2))
                         : std::string("Terrified")));
    // Painter and medium are untouched in both rows.
    QCOMPARE(written["painter"], Json(to_std(ImageQuery::_PAINTERS.first())));
    QCOMPARE(written["medium"], Json("Acrylic"));
    QCOMPARE(written["lighting"], Json(to_std(ImageQuery::_LIGHTING.value(edited ? 1 : 0))));
    QCOMPARE(written["max tokens"], Json(edited ? "1000" : "2500"));
    // Dial 5 becomes "0.5" and dial -12 becomes "-1.2"; frequency was never moved.
    QCOMPARE(written["temperature"], Json(edited ? "0.5" : "0.8"));
    QCOMPARE(written["frequencypenalty"], Json("0.0"));
    QCOMPARE(written["presencepenalty"], Json(edited ? "-1.2" : "0.0"));
    // The key lives in the credential store only: never in the file or the log.
    const std::string key = edited ? "sk-new-key-42" : KEY;
    QCOMPARE(SecretStore::instance().read(QStringLiteral("openaikey")).value_or(std::string()), key);
    QVERIFY(!text.contains(key.c_str()));
    QVERIFY(!text.contains("openaikey"));
    QVERIFY(!file_bytes(USER_HOME_APP_DIRECTORY() + QStringLiteral("/kesto.log")).contains(key.c_str()));
    // read_json_file still returns the key under "openaikey", taken from the store rather than
    // from the file.
    QCOMPARE(read_json_file(QStringLiteral("settings"))["openaikey"], Json(key));
    // The status bar is rebuilt for the new settings.
    QVERIFY(window->status_bar_widget != strip.data());
}

void TestSettingsEditors::cancel_writes_nothing() {
    store_settings(wizard_settings());
    // The raw bytes are kept, so even a rewrite with equal content would be caught.
    const QByteArray before = file_bytes(settings_path());
    window = std::make_unique<MainWindow>();
    window->show();
    QPointer<QWidget> strip = window->status_bar_widget;
    ModalDriver::on_next_modal([](QWidget* modal) {
        auto* dialog = qobject_cast<AddConfDialog*>(modal);
        QVERIFY(dialog);
        // Edits made before Cancel are dropped.
        auto* settings = qobject_cast<SettingsWidget*>(dialog->conf_widget);
        // Sets the number to the third choice, "3".
        qobject_cast<QComboBox*>(settings->widgets[1].second->stored_member(QStringLiteral("_number")))
            ->setCurrentIndex(2);
        dialog->buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    window->settings_action->trigger();
    QVERIFY(window->isEnabled());
    QCOMPARE(file_bytes(settings_path()), before);
    // Not rebuilt: the same strip object is still in place.
    QCOMPARE(window->status_bar_widget, strip.data());
}

// The provider tab: a compatible server is chosen from a preset, its key is
// typed on that tab (and shows on the main tab), and saving writes the
// provider to the file and the key to the server's own entry, leaving the
// OpenAI key where it was. Opened again, both tabs show the server's key.
void TestSettingsEditors::provider_page_saves_the_provider_and_its_key() {
    store_settings(wizard_settings());
    const QString url = QStringLiteral("http://localhost:1234/v1");
    // The credential-store entry for a compatible server at this URL. It is removed first, so no
    // earlier key can show.
    const QString server_entry = Provider::compatible(url).key_name();
    SecretStore::instance().remove(server_entry);
    window = std::make_unique<MainWindow>();
    window->show();
    ModalDriver::on_next_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<AddConfDialog*>(modal);
        QVERIFY(dialog);
        auto* settings = qobject_cast<SettingsWidget*>(dialog->conf_widget);
        auto* page = qobject_cast<ProviderSettingsWidget*>(settings->widgets[3].second);
        QVERIFY(page);
        auto* main_key = qobject_cast<QLineEdit*>(
            settings->widgets[0].second->stored_member(QStringLiteral("_openaikey")));
        // The page starts on OpenAI with the stored OpenAI key, and the base URL is hidden.
        QCOMPARE(page->provider_choice->currentText(), QStringLiteral("OpenAI"));
        QCOMPARE(page->api_key->text(), QString::fromLatin1(KEY));
        QVERIFY(!page->base_url->isVisibleTo(page));
        page->provider_choice->setCurrentText(QStringLiteral("OpenAI-compatible server"));
        QVERIFY(page->base_url->isVisibleTo(page));
        QVERIFY(page->api_key->placeholderText().contains(QStringLiteral("Optional")));
        // setCurrentIndex does not emit activated in Qt, so it is emitted by hand to run the
        // preset handling.
        page->preset_choice->setCurrentIndex(1);
        Q_EMIT page->preset_choice->activated(1); // LM Studio
        QCOMPARE(page->base_url->text(), url);
        // The OpenAI key is not offered to the server.
        QCOMPARE(page->api_key->text(), QString());
        // The main tab's key field mirrors the page's field both ways shown here: cleared with it,
        // then set with it.
        QCOMPARE(main_key->text(), QString());
        page->api_key->setText(QStringLiteral("sk-local"));
        QCOMPARE(main_key->text(), QStringLiteral("sk-local"));
        QVERIFY2(unnamed_controls(page).isEmpty(), qPrintable(unnamed_controls(page).join(", ")));
        dialog->buttonBox->button(QDialogButtonBox::Save)->click();
    });
    window->settings_action->trigger();

    const Json written = read_json_path(settings_path());
    QCOMPARE(written["provider"], Json("OpenAI-compatible server"));
    QCOMPARE(written["base url"], Json(to_std(url)));
    // The server key is kept out of the file, just as the OpenAI key is.
    QVERIFY(!file_bytes(settings_path()).contains("sk-local"));
    // The cache is cleared, so the lookups below read the store itself.
    SecretStore::instance().clear_cache();
    QCOMPARE(SecretStore::instance().lookup(server_entry).value, std::string("sk-local"));
    // The OpenAI key is unchanged under its own entry.
    QCOMPARE(SecretStore::instance().lookup(QStringLiteral("openaikey")).value, std::string(KEY));

    ModalDriver::on_next_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<AddConfDialog*>(modal);
        auto* settings = qobject_cast<SettingsWidget*>(dialog->conf_widget);
        auto* page = qobject_cast<ProviderSettingsWidget*>(settings->widgets[3].second);
        QCOMPARE(page->provider_choice->currentText(), QStringLiteral("OpenAI-compatible server"));
        QCOMPARE(page->base_url->text(), url);
        // The preset is recovered from the saved base URL.
        QCOMPARE(page->preset_choice->currentText(), QStringLiteral("LM Studio"));
        QCOMPARE(page->api_key->text(), QStringLiteral("sk-local"));
        dialog->buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    window->settings_action->trigger();
    // Removes the server key so later runs start without it.
    SecretStore::instance().remove(server_entry);
}

// QTEST_MAIN creates the QApplication and runs the slots of TestSettingsEditors.
QTEST_MAIN(TestSettingsEditors)
#include "test_settings_editors.moc"
