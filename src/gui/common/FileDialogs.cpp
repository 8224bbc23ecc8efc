#include "gui/common/FileDialogs.h"

#include <QFileDialog>

FileDialogs::SaveAnswer& FileDialogs::test_answer() {
    static SaveAnswer answer;
    return answer;
}

void FileDialogs::set_test_answer(SaveAnswer answer) {
    test_answer() = std::move(answer);
}

QString FileDialogs::get_save_file_name(QWidget* parent, const QString& caption, const QString& suggested,
                                        const QString& filter, QFileDialog::Options options) {
    if (test_answer())
        return test_answer()(caption, suggested);
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter, nullptr, options);
}

QString FileDialogs::get_open_file_name(QWidget* parent, const QString& caption, const QString& directory,
                                        const QString& filter) {
    if (test_answer())
        return test_answer()(caption, directory);
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString FileDialogs::get_existing_directory(QWidget* parent, const QString& caption, const QString& directory,
                                            QFileDialog::Options options) {
    if (test_answer())
        return test_answer()(caption, directory);
    return QFileDialog::getExistingDirectory(parent, caption, directory, options);
}
