#include "gui/wizard/WizardWindow.h"

#include "core/AppContext.h"
#include "core/Logger.h"
#include "gui/window/MainWindow.h"
#include "gui/wizard/EnterApiKeyPage.h"
#include "gui/wizard/FinishPage.h"
#include "gui/wizard/TestApiKeyPage.h"

#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>

WizardWindow::WizardWindow()
    : enter_api_key_page(new EnterApiKeyPage(this)), test_api_key(new TestApiKeyPage(this)),
      finish_page(new FinishPage(this)), text(test_api_key->completion_test),
      api_key_edit(enter_api_key_page->api_key_edit), try_button(test_api_key->try_button) {
    setWindowTitle(QStringLiteral("Quillory"));
    setMaximumHeight(420);
    setMinimumWidth(700);
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::NoBackButtonOnLastPage, true);
    setPixmap(QWizard::WatermarkPixmap,
              QPixmap(APPCTX.get_resource(QStringLiteral("images/robot_small.png"))));
    setPage(0, enter_api_key_page);
    setPage(1, test_api_key);
    setPage(2, finish_page);
    connect(this, &QWizard::currentIdChanged, this, &WizardWindow::on_page_changed);
}

WizardWindow::~WizardWindow() = default;

// Page 0, shown first or again after Back, starts over with an empty key and no trial.
void WizardWindow::on_page_changed(int id) {
    if (id != 0)
        return;
    text->clear();
    text->hide();
    api_key_edit->clear();
    try_button->show();
}

void WizardWindow::accept() {
    logger().info(QStringLiteral("opening the main window"));
    _main_window = std::make_unique<MainWindow>();
    _main_window->show();
    QWizard::accept();
}
