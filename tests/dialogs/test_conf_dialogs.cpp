// The configuration dialogs: Save following the shown name field, the buttons
// each editor gets, the parent window disabled while a dialog is open, and the
// two deletion dialogs against a local database and a fake site.
#include "DialogsFixture.h"

#include "config/RecordTables.h"
#include "fakes/FakeWordpressServer.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/configuration/AddConfDialog.h"
#include "gui/configuration/ConfEditorWidget.h"
#include "gui/contents/DeletePostDialog.h"
#include "gui/contents/DeletePostLocallyDialog.h"
#include "gui/settings/SettingsWidget.h"
#include "gui/usage/UsageWidget.h"
#include "gui/window/MainWindow.h"
#include "publishing/WordpressApi.h"
#include "storage/OrloDB.h"
#include "support/ModalDriver.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace dialogs_fixture;

// An editor with two pages, each with its own name field, like the target editor.
class TwoPageEditor : public ConfEditorWidget {
    Q_OBJECT
  public:
    TwoPageEditor() : pages(new QStackedWidget(this)) {
        for (int i = 0; i < 2; ++i) {
            auto* field = new QLineEdit(pages);
            field->setAccessibleName(QStringLiteral("Name"));
            names << field;
            pages->addWidget(field);
        }
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(pages);
    }
    QLineEdit* name_field() const override { return names.value(pages->currentIndex()); }
    void show_page(int index) {
        pages->setCurrentIndex(index);
        Q_EMIT name_field_switched(name_field());
    }

    QStackedWidget* pages;
    QList<QLineEdit*> names;
};

class TestConfDialogs : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();

    void save_follows_the_shown_name_field();
    void buttons_follow_the_editor_data();
    void buttons_follow_the_editor();
    void closing_enables_the_parent_again_data();
    void closing_enables_the_parent_again();
    void refused_name_keeps_the_dialog_usable_data();
    void refused_name_keeps_the_dialog_usable();
    void delete_locally_data();
    void delete_locally();
    void delete_remotely_data();
    void delete_remotely();

  private:
    std::unique_ptr<Resources> resources;
};

void TestConfDialogs::initTestCase() {
    TestEnvironment::require_scratch_home();
    resources = std::make_unique<Resources>();
}

void TestConfDialogs::init() {
    remove_documents();
}

void TestConfDialogs::save_follows_the_shown_name_field() {
    QWidget window;
    auto* editor = new TwoPageEditor();
    AddConfDialog dialog(&window, QString(), editor);
    QPushButton* save = dialog.buttonBox->button(QDialogButtonBox::Save);
    QVERIFY(save);
    QVERIFY(!save->isEnabled());

    QTest::keyClicks(editor->names[0], QStringLiteral("site"));
    QVERIFY(save->isEnabled());
    editor->names[0]->clear();
    QVERIFY(!save->isEnabled());

    // The second page's field is empty: Save follows it, not the hidden first one.
    editor->names[0]->setText(QStringLiteral("site"));
    editor->show_page(1);
    QVERIFY(!save->isEnabled());
    editor->names[0]->setText(QStringLiteral("other"));
    QVERIFY(!save->isEnabled());
    QTest::keyClicks(editor->names[1], QStringLiteral("x"));
    QVERIFY(save->isEnabled());
    editor->names[0]->clear();
    QVERIFY(save->isEnabled());
    // Back on the first page, whose field is empty now.
    editor->show_page(0);
    QVERIFY(!save->isEnabled());
}

void TestConfDialogs::buttons_follow_the_editor_data() {
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("accept_enabled");
    QTest::newRow("usage report") << QStringLiteral("usage") << QStringList{QStringLiteral("OK")} << true;
    QTest::newRow("settings") << QStringLiteral("settings")
                              << QStringList{QStringLiteral("Save"), QStringLiteral("Cancel")} << true;
    QTest::newRow("named editor") << QStringLiteral("named")
                                  << QStringList{QStringLiteral("Save"), QStringLiteral("Cancel")} << false;
}

void TestConfDialogs::buttons_follow_the_editor() {
    QFETCH(QString, editor);
    QFETCH(QStringList, buttons);
    QFETCH(bool, accept_enabled);
    QWidget* body = nullptr;
    if (editor == QLatin1String("usage"))
        body = new UsageWidget();
    else if (editor == QLatin1String("settings"))
        body = new SettingsWidget();
    else
        body = new TwoPageEditor();
    AddConfDialog dialog(nullptr, QString(), body);
    QCOMPARE(dialog.windowTitle(), QString());
    QCOMPARE(dialog.conf_widget, body);
    QStringList seen;
    for (QAbstractButton* button : dialog.buttonBox->buttons())
        seen << button->text().remove(QLatin1Char('&'));
    seen.sort();
    buttons.sort();
    QCOMPARE(seen, buttons);
    QCOMPARE(dialog.accept_button()->isEnabled(), accept_enabled);
    // The editor sits above the buttons.
    QCOMPARE(dialog.layout()->indexOf(body), 0);
    QCOMPARE(dialog.layout()->indexOf(dialog.buttonBox), 1);
    QVERIFY2(unnamed_controls(&dialog).isEmpty(),
             qPrintable(unnamed_controls(&dialog).join(QStringLiteral(", "))));
}

void TestConfDialogs::closing_enables_the_parent_again_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("escape") << QStringLiteral("escape") << int(QDialog::Rejected);
    QTest::newRow("cancel") << QStringLiteral("cancel") << int(QDialog::Rejected);
    QTest::newRow("close button") << QStringLiteral("close") << int(QDialog::Rejected);
    QTest::newRow("save") << QStringLiteral("save") << int(QDialog::Accepted);
}

void TestConfDialogs::closing_enables_the_parent_again() {
    QFETCH(QString, how);
    QFETCH(int, result);
    QWidget window;
    window.show();
    auto* editor = new TwoPageEditor();
    editor->names[0]->setText(QStringLiteral("site"));
    AddConfDialog dialog(&window, QString(), editor);
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QVERIFY(!window.isEnabled());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.isEnabled());
    QVERIFY(editor->names[0]->isEnabled());

    if (how == QLatin1String("escape"))
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else if (how == QLatin1String("cancel"))
        dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
    else if (how == QLatin1String("close"))
        dialog.close();
    else
        dialog.buttonBox->button(QDialogButtonBox::Save)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), result);
    QVERIFY(window.isEnabled());
}

void TestConfDialogs::refused_name_keeps_the_dialog_usable_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("how");
    for (const QString& kind : {QStringLiteral("template"), QStringLiteral("target")}) {
        for (const QString& how : {QStringLiteral("cancel"), QStringLiteral("escape")})
            QTest::newRow(qPrintable(kind + QLatin1Char(' ') + how)) << kind << how;
    }
}

// The menu's Add dialog after a refused name: the notice is answered, the
// dialog comes back with the input kept, and the user can type and leave it.
void TestConfDialogs::refused_name_keeps_the_dialog_usable() {
    QFETCH(QString, kind);
    QFETCH(QString, how);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QString notice;
    QStringList seen; // what the user met on the dialog shown again
    ModalDriver::on_next_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<AddConfDialog*>(modal);
        if (!dialog)
            return;
        static_cast<ConfEditorWidget*>(dialog->conf_widget)->name_field()->setText(QStringLiteral("a/b"));
        ModalDriver::on_next_modal([&](QWidget* box_widget) {
            auto* box = qobject_cast<QMessageBox*>(box_widget);
            if (!box)
                return;
            notice = box->text();
            ModalDriver::on_next_modal([&](QWidget* again) {
                auto* shown = qobject_cast<AddConfDialog*>(again);
                if (!shown)
                    return;
                QLineEdit* name = static_cast<ConfEditorWidget*>(shown->conf_widget)->name_field();
                seen << (shown->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"));
                seen << name->text();
                QTest::keyClicks(name, QStringLiteral("c"));
                seen << name->text();
                if (how == QLatin1String("escape"))
                    QTest::keyClick(shown, Qt::Key_Escape);
                else
                    shown->buttonBox->button(QDialogButtonBox::Cancel)->click();
                seen << (shown->isVisible() ? QStringLiteral("still open") : QStringLiteral("closed"));
                if (shown->isVisible())
                    shown->reject(); // so that a failing run ends
            });
            box->button(QMessageBox::Ok)->click();
        });
        dialog->accept_button()->click();
    });
    (kind == QLatin1String("template") ? window.add_template_action : window.add_target_action)->trigger();

    QVERIFY2(notice.startsWith(QStringLiteral("The %1 cannot be saved under this name: ").arg(kind)),
             qPrintable(notice));
    QCOMPARE(seen, QStringList({QStringLiteral("enabled"), QStringLiteral("a/b"), QStringLiteral("a/bc"),
                                QStringLiteral("closed")}));
    QVERIFY(window.isEnabled());
}

void TestConfDialogs::delete_locally_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("Ok deletes the row") << true;
    QTest::newRow("Cancel keeps it") << false;
}

void TestConfDialogs::delete_locally() {
    QFETCH(bool, ok);
    const QString table = OrloDB::record_table_name(QStringLiteral("article"));
    qint64 id = 0;
    {
        OrloDB db(RecordTables::configured());
        Json row = Json::object();
        for (auto it = db.tables.at(table).columns_types.begin();
             it != db.tables.at(table).columns_types.end(); ++it) {
            if (it.key() != "id")
                row[it.key()] = it.value() == "integer" ? Json(0) : Json("x");
        }
        const auto inserted = db.insert_in_table(table, row);
        QVERIFY(inserted);
        id = *inserted;
    }
    QWidget window;
    DeletePostLocallyDialog dialog(&window, QStringLiteral("Delete"), id, table);
    QCOMPARE(dialog.label->text(),
             QStringLiteral("You about to delete the post locally, do you want to process?"));
    QVERIFY(!window.isEnabled());
    dialog.buttonBox->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    QVERIFY(window.isEnabled());
    QCOMPARE(OrloDB(RecordTables::configured()).select_by_content_id(id).has_value(), !ok);
}

void TestConfDialogs::delete_remotely_data() {
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("shown");
    QTest::newRow("deleted") << QStringLiteral("up") << QString();
    QTest::newRow("no such post") << QStringLiteral("missing")
                                  << QStringLiteral(
                                         "The post could not be deleted remotely: cannot find post with "
                                         "id :%1 in your wordpress remote website");
    QTest::newRow("site down") << QStringLiteral("down")
                               << QStringLiteral("The post could not be deleted remotely: ");
}

void TestConfDialogs::delete_remotely() {
    QFETCH(QString, site);
    QFETCH(QString, shown);
    FakeWordpressServer server;
    QVERIFY2(server.is_running(), server.error().c_str());
    const long long post_id = server.add_post(Json::object({{"title", "Tea"}, {"status", "publish"}}));
    auto client = std::make_shared<WordpressApi>(server.target());
    const long long asked = site == QLatin1String("missing") ? post_id + 100 : post_id;
    if (site == QLatin1String("down"))
        server.stop();

    QWidget window;
    DeletePostDialog dialog(&window, QStringLiteral("Delete"), asked, client);
    QCOMPARE(dialog.label->text(), QStringLiteral("Do you also want to delete the post remotely?"));
    if (!shown.isEmpty())
        ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    dialog.show();
    dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
    // The deletion runs on a worker: the dialog closes when the site has answered.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 10000);
    QVERIFY(window.isEnabled());
    if (shown.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(server.post(post_id)["status"], Json("trash"));
        return;
    }
    // A failure is shown with its reason, and the dialog does not report success.
    QTRY_COMPARE_WITH_TIMEOUT(ContentMessageBox::test_shown_count(), 1, 5000);
    const ContentMessageBox::Shown box = ContentMessageBox::take_test_shown().front();
    const QString seen = box.text;
    const QMessageBox::Icon icon = box.icon;
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY2(seen.startsWith(shown.arg(asked)) && seen.size() > shown.arg(asked).size() - 1,
             qPrintable(seen));
    if (site == QLatin1String("down"))
        QVERIFY2(seen.size() > shown.size(), qPrintable(seen)); // the reason follows the colon
    else
        QCOMPARE(seen, shown.arg(asked));
    QCOMPARE(server.post(post_id)["status"], Json("publish"));
}

QTEST_MAIN(TestConfDialogs)
#include "test_conf_dialogs.moc"
