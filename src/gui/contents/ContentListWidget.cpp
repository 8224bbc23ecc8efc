#include "gui/contents/ContentListWidget.h"

#include "config/ContentTypeConfig.h"
#include "gui/common/Icons.h"
#include "gui/contents/CommonListWidget.h"

#include <QComboBox>
#include <QGridLayout>
#include <QPushButton>
#include <QStackedWidget>

ContentListWidget::ContentListWidget(const std::vector<std::shared_ptr<ContentTypeConfig>>& types,
                                     ContentTypeStackedWidget* workspaces, QWidget* parent)
    : QWidget(parent), contentsCombo(new QComboBox(this)), plus_push_button(new QPushButton(this)),
      stacked_list(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("content_list_widget"));
    setMaximumWidth(200);

    contentsCombo->setObjectName(QStringLiteral("contentsCombo"));
    contentsCombo->setAccessibleName(QStringLiteral("Content type"));
    plus_push_button->setObjectName(QStringLiteral("plus_btn"));
    plus_push_button->setIcon(Icons::get().plus);
    plus_push_button->setAccessibleName(QStringLiteral("Add content"));
    plus_push_button->setToolTip(QStringLiteral("Add content"));

    for (const auto& type : types) {
        contentsCombo->addItem(type->name);
        auto* list = new CommonListWidget(type->name, workspaces, stacked_list);
        list->setAccessibleName(QStringLiteral("Contents of %1").arg(type->name));
        if (list->count() > 0)
            list->setCurrentRow(0);
        stacked_list->addWidget(list);
    }
    connect(contentsCombo, qOverload<int>(&QComboBox::currentIndexChanged), stacked_list,
            &QStackedWidget::setCurrentIndex);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contentsCombo, 0, 0, 1, 3);
    layout->addWidget(plus_push_button, 0, 3);
    layout->addWidget(stacked_list, 1, 0, 1, 4);
}

CommonListWidget* ContentListWidget::list(int index) const {
    return qobject_cast<CommonListWidget*>(stacked_list->widget(index));
}

CommonListWidget* ContentListWidget::current_list() const {
    return qobject_cast<CommonListWidget*>(stacked_list->currentWidget());
}

int ContentListWidget::list_count() const {
    return stacked_list->count();
}
