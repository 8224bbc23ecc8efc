#pragma once
#include <QFileDialog>
#include <QString>
#include <functional>

class QWidget;

// Every file dialog of the application goes through here, so tests can answer
// them without a native dialog.
class FileDialogs {
  public:
    using SaveAnswer = std::function<QString(const QString& caption, const QString& suggested)>;

    static QString get_save_file_name(QWidget* parent, const QString& caption, const QString& suggested,
                                      const QString& filter = {}, QFileDialog::Options options = {});
    static QString get_open_file_name(QWidget* parent, const QString& caption, const QString& directory,
                                      const QString& filter = {});
    // A directory; empty when the dialog is cancelled. Tests answer it like the others.
    static QString get_existing_directory(QWidget* parent, const QString& caption, const QString& directory,
                                          QFileDialog::Options options = QFileDialog::ShowDirsOnly);

    // Tests: answer the next dialogs with this function instead of showing one.
    static void set_test_answer(SaveAnswer answer);

  private:
    static SaveAnswer& test_answer();
};
