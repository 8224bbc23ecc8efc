#include "gui/workspace/PostOptionsWidget.h"

#include "config/PublishingRegistry.h"
#include "publishing/WordpressApi.h"
#include "workspace/CategoryListing.h"
#include "workspace/ContentSession.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

PostOptionsWidget::PostOptionsWidget(ContentSession* session, QWidget* parent)
    : QWidget(parent), _session(session), _pool(new QThreadPool(this)) {
    setObjectName(QStringLiteral("Post_tab"));
    build();
    show_options(_session->post_options());
    connect(_session, &ContentSession::post_options_changed, this, [this] {
        if (!_filling)
            show_options(_session->post_options());
    });
}

PostOptionsWidget::~PostOptionsWidget() {
    if (_listing)
        _listing->stop();
    _pool->waitForDone();
}

void PostOptionsWidget::build() {
    categories = new QListWidget(this);
    categories->setAccessibleName(QStringLiteral("Categories"));
    load_button = new QPushButton(QStringLiteral("Load from site"), this);
    load_button->setAccessibleName(QStringLiteral("Load the categories from the site"));
    new_category = new QLineEdit(this);
    new_category->setPlaceholderText(QStringLiteral("New category"));
    new_category->setAccessibleName(QStringLiteral("New category"));
    add_button = new QPushButton(QStringLiteral("Add"), this);
    add_button->setAccessibleName(QStringLiteral("Add the new category"));
    categories_state = new QLabel(this);
    categories_state->setWordWrap(true);
    when = new QComboBox(this);
    when->setAccessibleName(QStringLiteral("When"));
    const std::pair<const char*, PostOptions::When> choices[] = {
        {"As the target says", PostOptions::When::Target},
        {"Publish now", PostOptions::When::Now},
        {"Save as draft", PostOptions::When::Draft},
        {"Schedule", PostOptions::When::Schedule},
    };
    for (const auto& [text, choice] : choices)
        when->addItem(QString::fromLatin1(text), PostOptions::when_name(choice));
    date = new QDateTimeEdit(this);
    date->setAccessibleName(QStringLiteral("Publication date and time"));
    date->setCalendarPopup(true);
    date->setTimeSpec(Qt::LocalTime);
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    slug = new QLineEdit(this);
    slug->setAccessibleName(QStringLiteral("Slug"));

    auto* adding = new QHBoxLayout;
    adding->addWidget(new_category, 1);
    adding->addWidget(add_button);
    auto* listing = new QHBoxLayout;
    listing->addWidget(categories_state, 1);
    listing->addWidget(load_button);
    auto* scheduling = new QHBoxLayout;
    scheduling->addWidget(when);
    scheduling->addWidget(date, 1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("When:"), scheduling);
    form->addRow(QStringLiteral("Slug:"), slug);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Categories:"), this));
    layout->addWidget(categories, 1);
    layout->addLayout(listing);
    layout->addLayout(adding);
    layout->addLayout(form);

    connect(load_button, &QPushButton::clicked, this, &PostOptionsWidget::load_categories);
    connect(add_button, &QPushButton::clicked, this, &PostOptionsWidget::add_category);
    connect(new_category, &QLineEdit::returnPressed, this, &PostOptionsWidget::add_category);
    connect(categories, &QListWidget::itemChanged, this, &PostOptionsWidget::store);
    connect(when, &QComboBox::currentIndexChanged, this, [this] {
        // A schedule starts a day ahead, on the hour, rather than at a past date.
        if (options().when == PostOptions::When::Schedule && !_filling &&
            date->dateTime() <= QDateTime::currentDateTime()) {
            const QDateTime ahead = QDateTime::currentDateTime().addDays(1);
            date->setDateTime(QDateTime(ahead.date(), QTime(ahead.time().hour(), 0)));
        }
        show_when();
        store();
    });
    connect(date, &QDateTimeEdit::dateTimeChanged, this, &PostOptionsWidget::store);
    connect(slug, &QLineEdit::textEdited, this, &PostOptionsWidget::store);
}

void PostOptionsWidget::show_options(const PostOptions& shown) {
    _filling = true;
    for (int i = 0; i < categories->count(); ++i)
        categories->item(i)->setCheckState(Qt::Unchecked);
    for (const QString& name : shown.categories)
        list_category(name, true);
    when->setCurrentIndex(when->findData(PostOptions::when_name(shown.when)));
    if (shown.date.isValid())
        date->setDateTime(shown.date.toLocalTime());
    slug->setText(shown.slug);
    show_when();
    _filling = false;
}

void PostOptionsWidget::show_when() {
    date->setVisible(options().when == PostOptions::When::Schedule);
}

void PostOptionsWidget::show_title(const QString& title) {
    slug->setPlaceholderText(WordpressApi::slug(title.trimmed()));
}

PostOptions PostOptionsWidget::options() const {
    PostOptions chosen;
    for (int i = 0; i < categories->count(); ++i) {
        const QListWidgetItem* item = categories->item(i);
        if (item->checkState() == Qt::Checked)
            chosen.categories << item->text();
    }
    chosen.when = PostOptions::when_of(when->currentData().toString());
    if (chosen.when == PostOptions::When::Schedule) {
        // Whole minutes: the editor shows no seconds.
        const QDateTime local = date->dateTime();
        chosen.date = QDateTime(local.date(), QTime(local.time().hour(), local.time().minute())).toUTC();
    }
    chosen.slug = slug->text().trimmed();
    return chosen;
}

void PostOptionsWidget::store() {
    if (_filling)
        return;
    // The session's echo would refill the controls under the user's cursor.
    _filling = true;
    _session->set_post_options(options());
    _filling = false;
}

void PostOptionsWidget::list_category(const QString& name, bool checked) {
    QListWidgetItem* item = nullptr;
    for (int i = 0; i < categories->count() && !item; ++i)
        if (categories->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
            item = categories->item(i);
    if (!item) {
        item = new QListWidgetItem(name, categories);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    if (checked)
        item->setCheckState(Qt::Checked);
}

void PostOptionsWidget::add_category() {
    const QString name = new_category->text().trimmed();
    if (name.isEmpty())
        return;
    // Created on the site when the post is published.
    list_category(name, true);
    new_category->clear();
}

void PostOptionsWidget::load_categories() {
    const Publication target = _session->publication(Json::object());
    if (target.target_name.isEmpty() || target.target_conf.isEmpty()) {
        categories_state->setText(
            QStringLiteral("Choose a target and its configuration first, then load the categories."));
        return;
    }
    PublishingRegistry::ClientFactory client_class;
    try {
        client_class = PublishingRegistry::instance().resolve_client(target.target_name);
    } catch (const std::exception& error) {
        categories_state->setText(QStringLiteral("The target %1 has no categories to load: %2")
                                      .arg(target.target_name, QString::fromUtf8(error.what())));
        return;
    }
    if (_listing)
        _listing->stop();
    _listing = std::make_shared<CategoryListing>(target, client_class);
    connect(_listing.get(), &CategoryListing::listed, this, &PostOptionsWidget::show_listed);
    connect(_listing.get(), &CategoryListing::failed, categories_state, &QLabel::setText);
    connect(_listing.get(), &CategoryListing::finished, this, [this, listing = _listing.get()] {
        // A listing replaced by a later one says nothing.
        if (_listing.get() == listing)
            load_button->setEnabled(true);
    });
    load_button->setEnabled(false);
    categories_state->setText(QStringLiteral("Reading the categories of the site..."));
    _listing->start(*_pool);
}

void PostOptionsWidget::show_listed(const QStringList& names) {
    _filling = true;
    for (const QString& name : names) {
        // A chosen name takes the site's spelling.
        list_category(name, false);
        for (int i = 0; i < categories->count(); ++i) {
            QListWidgetItem* item = categories->item(i);
            if (item->text().compare(name, Qt::CaseInsensitive) == 0)
                item->setText(name);
        }
    }
    _filling = false;
    store();
    categories_state->setText(names.isEmpty()
                                  ? QStringLiteral("The site has no categories yet.")
                                  : QStringLiteral("%1 categories on the site.").arg(names.size()));
}
