#pragma once
#include <QWidget>
#include <utility>
#include <vector>

// A settings editor whose stored controls are registered under member names
// that begin with an underscore ("_openaikey", "_text analyzer"). The settings
// key of a member is its name with every underscore removed. The registry
// keeps the order of creation, which is the order the keys are written in.
class SettingsEditor : public QWidget {
    Q_OBJECT
  public:
    using Members = std::vector<std::pair<QString, QWidget*>>;

    using QWidget::QWidget;

    const Members& stored_members() const { return _stored_members; }
    // The control stored under that member name, or null.
    QWidget* stored_member(const QString& name) const;

    // "_frequency_penalty" -> "frequencypenalty"; spaces stay.
    static QString settings_key(const QString& member_name);

  protected:
    // Registers control under name (also its objectName, so that the widget
    // binding finds it) and returns it.
    template <typename Control> Control* store_member(const QString& name, Control* control) {
        control->setObjectName(name);
        _stored_members.emplace_back(name, control);
        return control;
    }

  private:
    Members _stored_members;
};
