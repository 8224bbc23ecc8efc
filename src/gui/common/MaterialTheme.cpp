#include "gui/common/MaterialTheme.h"

#include "core/AppContext.h"
#include "core/Logger.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QStyleFactory>

namespace {
QString read_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logger().warning(QStringLiteral("style sheet %1 could not be read").arg(path));
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QPalette dark_cyan_palette() {
    const QColor window(0x23, 0x26, 0x29);
    const QColor base(0x1b, 0x1e, 0x20);
    const QColor text(0xe0, 0xe0, 0xe0);
    const QColor accent(0x4d, 0xd0, 0xe1);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, QColor(0x10, 0x12, 0x14));
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::LinkVisited, QColor(0x80, 0xde, 0xea));
    palette.setColor(QPalette::PlaceholderText, QColor(0x90, 0x98, 0x9c));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x76, 0x7a));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x76, 0x7a));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x76, 0x7a));
    return palette;
}
} // namespace

QString MaterialTheme::theme_file(const QString& theme_name) {
    const QString base_name = QFileInfo(theme_name).completeBaseName();
    return APPCTX.get_resource(QStringLiteral("theme/") + base_name + QStringLiteral(".qss"));
}

void MaterialTheme::apply(QApplication& app, const QString& theme_name, const QString& stylesheet_path) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    app.setPalette(dark_cyan_palette());
    const QString theme = read_text(theme_file(theme_name));
    const QString own = read_text(stylesheet_path);
    app.setStyleSheet(theme + QLatin1Char('\n') + own);
}
