#pragma once
// Moving values between a map and a composite widget's named editors. An editor
// is registered under a name by its objectName; the action depends on the
// editor's exact class (subclasses do not count).
#include "core/Json.h"

class QWidget;

// Fills the editors registered under the map's keys, in the map's order. Keys
// that no editor carries are logged as warnings and skipped.
void hydrate_widget(const Json& data, QWidget* widget);

// The value of one editor: text, a flag for check boxes, null for other classes.
Json drain_widget(const QWidget* widget);

// The editor registered under name inside widget, or nullptr.
QWidget* registered_editor(QWidget* widget, const QString& name);
