#include "gui/settings/ImageSettingsWidget.h"

#include "core/ImageModel.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "generation/ImageQuery.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {
const QString POSITIVES = QStringLiteral("positives");
const QString NEGATIVES = QStringLiteral("negatives");

void select_text(QComboBox* choice, const Json& settings, const char* key) {
    if (!settings.contains(key))
        return;
    const int index = choice->findText(json_qstring(settings[key]));
    if (index >= 0)
        choice->setCurrentIndex(index);
}
} // namespace

ImageSettingsWidget::ImageSettingsWidget(QWidget* parent)
    : SettingsEditor(parent), grid(new QGridLayout(this)) {
    setObjectName(QStringLiteral("image_settings"));
    number_box = add_choice(0, QStringLiteral("Number: "), QStringLiteral("_number"),
                            {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});

    positive_emotion = new QRadioButton(QStringLiteral("Positive emotion"), this);
    negative_emotion = new QRadioButton(QStringLiteral("Negative emotion"), this);
    positive_emotion->setObjectName(QStringLiteral("positive_emotion"));
    negative_emotion->setObjectName(QStringLiteral("negative_emotion"));
    positive_emotion->setAccessibleName(positive_emotion->text());
    negative_emotion->setAccessibleName(negative_emotion->text());
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(positive_emotion);
    kinds->addButton(negative_emotion);
    emotion_box = store_member(QStringLiteral("_emotion"), new QComboBox(this));
    emotion_box->setAccessibleName(QStringLiteral("Emotion"));

    painter_box =
        add_choice(4, QStringLiteral("Painter: "), QStringLiteral("_painter"), ImageQuery::_PAINTERS);
    medium_box = add_choice(5, QStringLiteral("Medium: "), QStringLiteral("_medium"), ImageQuery::_MEDIUM);
    lighting_box =
        add_choice(6, QStringLiteral("Lighting: "), QStringLiteral("_lighting"), ImageQuery::_LIGHTING);
    // Shown under the number, stored after the style keys that earlier files hold first.
    model_box = add_choice(1, QStringLiteral("Model: "), QStringLiteral("_image model"), ImageModel::KNOWN);
    // A compatible server may name its picture models otherwise.
    model_box->setEditable(true);
    model_box->lineEdit()->setAccessibleName(model_box->accessibleName());
    size_box = add_choice(2, QStringLiteral("Size: "), QStringLiteral("_image size"), {});
    quality_box = add_choice(3, QStringLiteral("Quality: "), QStringLiteral("_image quality"), {});
    fill_model_choices(model_box->currentText());
    connect(model_box, &QComboBox::currentTextChanged, this, &ImageSettingsWidget::fill_model_choices);
    setTabOrder(number_box, model_box);
    setTabOrder(model_box, size_box);
    setTabOrder(size_box, quality_box);
    setTabOrder(quality_box, painter_box);
    grid->addWidget(positive_emotion, 7, 0);
    grid->addWidget(negative_emotion, 7, 1);
    grid->addWidget(emotion_box, 8, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(9, 1);

    positive_emotion->setChecked(true);
    fill_emotions(POSITIVES);
    connect(positive_emotion, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            fill_emotions(POSITIVES);
    });
    connect(negative_emotion, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            fill_emotions(NEGATIVES);
    });

    const Json settings = Settings::load().data();
    if (!settings.empty())
        apply_settings(settings);
}

QComboBox* ImageSettingsWidget::add_choice(int row, const QString& caption, const QString& member,
                                           const QStringList& items) {
    auto* label = new QLabel(caption, this);
    auto* choice = store_member(member, new QComboBox(this));
    choice->addItems(items);
    choice->setAccessibleName(caption.trimmed().chopped(1));
    label->setBuddy(choice);
    grid->addWidget(label, row, 0);
    grid->addWidget(choice, row, 1);
    return choice;
}

void ImageSettingsWidget::fill_emotions(const QString& kind) {
    emotion_box->clear();
    emotion_box->addItems(ImageQuery::_EMOTIONS.value(kind));
}

void ImageSettingsWidget::fill_model_choices(const QString& model_id) {
    const ImageModel model(model_id);
    const QString size = model.nearest_size(size_box->currentText());
    const QString quality = model.allowed_quality(quality_box->currentText());
    size_box->clear();
    size_box->addItems(model.sizes());
    size_box->setCurrentText(size);
    quality_box->clear();
    quality_box->addItems(model.qualities());
    quality_box->setCurrentText(quality);
    // dall-e-2 takes no quality.
    quality_box->setEnabled(quality_box->count() > 0);
}

void ImageSettingsWidget::apply_settings(const Json& settings) {
    select_text(number_box, settings, "number");
    const Settings typed(settings);
    model_box->setCurrentText(typed.image_model());
    fill_model_choices(typed.image_model());
    size_box->setCurrentText(typed.image_size());
    quality_box->setCurrentText(typed.image_quality());
    select_text(painter_box, settings, "painter");
    select_text(medium_box, settings, "medium");
    select_text(lighting_box, settings, "lighting");
    const QString emotion = settings.contains("emotion") ? json_qstring(settings["emotion"]) : QString();
    if (ImageQuery::_EMOTIONS.value(POSITIVES).contains(emotion))
        positive_emotion->setChecked(true);
    else
        negative_emotion->setChecked(true);
    select_text(emotion_box, settings, "emotion");
}
