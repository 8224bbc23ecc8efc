#include "gui/wizard/TestApiKeyPage.h"

#include "gui/common/ContentMessageBox.h"
#include "gui/common/ProgressDialog.h"
#include "workers/WizardCompletionWorker.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

const QString TestApiKeyPage::TRIAL_PROMPT =
    QStringLiteral("Please write a haiku about the process of generating content.");

const QString TestApiKeyPage::FAILURE_TEXT = QStringLiteral(
    "Sorry, we are unable to test you open api key. \n"
    "        Please double-check your API key and try again.\n"
    "        If you continue to experience issues, please contact our support team for assistance");

const QString TestApiKeyPage::UNREACHABLE_TEXT =
    QStringLiteral("The OpenAI service could not be reached, so your API key was not tested.\n"
                   "        Please check your internet connection and try again.");

QString TestApiKeyPage::unreachable_server_text(const QString& base_url) {
    return QStringLiteral("The server at %1 could not be reached, so nothing was tested.\n"
                          "        Check that the server is running and that its address is right, then "
                          "try again.")
        .arg(base_url);
}

TestApiKeyPage::TestApiKeyPage(QWidget* parent)
    : QWizardPage(parent), label(new QLabel(this)), completion_test(new QTextEdit(this)),
      try_button(new QPushButton(QStringLiteral("Try it out!"), this)) {
    setObjectName(QStringLiteral("wizard"));
    setTitle(QStringLiteral("Test api Key"));
    setSubTitle(QStringLiteral(
        "Let's test your API key by generating a haiku that highlights the benefits of content generation."));
    completion_test->setObjectName(QStringLiteral("completion_test"));
    completion_test->setAccessibleName(QStringLiteral("Trial text"));
    completion_test->setAcceptRichText(false);
    completion_test->setFixedHeight(200);
    completion_test->hide();
    try_button->setObjectName(QStringLiteral("try_button"));
    try_button->setAccessibleName(QStringLiteral("Try it out!"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(completion_test);
    layout->addWidget(try_button);
    registerField(QStringLiteral("completion_test"), completion_test, "plainText", SIGNAL(textChanged()));
    registerField(QStringLiteral("tried_model"), this, "tried_model");
    connect(completion_test, &QTextEdit::textChanged, this, &TestApiKeyPage::on_text_changed);
    connect(try_button, &QPushButton::clicked, this, &TestApiKeyPage::try_completion);
}

// The pool's own destructor would wait too, but only after the page's members
// are gone; waiting here keeps a late trial from reaching a half-destroyed page.
TestApiKeyPage::~TestApiKeyPage() {
    threadpool.waitForDone();
}

void TestApiKeyPage::initializePage() {
    api_key = field(QStringLiteral("api_key_edit")).toString().trimmed();
    const bool server = field(QStringLiteral("provider")).toString() == QLatin1String(Provider::COMPATIBLE);
    provider = server ? Provider::compatible(field(QStringLiteral("base_url")).toString()) : Provider();
    model = server ? field(QStringLiteral("model")).toString().trimmed() : QString();
    tried_model.clear();
}

bool TestApiKeyPage::isComplete() const {
    return !completion_test->toPlainText().trimmed().isEmpty();
}

void TestApiKeyPage::try_completion() {
    auto* dialog = new ProgressDialog(this, QStringLiteral("completion..."), {0, total_step});
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    completion_progress_dialog = dialog;
    auto worker = std::make_shared<WizardCompletionWorker>(api_key, TRIAL_PROMPT, provider, model);
    const WizardCompletionWorker* raw = worker.get();
    // Each trial reports to its own dialog, which the user may have closed meanwhile.
    const QPointer<ProgressDialog> own_dialog(dialog);
    connect(&worker->signals, &WorkerSignals::progress, this, [own_dialog](int step) {
        if (own_dialog)
            own_dialog->update_progress(step);
    });
    connect(&worker->signals, &WorkerSignals::result, this, [this, own_dialog, raw](const QVariant& value) {
        // A blank answer proves nothing: it fails like any other trial,
        // and the button stays for another one.
        if (value.toString().trimmed().isEmpty())
            on_error(own_dialog, QString());
        else
            on_result(value.toString(), raw->tried_model);
    });
    connect(&worker->signals, &WorkerSignals::error, this,
            [this, own_dialog](const QString& text) { on_error(own_dialog, text); });
    connect(&worker->signals, &WorkerSignals::finished, this, [this, own_dialog, raw] {
        if (own_dialog)
            own_dialog->close();
        release(raw);
    });
    _workers.push_back(worker);
    dialog->show();
    WizardCompletionWorker::start(threadpool, worker);
}

void TestApiKeyPage::on_result(const QString& text, const QString& used_model) {
    tried_model = used_model;
    completion_test->setPlainText(text.trimmed());
    try_button->hide();
}

// The dialog is watched, not borrowed: the trial's finished signal may close and
// delete it while the error box waits for its answer. The box opens without
// waiting, so the trial's later signals are handled meanwhile.
void TestApiKeyPage::on_error(const QPointer<ProgressDialog>& dialog, const QString& error) {
    // Offline, the key was never tried: it must not be blamed.
    QString text = error.isEmpty() ? FAILURE_TEXT : error;
    if (error == WizardCompletionWorker::UNREACHABLE)
        text = provider.is_hosted() ? UNREACHABLE_TEXT : unreachable_server_text(provider.base_url());
    ContentMessageBox::show_notice(this, text, QMessageBox::Critical, [dialog]() {
        if (dialog)
            dialog->close();
    });
}

void TestApiKeyPage::on_text_changed() {
    completion_test->show();
    Q_EMIT completeChanged();
}

// Deferred: the worker's own signal is still being delivered when this runs.
void TestApiKeyPage::release(const WizardCompletionWorker* worker) {
    auto found = std::find_if(_workers.begin(), _workers.end(),
                              [worker](const auto& held) { return held.get() == worker; });
    if (found == _workers.end())
        return;
    std::shared_ptr<WizardCompletionWorker> held = *found;
    _workers.erase(found);
    QMetaObject::invokeMethod(
        this, [held] {}, Qt::QueuedConnection);
}
