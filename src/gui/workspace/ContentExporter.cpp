#include "gui/workspace/ContentExporter.h"

#include "core/Logger.h"
#include "core/Utils.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/FileDialogs.h"

#include <QDir>

bool ContentExporter::has_content(const QStringList& elements, const Json& values) {
    for (const QString& element : elements) {
        const std::string key = to_std(element);
        if (values.contains(key) && !json_text(values[key]).empty())
            return true;
    }
    return false;
}

QString ContentExporter::export_text(const QStringList& elements, const Json& values) {
    QString text;
    for (const QString& element : elements) {
        const std::string key = to_std(element);
        const QString value = values.contains(key) ? json_qstring(values[key]) : QString();
        text += element + QStringLiteral(": ") + value + QLatin1Char('\n');
    }
    return text;
}

void ContentExporter::export_content(QWidget* parent, const QStringList& elements, const Json& values) {
    if (!has_content(elements, values)) {
        ContentMessageBox::show_notice(
            parent, QStringLiteral("In order to export content, please ensure that content exist."),
            QMessageBox::Warning);
        return;
    }
    const QString directory = FileDialogs::get_existing_directory(
        parent, QStringLiteral("Select a directory to save the file"), QDir::currentPath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    const QString text = export_text(elements, values);
    if (directory.isEmpty())
        return;
    const QString filename = FileDialogs::get_save_file_name(parent, QStringLiteral("Save file as"),
                                                             directory, QStringLiteral("Text Files (*.txt)"),
                                                             QFileDialog::DontUseNativeDialog);
    if (filename.isEmpty())
        return;
    QString error;
    if (write_file_atomic(filename + QStringLiteral(".txt"), text.toUtf8(), &error)) {
        ContentMessageBox::show_notice(parent,
                                       QStringLiteral("file %1.txt saved in %2").arg(filename, directory),
                                       QMessageBox::Information);
        return;
    }
    logger().error(QStringLiteral("Cant save file with this error : %1").arg(error));
    // The reason goes below the notice's own text, so the user learns why (a full disk, no permission).
    ContentMessageBox box(parent, QString(),
                          QStringLiteral("unuable to save file %1.txt in %2").arg(filename, directory),
                          QMessageBox::Warning);
    box.setInformativeText(error);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
