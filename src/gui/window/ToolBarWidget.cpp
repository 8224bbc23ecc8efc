#include "gui/window/ToolBarWidget.h"

#include "gui/common/Icons.h"
#include "gui/window/MainWindow.h"
#include "gui/workspace/ContentGeneratorWidget.h"

#include <QHBoxLayout>
#include <QPushButton>

ToolBarWidget::ToolBarWidget(MainWindow* main_window) : QWidget(main_window), _main_window(main_window) {
    setObjectName(QStringLiteral("toolbar_widget"));
    // The style sheet gives the buttons of this row their size.
    setProperty("class", QStringLiteral("big_button"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const Icons& icons = Icons::get();
    generate_button = add_button(QStringLiteral("Generate"), icons.connection, &ToolBarWidget::_generate);
    clear_button = add_button(QStringLiteral("Clear"), icons.eraser, &ToolBarWidget::_clear);
    save_button = add_button(QStringLiteral("Save"), icons.download, &ToolBarWidget::_save);
    export_button = add_button(QStringLiteral("Export"), icons.share, &ToolBarWidget::_export);
    publish_button = add_button(QStringLiteral("Publish"), icons.paper_plane, &ToolBarWidget::_publish);
    bulk_button = add_button(QStringLiteral("Bulk"), icons.plus, &ToolBarWidget::_bulk);
}

QPushButton* ToolBarWidget::add_button(const QString& text, const QIcon& icon,
                                       void (ToolBarWidget::*handler)()) {
    auto* button = new QPushButton(icon, text, this);
    button->setObjectName(text.toLower() + QStringLiteral("_button"));
    button->setAccessibleName(text);
    connect(button, &QPushButton::clicked, this, handler);
    layout()->addWidget(button);
    return button;
}

void ToolBarWidget::_generate() {
    if (ContentGeneratorWidget* workspace = _main_window->current_workspace())
        workspace->_generate_content();
}

void ToolBarWidget::_clear() {
    if (ContentGeneratorWidget* workspace = _main_window->current_workspace())
        workspace->_clear_content();
}

void ToolBarWidget::_save() {
    if (ContentGeneratorWidget* workspace = _main_window->current_workspace())
        workspace->_save_content();
}

void ToolBarWidget::_export() {
    if (ContentGeneratorWidget* workspace = _main_window->current_workspace())
        workspace->_export_content();
}

void ToolBarWidget::_publish() {
    if (ContentGeneratorWidget* workspace = _main_window->current_workspace())
        workspace->_publish_content();
}

void ToolBarWidget::_bulk() {
    _main_window->open_bulk_window();
}
