#pragma once
#include <QWizardPage>

// Last wizard page: reaching it stores the key; Finish opens the application.
class FinishPage : public QWizardPage {
    Q_OBJECT
  public:
    explicit FinishPage(QWidget* parent = nullptr);

    // Stores the entered key, trimmed, as the whole settings.
    void initializePage() override;
};
