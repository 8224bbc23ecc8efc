#pragma once
#include "core/Provider.h"

#include <QPointer>
#include <QThreadPool>
#include <QWizardPage>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTextEdit;
#include "gui/common/ProgressDialog.h"
class WizardCompletionWorker;

// Second wizard page: tries the entered key at the chosen provider with one
// small completion (a haiku) on the page's own thread pool. Next waits for a trial text.
class TestApiKeyPage : public QWizardPage {
    Q_OBJECT
    // The model of the trial that succeeded (the "tried_model" field).
    Q_PROPERTY(QString tried_model MEMBER tried_model)
  public:
    static const QString TRIAL_PROMPT;
    static const QString FAILURE_TEXT;
    // Shown instead when the service could not be reached at all.
    static const QString UNREACHABLE_TEXT;
    // Shown when a compatible server could not be reached.
    static QString unreachable_server_text(const QString& base_url);

    explicit TestApiKeyPage(QWidget* parent = nullptr);
    ~TestApiKeyPage() override;

    void initializePage() override;
    bool isComplete() const override;

    // Starts one trial with api_key at provider.
    void try_completion();

    QString api_key;
    Provider provider;
    // The model typed on the first page; empty: the provider's default.
    QString model;
    QString tried_model;
    int total_step = 2;
    QThreadPool threadpool;
    QLabel* label;
    QTextEdit* completion_test;
    QPushButton* try_button;
    QPointer<ProgressDialog> completion_progress_dialog;

  private:
    void on_result(const QString& text, const QString& used_model);
    // error: the worker's error text (WizardCompletionWorker::UNREACHABLE, a sentence, or empty).
    void on_error(const QPointer<ProgressDialog>& dialog, const QString& error);
    void on_text_changed();
    void release(const WizardCompletionWorker* worker);

    // Trials under way; released when they finish.
    std::vector<std::shared_ptr<WizardCompletionWorker>> _workers;
};
