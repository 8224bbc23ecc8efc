#pragma once
#include "core/Json.h"
#include "gui/settings/SettingsEditor.h"

class QComboBox;
class QGridLayout;
class QRadioButton;

// The picture options: how many pictures, the model with the sizes and
// qualities it takes, and the painter, medium, lighting and emotion that image
// prompts name. The emotion list holds the positive or the negative emotions,
// as the two options choose. Another model (typed or chosen) refills the sizes
// and qualities, keeping the nearest to the former choice.
class ImageSettingsWidget : public SettingsEditor {
    Q_OBJECT
  public:
    explicit ImageSettingsWidget(QWidget* parent = nullptr);

    // Refills the emotion choice with the emotions of kind ("positives" or "negatives").
    void fill_emotions(const QString& kind);
    // Offers the sizes and qualities of model, keeping the nearest ones to the current choices.
    void fill_model_choices(const QString& model);

    QGridLayout* grid;
    QComboBox* number_box;
    QComboBox* model_box;
    QComboBox* size_box;
    QComboBox* quality_box;
    QComboBox* painter_box;
    QComboBox* medium_box;
    QComboBox* lighting_box;
    QRadioButton* positive_emotion;
    QRadioButton* negative_emotion;
    QComboBox* emotion_box;

  private:
    QComboBox* add_choice(int row, const QString& caption, const QString& member, const QStringList& items);
    void apply_settings(const Json& settings);
};
