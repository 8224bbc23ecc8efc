#include "core/Logger.h"
#include "core/Utils.h"
#include "gui/common/WidgetBinding.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

namespace {
// A line edit subclass: binding goes by exact class, so it is left alone.
class FancyLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    using QLineEdit::QLineEdit;
};

template <typename T> T* add_editor(QWidget& form, const char* name) {
    auto* editor = new T(&form);
    editor->setObjectName(QLatin1String(name));
    return editor;
}
} // namespace

class TestWidgetBinding : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { TestEnvironment::require_scratch_home(); }
    void hydrate_fills_each_kind();
    void hydrate_unknown_name_warns_and_goes_on();
    void drain_each_kind();
};

void TestWidgetBinding::hydrate_fills_each_kind() {
    QWidget form;
    auto* title = add_editor<QLineEdit>(form, "title");
    auto* body = add_editor<QPlainTextEdit>(form, "body");
    auto* rich = add_editor<QTextEdit>(form, "rich");
    auto* flag = add_editor<QCheckBox>(form, "flag");
    auto* style = add_editor<QComboBox>(form, "style");
    auto* fancy = add_editor<FancyLineEdit>(form, "fancy");
    style->addItems({QStringLiteral("Formal"), QStringLiteral("Humorous")});
    QSignalSpy edited(title, &QLineEdit::textChanged);

    Json data = Json::parse("{\"title\": \"T\", \"body\": \"B\", \"rich\": \"<b>R</b>\", \"flag\": true, "
                            "\"style\": \"Humorous\", \"fancy\": \"F\"}");
    hydrate_widget(data, &form);
    QCOMPARE(title->text(), QStringLiteral("T"));
    QCOMPARE(edited.count(), 1); // editors notify as if the user typed
    QCOMPARE(body->toPlainText(), QStringLiteral("B"));
    QCOMPARE(rich->toPlainText(), QStringLiteral("<b>R</b>"));
    QVERIFY(flag->isChecked());
    QCOMPARE(style->currentText(), QStringLiteral("Humorous"));
    QCOMPARE(fancy->text(), QString());

    hydrate_widget(Json::parse("{\"style\": \"Absent\"}"), &form);
    QCOMPARE(style->currentText(), QStringLiteral("Humorous"));
}

void TestWidgetBinding::hydrate_unknown_name_warns_and_goes_on() {
    QWidget form;
    auto* title = add_editor<QLineEdit>(form, "title");
    hydrate_widget(Json::parse("{\"nope\": \"x\", \"title\": \"kept\"}"), &form);
    QCOMPARE(title->text(), QStringLiteral("kept"));
    QFile log(USER_HOME_APP_DIRECTORY() + QStringLiteral("/kesto.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains(" - WARNING - Attribute nope does not exist"));
}

void TestWidgetBinding::drain_each_kind() {
    QWidget form;
    auto* title = add_editor<QLineEdit>(form, "title");
    title->setText(QStringLiteral("T"));
    auto* body = add_editor<QPlainTextEdit>(form, "body");
    body->setPlainText(QStringLiteral("B"));
    auto* combo = add_editor<QComboBox>(form, "combo");
    combo->addItem(QStringLiteral("One"));
    auto* tri = add_editor<QCheckBox>(form, "tri");
    tri->setTristate(true);
    tri->setCheckState(Qt::PartiallyChecked);
    auto* fancy = add_editor<FancyLineEdit>(form, "fancy");

    QCOMPARE(drain_widget(title), Json("T"));
    QCOMPARE(drain_widget(body), Json("B"));
    QCOMPARE(drain_widget(combo), Json("One"));
    QCOMPARE(drain_widget(tri), Json(false));
    tri->setCheckState(Qt::Checked);
    QCOMPARE(drain_widget(tri), Json(true));
    QVERIFY(drain_widget(fancy).is_null());
}

QTEST_MAIN(TestWidgetBinding)
#include "test_widget_binding.moc"
