#pragma once
#include "core/Json.h"
#include "gui/settings/SettingsEditor.h"

class QComboBox;
class QGridLayout;
class QRadioButton;

// The picture options that image prompts name: how many pictures, and the
// painter, medium, lighting and emotion. The emotion list holds the positive
// or the negative emotions, as the two options choose.
class ImageSettingsWidget : public SettingsEditor {
    Q_OBJECT
  public:
    explicit ImageSettingsWidget(QWidget* parent = nullptr);

    // Refills the emotion choice with the emotions of kind ("positives" or "negatives").
    void fill_emotions(const QString& kind);

    QGridLayout* grid;
    QComboBox* number_box;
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
