// The status bar's strip: which parts it shows for the current workspace, the
// readability display and its switch, and the colour disc of a score band.
#include "window/WindowFixture.h"

#include "core/Settings.h"
#include "generation/ModelList.h"
#include "generation/TextAnalyzer.h"
#include "gui/common/ColorDiscWidget.h"
#include "gui/configuration/AddConfDialog.h"
#include "gui/contents/ContentListWidget.h"
#include "gui/contents/ContentManagerWidget.h"
#include "gui/window/BudgetNotice.h"
#include "gui/window/MainWindow.h"
#include "gui/window/StatusBarWidget.h"
#include "gui/workspace/AnaLyzerWidget.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/ContentWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "net/HttpClient.h"
#include "storage/OrloDB.h"
#include "support/ModalDriver.h"
#include "support/TestEnvironment.h"
#include "workspace/ContentSession.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>

using namespace window_fixture;

namespace {

const QString EASY_TEXT = QStringLiteral("The cat sat on the mat and the dog ran to the big red barn.");

// The visible texts of the strip's labels, left to right.
QStringList label_texts(QWidget* strip) {
    QStringList texts;
    for (QLabel* label : strip->findChildren<QLabel*>()) {
        if (label->isVisibleTo(strip) && !qobject_cast<ColorDiscWidget*>(label))
            texts << label->text();
    }
    return texts;
}

// Each label's name, text, accessible name and visibility, and the disc's
// colour: what the user sees and hears of a strip.
QStringList visible_state(QWidget* strip) {
    QStringList state;
    for (QLabel* label : strip->findChildren<QLabel*>()) {
        state << label->objectName() + QLatin1Char('|') + label->text() + QLatin1Char('|') +
                     label->accessibleName() + QLatin1Char('|') +
                     (label->isVisibleTo(strip) ? QStringLiteral("shown") : QStringLiteral("hidden"));
        if (auto* disc = qobject_cast<ColorDiscWidget*>(label))
            state << disc->color + QLatin1Char('|') + disc->styleSheet();
    }
    return state;
}

void write_settings(const QString& text_analyzer) {
    const QString path = USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json");
    if (text_analyzer.isNull()) {
        QFile::remove(path);
        return;
    }
    Json settings = Json::object();
    settings["text analyzer"] = to_std(text_analyzer);
    write_json_path(path, settings);
}

// Settings naming model, and a kept model list giving it a shutdown date that
// many days from today.
void keep_model_shutting_down(const QString& model, int days_from_today) {
    Json settings = Json::object();
    settings["text analyzer"] = "Yes";
    settings["model"] = to_std(model);
    write_json_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"), settings);
    ModelList kept;
    kept.models = QStringList{model};
    kept.shutdowns.insert(model, QDate::currentDate().addDays(days_from_today));
    kept.read_at = QDateTime::currentDateTimeUtc();
    kept.base_url = QString::fromStdString(HttpClient::openai_base_url());
    QVERIFY(kept.save());
}

} // namespace

class TestStatusBar : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void type_template_and_target_data();
    void type_template_and_target();
    void empty_body_shows_no_counts();
    void content_without_body_shows_nothing();
    void score_follows_language_data();
    void score_follows_language();
    void text_analyzer_setting_data();
    void text_analyzer_setting();
    void settings_are_read_at_start_and_after_a_save();
    void body_keystroke_rebuilds_strip();
    void large_body_is_measured_off_the_interface_thread();
    void update_shows_what_a_new_strip_shows_data();
    void update_shows_what_a_new_strip_shows();
    void disc_colour_and_band_data();
    void disc_colour_and_band();
    void model_shutdown_is_warned_data();
    void model_shutdown_is_warned();
    void model_shutdown_is_warned_without_a_body();
    void budget_is_warned_from_80_percent_data();
    void budget_is_warned_from_80_percent();

  private:
    StatusBarWidget* rebuild();
    void open_article(const Json& extra, const QString& body);

    std::unique_ptr<Resources> resources;
    std::unique_ptr<MainWindow> window;
};

void TestStatusBar::initTestCase() {
    TestEnvironment::require_scratch_home();
    resources = std::make_unique<Resources>();
}

void TestStatusBar::init() {
    remove_documents();
    write_settings(QStringLiteral("Yes"));
}

void TestStatusBar::cleanup() {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

StatusBarWidget* TestStatusBar::rebuild() {
    window->_add_status_bar_widget();
    return qobject_cast<StatusBarWidget*>(window->status_bar_widget);
}

void TestStatusBar::open_article(const Json& extra, const QString& body) {
    write_content(QStringLiteral("article"), QStringLiteral("a"), extra);
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(window->current_workspace());
    window->current_workspace()->content_widget->set_element_text(QStringLiteral("body"), body);
}

void TestStatusBar::type_template_and_target_data() {
    QTest::addColumn<QString>("target_name");
    QTest::addColumn<QString>("target_conf");
    QTest::addColumn<QStringList>("expected");
    const QString type = QStringLiteral("Content type: article");
    const QString templ = QStringLiteral("Template: default");
    QTest::newRow("no target") << QString() << QString() << QStringList{type, templ};
    QTest::newRow("target only") << QStringLiteral("blog") << QString()
                                 << QStringList{type, templ, QStringLiteral("Target: blog")};
    QTest::newRow("target and conf") << QStringLiteral("blog") << QStringLiteral("main")
                                     << QStringList{type, templ, QStringLiteral("Target: blog"),
                                                    QStringLiteral("Target conf: main")};
    QTest::newRow("conf without target") << QString() << QStringLiteral("main")
                                         << QStringList{type, templ, QStringLiteral("Target conf: main")};
}

void TestStatusBar::type_template_and_target() {
    QFETCH(QString, target_name);
    QFETCH(QString, target_conf);
    QFETCH(QStringList, expected);
    open_article(Json::object(), QString());
    ContentSession* session = window->current_workspace()->session();
    session->choose_template("default");
    const Json former_conf = session->document().value("target_conf", Json());
    session->restore_target(to_std(target_name),
                            target_conf.isEmpty() ? former_conf : Json(to_std(target_conf)));
    StatusBarWidget* strip = rebuild();
    QVERIFY(strip);
    QCOMPARE(label_texts(strip), expected);
}

void TestStatusBar::empty_body_shows_no_counts() {
    open_article(Json::object(), QString());
    window->current_workspace()->session()->choose_template(nullptr);
    StatusBarWidget* strip = rebuild();
    QVERIFY(!strip->analyzer_widget);
    QCOMPARE(label_texts(strip),
             (QStringList{QStringLiteral("Content type: article"), QStringLiteral("Template: ")}));
}

void TestStatusBar::content_without_body_shows_nothing() {
    write_content(QStringLiteral("memo"), QStringLiteral("m"));
    window = std::make_unique<MainWindow>();
    window->show();
    window->content_manager->content_list_widget->contentsCombo->setCurrentIndex(1);
    QVERIFY(window->current_workspace());
    QCOMPARE(window->current_workspace()->session()->document().value("content_type", Json()), Json("memo"));
    StatusBarWidget* strip = rebuild();
    QVERIFY(strip);
    QVERIFY(label_texts(strip).isEmpty());
    QVERIFY(!strip->layout());
}

void TestStatusBar::score_follows_language_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("scored");
    QTest::newRow("English") << QStringLiteral("English") << true;
    QTest::newRow("French") << QStringLiteral("French") << true;
    QTest::newRow("German") << QStringLiteral("German") << false;
    QTest::newRow("Spanish") << QStringLiteral("Spanish") << false;
}

void TestStatusBar::score_follows_language() {
    QFETCH(QString, language);
    QFETCH(bool, scored);
    open_article(Json::object(), EASY_TEXT);
    QComboBox* languages = window->prompt_configurator_widget->language;
    if (languages->findText(language) < 0)
        languages->addItem(language);
    languages->setCurrentText(language);
    StatusBarWidget* strip = rebuild();
    QCOMPARE(strip->language, language);
    QVERIFY(strip->analyzer_widget);
    const QStringList texts = label_texts(strip->analyzer_widget);
    QCOMPARE(texts.mid(0, 3), (QStringList{QStringLiteral("Sentences: 1"), QStringLiteral("Letters: 44"),
                                           QStringLiteral("Chars: 45")}));
    QCOMPARE(texts.contains(QStringLiteral("Score:")), scored);
    QCOMPARE(strip->analyzer_widget->findChild<ColorDiscWidget*>() != nullptr, scored);
}

void TestStatusBar::text_analyzer_setting_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("shown");
    QTest::newRow("Yes") << QStringLiteral("Yes") << true;
    QTest::newRow("YES") << QStringLiteral("YES") << true;
    QTest::newRow("absent") << QString() << true;
    QTest::newRow("No") << QStringLiteral("No") << false;
    QTest::newRow("empty") << QStringLiteral("") << false;
}

void TestStatusBar::text_analyzer_setting() {
    QFETCH(QString, value);
    QFETCH(bool, shown);
    // The window reads the setting when it opens.
    write_settings(value);
    open_article(Json::object(), EASY_TEXT);
    StatusBarWidget* strip = rebuild();
    QCOMPARE(strip->analyzer_widget && strip->analyzer_widget->isVisibleTo(strip), shown);
    QCOMPARE(label_texts(strip).contains(QStringLiteral("Sentences: 1")), shown);
}

// Typing in the body rebuilds the strip without reading settings.json again;
// saving the settings applies the new choice.
void TestStatusBar::settings_are_read_at_start_and_after_a_save() {
    open_article(Json::object(), EASY_TEXT);
    QVERIFY(rebuild()->analyzer_widget);
    write_settings(QStringLiteral("No")); // behind the window's back
    auto* body =
        qobject_cast<QTextEdit*>(window->current_workspace()->content_widget->editor(QStringLiteral("body")));
    body->setFocus();
    body->moveCursor(QTextCursor::End);
    QTest::keyClicks(body, QStringLiteral(" Yes."));
    auto* strip = qobject_cast<StatusBarWidget*>(window->status_bar_widget);
    QVERIFY(strip->body.endsWith(QStringLiteral(" Yes.")));
    QVERIFY(strip->analyzer_widget && strip->analyzer_widget->isVisibleTo(strip));

    // The settings dialog opens on the file's "No" and saves it.
    ModalDriver::on_next_modal([](QWidget* modal) {
        if (auto* dialog = qobject_cast<AddConfDialog*>(modal))
            dialog->accept_button()->click();
    });
    window->settings_action->trigger();
    strip = qobject_cast<StatusBarWidget*>(window->status_bar_widget);
    QVERIFY(!strip->analyzer_widget);
    QVERIFY(!label_texts(strip).contains(QStringLiteral("Sentences: 2")));
}

void TestStatusBar::body_keystroke_rebuilds_strip() {
    open_article(Json::object(), QString());
    QPointer<QWidget> before = window->status_bar_widget;
    auto* body =
        qobject_cast<QTextEdit*>(window->current_workspace()->content_widget->editor(QStringLiteral("body")));
    QVERIFY(body);
    body->setFocus();
    QTest::keyClicks(body, QStringLiteral("Hi you all"));
    auto* strip = qobject_cast<StatusBarWidget*>(window->status_bar_widget);
    QVERIFY(strip);
    QVERIFY(strip != before.data());
    QCOMPARE(strip->body, QStringLiteral("Hi you all"));
    QVERIFY(label_texts(strip).contains(QStringLiteral("Chars: 8")));
}

// A body of megabytes is not measured while the window is built nor at every
// key: the strip shows it once measured on a pool thread, after typing pauses.
void TestStatusBar::large_body_is_measured_off_the_interface_thread() {
    const int sentences = StatusBarWidget::LARGE_BODY / EASY_TEXT.size() + 10;
    QString large = EASY_TEXT;
    for (int i = 1; i < sentences; ++i)
        large += QLatin1Char(' ') + EASY_TEXT;
    open_article(Json::object(), large);
    {
        // Built without measuring; the figures come when the pool thread is done.
        StatusBarWidget built(window.get());
        QVERIFY(built.pending_analysis);
        QVERIFY(!built.analyzer_widget);
        QSignalSpy shown(&built, &StatusBarWidget::analysis_shown);
        QVERIFY(shown.wait(20000));
        QVERIFY(!built.pending_analysis);
        QVERIFY(label_texts(&built).contains(QStringLiteral("Sentences: %1").arg(sentences)));
    }
    // Setting the body rebuilt the window's strip once typing paused.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<StatusBarWidget*>(window->status_bar_widget)->body.size() >
                                 StatusBarWidget::LARGE_BODY,
                             5000);
    QWidget* strip = window->status_bar_widget;

    auto* body =
        qobject_cast<QTextEdit*>(window->current_workspace()->content_widget->editor(QStringLiteral("body")));
    body->setFocus();
    body->moveCursor(QTextCursor::End);
    QTest::keyClicks(body, QStringLiteral(" Go"));
    QVERIFY(window->status_bar_widget == strip); // not rebuilt at each key
    QTRY_VERIFY_WITH_TIMEOUT(window->status_bar_widget != strip, 5000);
    QVERIFY(qobject_cast<StatusBarWidget*>(window->status_bar_widget)->body.endsWith(QStringLiteral(" Go")));
}

void TestStatusBar::update_shows_what_a_new_strip_shows_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("same_strip");
    QTest::newRow("letter typed") << "type x" << true;
    QTest::newRow("sentence typed") << "type sentence" << true;
    QTest::newRow("score band changes") << "replace body" << true;
    QTest::newRow("another template") << "template" << true;
    QTest::newRow("another scored language") << "French" << true;
    QTest::newRow("target chosen") << "target" << false;
    QTest::newRow("language without a score") << "German" << false;
    QTest::newRow("body emptied") << "empty body" << false;
}

// A keystroke in the body keeps the strip's labels while they still fit what
// it shows; either way it shows exactly what a strip built anew would.
void TestStatusBar::update_shows_what_a_new_strip_shows() {
    QFETCH(QString, change);
    QFETCH(bool, same_strip);
    open_article(Json::object(), EASY_TEXT);
    const QPointer<QWidget> before = rebuild();
    const QPointer<QLabel> sentences = before->findChild<QLabel*>(QStringLiteral("sentences"));
    QVERIFY(sentences);
    ContentSession* session = window->current_workspace()->session();
    auto* body =
        qobject_cast<QTextEdit*>(window->current_workspace()->content_widget->editor(QStringLiteral("body")));
    QComboBox* languages = window->prompt_configurator_widget->language;
    body->setFocus();
    body->moveCursor(QTextCursor::End);
    if (change == QLatin1String("type x")) {
        QTest::keyClicks(body, QStringLiteral("x"));
    } else if (change == QLatin1String("type sentence")) {
        QTest::keyClicks(body, QStringLiteral(" Then we all went home to sleep."));
    } else if (change == QLatin1String("replace body")) {
        body->setPlainText(
            QStringLiteral("The people went to the city. They liked the music there. It was a happy day."));
    } else if (change == QLatin1String("empty body")) {
        body->clear();
    } else {
        // A choice made meanwhile shows with the next keystroke.
        if (change == QLatin1String("template")) {
            session->choose_template("default");
        } else if (change == QLatin1String("target")) {
            session->restore_target("blog", Json("main"));
        } else {
            if (languages->findText(change) < 0)
                languages->addItem(change);
            languages->setCurrentText(change);
        }
        QTest::keyClicks(body, QStringLiteral("x"));
    }
    auto* strip = qobject_cast<StatusBarWidget*>(window->status_bar_widget);
    QVERIFY(strip);
    QCOMPARE(strip == before.data(), same_strip);
    QCOMPARE(!sentences.isNull() && strip->isAncestorOf(sentences), same_strip);
    QCOMPARE(strip->body, body->toPlainText());
    StatusBarWidget fresh(window.get());
    QCOMPARE(visible_state(strip), visible_state(&fresh));
    if (strip->analyzer_widget) {
        QCOMPARE(strip->analyzer_widget->analyzer->text(), body->toPlainText());
        QCOMPARE(strip->analyzer_widget->analyzer->language(), languages->currentText());
    }
}

void TestStatusBar::disc_colour_and_band_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("color");
    // 206.84 and 116.15: above every band.
    QTest::newRow("above 100") << QStringLiteral("The cat sat on the mat.") << QString() << QString();
    QTest::newRow("very easy")
        << QStringLiteral("The people went to the city. They liked the music there. It was a happy day.")
        << QStringLiteral("Very Easy") << QStringLiteral("#008000");
    QTest::newRow("below 0") << QStringLiteral(
                                    "Institutional accountability necessitates comprehensive organizational "
                                    "transparency regarding administrative responsibilities.")
                             << QString() << QString();
}

void TestStatusBar::disc_colour_and_band() {
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(QString, color);
    open_article(Json::object(), text);
    StatusBarWidget* strip = rebuild();
    QVERIFY(strip->analyzer_widget);
    const Score score = strip->analyzer_widget->analyzer->_evaluate();
    QCOMPARE(score.label, label);
    QCOMPARE(score.color, color);
    const QStringList texts = label_texts(strip->analyzer_widget);
    QCOMPARE(texts.mid(3), (QStringList{QStringLiteral("Score:"), label}));
    auto* disc = strip->analyzer_widget->findChild<ColorDiscWidget*>();
    QVERIFY(disc);
    QCOMPARE(disc->color, color);
    QCOMPARE(disc->size(), QSize(10, 10));
    QCOMPARE(disc->styleSheet(), QStringLiteral("background-color: %1; border-radius: 5px;").arg(color));
}

void TestStatusBar::model_shutdown_is_warned_data() {
    QTest::addColumn<int>("days_from_today");
    QTest::addColumn<QString>("expected"); // the notice; %1 stands for the day, empty: none
    QTest::newRow("31 days ahead") << 31 << "";
    QTest::newRow("30 days ahead") << 30 << "Model old-model shuts down on %1";
    QTest::newRow("yesterday") << -1 << "Model old-model was shut down on %1";
}

// The settings' model is warned of in the strip; typing in the body rebuilds
// the strip without reading the list again.
void TestStatusBar::model_shutdown_is_warned() {
    QFETCH(int, days_from_today);
    QFETCH(QString, expected);
    keep_model_shutting_down(QStringLiteral("old-model"), days_from_today);
    open_article(Json::object(), EASY_TEXT);
    const QString notice =
        expected.isEmpty()
            ? QString()
            : expected.arg(QDate::currentDate().addDays(days_from_today).toString(Qt::ISODate));
    auto* strip = rebuild();
    auto* label = strip->findChild<QLabel*>(QStringLiteral("model_shutdown_notice"));
    QCOMPARE(label != nullptr, !notice.isEmpty());
    if (!label)
        return;
    QCOMPARE(label->text(), notice);
    QVERIFY(label_texts(strip).contains(QStringLiteral("Content type: article")));

    QVERIFY(QFile::remove(ModelList::file_path())); // behind the window's back
    auto* body =
        qobject_cast<QTextEdit*>(window->current_workspace()->content_widget->editor(QStringLiteral("body")));
    body->setFocus();
    QTest::keyClicks(body, QStringLiteral(" Yes."));
    strip = qobject_cast<StatusBarWidget*>(window->status_bar_widget);
    QVERIFY(label_texts(strip).contains(notice));
}

// A content without a body has no strip of its own: the notice still shows.
void TestStatusBar::model_shutdown_is_warned_without_a_body() {
    keep_model_shutting_down(QStringLiteral("old-model"), 3);
    write_content(QStringLiteral("memo"), QStringLiteral("m"));
    window = std::make_unique<MainWindow>();
    window->show();
    window->content_manager->content_list_widget->contentsCombo->setCurrentIndex(1);
    QCOMPARE(window->current_workspace()->session()->document().value("content_type", Json()), Json("memo"));
    auto* strip = rebuild();
    QCOMPARE(label_texts(strip), QStringList{QStringLiteral("Model old-model shuts down on ") +
                                             QDate::currentDate().addDays(3).toString(Qt::ISODate)});
}

void TestStatusBar::budget_is_warned_from_80_percent_data() {
    QTest::addColumn<QString>("budget");
    QTest::addColumn<double>("spent");
    QTest::addColumn<QString>("expected"); // empty: no warning
    QTest::newRow("82 %") << "20" << 16.4 << "Budget: 82 % of $20.00 used this month";
    QTest::newRow("exactly 80 %") << "20" << 16.0 << "Budget: 80 % of $20.00 used this month";
    QTest::newRow("below 80 %") << "20" << 15.9 << QString();
    QTest::newRow("passed") << "10" << 12.5 << "Budget: 125 % of $10.00 used this month";
    QTest::newRow("no budget") << "" << 100.0 << QString();
}

// The month's spend against the monthly budget, read again once a call is recorded.
void TestStatusBar::budget_is_warned_from_80_percent() {
    QFETCH(QString, budget);
    QFETCH(double, spent);
    QFETCH(QString, expected);
    {
        OrloDB ledger;
        ledger._truncate_table(QStringLiteral("usage_table"));
        Json row = Json::object();
        row["tokens"] = 10;
        row["type"] = "text";
        row["price"] = spent;
        row["timestamp"] = to_std(OrloDB::usage_timestamp());
        QVERIFY(ledger.insert_in_table(QStringLiteral("usage_table"), row));
        // Last month's spend does not count.
        row["timestamp"] = to_std(OrloDB::usage_timestamp(QDateTime::currentDateTime().addMonths(-1)));
        QVERIFY(ledger.insert_in_table(QStringLiteral("usage_table"), row));
    }
    Json settings = read_json_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"));
    settings["monthly budget"] = to_std(budget);
    QVERIFY(write_json_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"), settings));
    open_article(Json::object(), EASY_TEXT);
    QCOMPARE(BudgetNotice::notice_for(spent, Settings(settings).budget(Settings::MONTHLY_BUDGET)), expected);
    QSignalSpy changed(&BudgetNotice::instance(), &BudgetNotice::changed);
    BudgetNotice::instance().refresh();
    QVERIFY(changed.wait(5000));
    auto* strip = rebuild();
    auto* label = strip->findChild<QLabel*>(QStringLiteral("budget_notice"));
    QVERIFY(label);
    QCOMPARE(label->isVisibleTo(strip), !expected.isEmpty());
    if (!expected.isEmpty())
        QCOMPARE(label->text(), expected);
    settings.erase("monthly budget");
    QVERIFY(write_json_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"), settings));
}

QTEST_MAIN(TestStatusBar)
#include "test_status_bar.moc"
