#pragma once
#include <QString>

class QApplication;

// The dark material look with cyan accents: a Fusion style with a dark palette
// for what style sheets do not reach, the theme's style sheet, then the
// application's own stylesheet so that its rules take effect after the theme's.
class MaterialTheme {
  public:
    static void apply(QApplication& app, const QString& theme_name, const QString& stylesheet_path);
    static QString theme_file(const QString& theme_name);
};
