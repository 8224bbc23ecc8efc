// The image element's editor and its picture grid: layout of the grid, the
// choice reported by the radio buttons, the viewer, and replacing the grid.
#include "core/Json.h"
#include "gui/workspace/ContentImage.h"
#include "gui/workspace/ImageViewerDialog.h"
#include "gui/workspace/ImageWidget.h"
#include "support/ModalDriver.h"
#include "support/TestEnvironment.h"

#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

class TestImageWidgets : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void grid_places_three_per_row_data();
    void grid_places_three_per_row();
    void stored_choice_is_shown_but_not_selected();
    void click_reports_the_chosen_path_data();
    void click_reports_the_chosen_path();
    void thumbnail_press_opens_viewer_and_keeps_choice();
    void viewer_scales_within_800();
    void unreadable_picture_gives_empty_thumbnail();
    void second_grid_replaces_the_first();

  private:
    // Writes pictures of the given sizes and gives their entries (first one active).
    Json pictures(const QList<QSize>& sizes);
    // Holds every picture written by pictures() for the whole run; QTemporaryDir removes the
    // directory and its files when the test object is destroyed.
    QTemporaryDir _dir;
};

void TestImageWidgets::initTestCase() {
    TestEnvironment::require_scratch_home();
    // Every picture path comes from this directory, so the run stops here if it could not be
    // created.
    QVERIFY(_dir.isValid());
}

Json TestImageWidgets::pictures(const QList<QSize>& sizes) {
    Json entries = Json::array();
    for (int i = 0; i < sizes.size(); ++i) {
        const QString name = QStringLiteral("picture_%1.png").arg(i);
        const QString path = _dir.filePath(name);
        QImage image(sizes.at(i), QImage::Format_RGB32);
        // Each picture gets its own hue, stepping 60 degrees per index (index 0 gives 0, index 1
        // gives 60), so neighbouring pictures differ in colour.
        image.fill(QColor::fromHsv(i * 60 % 360, 200, 200));
        image.save(path);
        Json entry = Json::object();
        entry["name"] = to_std(name);
        entry["path"] = to_std(path);
        // Only index 0 is marked active; every later entry is written with activate false.
        entry["activate"] = i == 0;
        entries.push_back(entry);
    }
    return entries;
}

void TestImageWidgets::grid_places_three_per_row_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rows");
    QTest::newRow("no pictures, no cells") << 0 << 0;
    QTest::newRow("three fill one row") << 3 << 1;
    QTest::newRow("the fourth opens row 1") << 4 << 2;
}

void TestImageWidgets::grid_places_three_per_row() {
    QFETCH(int, count);
    QFETCH(int, rows);
    // QList<QSize>(count, size) builds count copies of the same 40 by 30 size, so only the number
    // of pictures varies between rows.
    ImageWidget grid(pictures(QList<QSize>(count, QSize(40, 30))));
    auto* layout = qobject_cast<QGridLayout*>(grid.layout());
    QVERIFY(layout);
    QCOMPARE(layout->count(), count);
    QCOMPARE(grid.button_group->buttons().size(), count);
    // An empty grid has no last cell to look up, so the position checks are skipped.
    if (count == 0)
        return;
    QCOMPARE(layout->rowCount(), rows);
    // The last cell sits at the row and column that three-per-row gives.
    int row = -1, column = -1, row_span = 0, column_span = 0;
    layout->getItemPosition(count - 1, &row, &column, &row_span, &column_span);
    // With count 4 the last index is 3, so it should sit at row 3 / 3 = 1 and column 3 % 3 = 0.
    QCOMPARE(row, (count - 1) / 3);
    QCOMPARE(column, (count - 1) % 3);
    // Each cell holds a 30 by 30 radio button named after its picture, then the thumbnail.
    auto* radio = grid.findChild<QRadioButton*>(QStringLiteral("picture_%1.png").arg(count - 1));
    QVERIFY(radio);
    QCOMPARE(radio->size(), QSize(30, 30));
    QVERIFY(radio->text().isEmpty());
    // The radio button shows no text, so the test finds it by object name and expects the
    // accessible name to carry the label instead.
    QVERIFY(!radio->accessibleName().isEmpty());
}

void TestImageWidgets::stored_choice_is_shown_but_not_selected() {
    Json entries = pictures({QSize(40, 30), QSize(40, 30)});
    entries[0]["activate"] = false;
    entries[1].erase("activate"); // an entry without the key counts as not chosen
    entries[1]["activate"] = true;
    ImageWidget grid(entries);
    // A stored activate flag only checks the button; selected stays null until the user clicks.
    QVERIFY(grid.selected.is_null());
    QVERIFY(!grid.findChild<QRadioButton*>(QStringLiteral("picture_0.png"))->isChecked());
    QVERIFY(grid.findChild<QRadioButton*>(QStringLiteral("picture_1.png"))->isChecked());
}

void TestImageWidgets::click_reports_the_chosen_path_data() {
    QTest::addColumn<int>("clicked");
    QTest::newRow("another picture") << 2;
    QTest::newRow("the one already chosen reports again") << 0;
}

void TestImageWidgets::click_reports_the_chosen_path() {
    QFETCH(int, clicked);
    const Json entries = pictures({QSize(40, 30), QSize(40, 30), QSize(40, 30)});
    ImageWidget grid(entries);
    // The spy watches the signals member rather than the widget itself, because the choice is
    // reported through that object.
    QSignalSpy spy(&grid.signals, &ImageSignals::selected);
    auto* radio = grid.findChild<QRadioButton*>(QStringLiteral("picture_%1.png").arg(clicked));
    // In the row where index 0 is clicked, its button is already checked from its stored activate
    // flag, yet the click must still report the path once.
    radio->click();
    const QString path = json_qstring(entries[clicked]["path"]);
    QCOMPARE(spy.count(), 1); // exactly one bound handler acts
    QCOMPARE(spy.at(0).at(0).toString(), path);
    // The widget also keeps the clicked path in selected, so it can be read later without
    // listening for the signal.
    QCOMPARE(json_qstring(grid.selected), path);
}

void TestImageWidgets::thumbnail_press_opens_viewer_and_keeps_choice() {
    ImageWidget grid(pictures({QSize(40, 30), QSize(40, 30)}));
    grid.show();
    QSignalSpy spy(&grid.signals, &ImageSignals::selected);
    QString title;
    // The handler is registered before the click because the click is what opens the viewer; it
    // records the title and rejects the dialog so the test can go on.
    ModalDriver::on_next_modal([&title](QWidget* modal) {
        title = modal->windowTitle();
        qobject_cast<QDialog*>(modal)->reject();
    });
    const auto thumbnails = grid.findChildren<QLabel*>(QStringLiteral("thumbnail"));
    QCOMPARE(thumbnails.size(), 2);
    // The thumbnail is pressed with the right button, which opens the viewer without touching the
    // radio buttons.
    QTest::mouseClick(thumbnails.at(1), Qt::RightButton);
    QCOMPARE(title, QStringLiteral("picture_1.png"));
    QCOMPARE(spy.count(), 0);
    QVERIFY(grid.findChild<QRadioButton*>(QStringLiteral("picture_0.png"))->isChecked());
    // After the viewer closes, nothing has been emitted and the choice is unchanged: picture_0 is
    // still checked only from its stored flag, and selected is still null.
    QVERIFY(grid.selected.is_null());
}

void TestImageWidgets::viewer_scales_within_800() {
    QImage image(1600, 400, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ImageViewerDialog viewer(QStringLiteral("wide.png"), QPixmap::fromImage(image));
    const auto* picture = viewer.findChild<QLabel*>(QStringLiteral("image_viewer_picture"));
    // 1600 by 400 is scaled by 0.5 so the longer side fits 800, keeping the 4:1 ratio: 800 by 200.
    QCOMPARE(picture->pixmap().size(), QSize(800, 200));
    QCOMPARE(viewer.windowTitle(), QStringLiteral("wide.png"));

    // Small pictures of the grid are scaled up to fit 100 by 100.
    ImageWidget grid(pictures({QSize(20, 10)}));
    const auto* thumbnail = grid.findChild<QLabel*>(QStringLiteral("thumbnail"));
    // 20 by 10 is scaled up by 5 so the longer side reaches 100, keeping the 2:1 ratio: 100 by 50.
    QCOMPARE(thumbnail->pixmap().size(), QSize(100, 50));
}

void TestImageWidgets::unreadable_picture_gives_empty_thumbnail() {
    Json entry = Json::object();
    entry["name"] = "gone.png";
    entry["path"] = to_std(_dir.filePath(QStringLiteral("gone.png")));
    entry["activate"] = true;
    // This file is never written, so loading fails; the grid still builds the cell and its
    // thumbnail label, with a null pixmap.
    ImageWidget grid(Json::array({entry}));
    const auto* thumbnail = grid.findChild<QLabel*>(QStringLiteral("thumbnail"));
    QVERIFY(thumbnail);
    QVERIFY(thumbnail->pixmap().isNull());
}

void TestImageWidgets::second_grid_replaces_the_first() {
    ContentImage image;
    QCOMPARE(image.image_text->objectName(), QStringLiteral("image_text"));
    // No grid exists until add_image_widget is first called.
    QVERIFY(!image.image_widget);
    image.add_image_widget(pictures({QSize(40, 30), QSize(40, 30)}));
    ImageWidget* first = image.image_widget;
    image.add_image_widget(pictures({QSize(40, 30)}));
    ImageWidget* second = image.image_widget;
    QVERIFY(second != first);
    QSignalSpy second_spy(&second->signals, &ImageSignals::selected);
    // The replaced grid is only scheduled for deletion, so deferred deletes are flushed here
    // before the children are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only one grid is left under the text.
    QCOMPARE(image.findChildren<ImageWidget*>().size(), 1);
    int row = -1, column = -1, row_span = 0, column_span = 0;
    image.main_layout->getItemPosition(image.main_layout->indexOf(second), &row, &column, &row_span,
                                       &column_span);
    // Row 1, column 0 of the main layout is the place just under the text editor.
    QCOMPARE(row, 1);
    QCOMPARE(column, 0);
    second->findChild<QRadioButton*>(QStringLiteral("picture_0.png"))->click();
    // Only the newer grid's spy is checked; clicking one of its buttons reports exactly once.
    QCOMPARE(second_spy.count(), 1);
}

QTEST_MAIN(TestImageWidgets)
#include "test_image_widgets.moc"
