#include "gui/common/Icons.h"

#include "core/AppContext.h"

namespace {
QIcon load(const char* file) {
    return QIcon(APPCTX.get_resource(QStringLiteral("images/") + QLatin1String(file)));
}
} // namespace

Icons::Icons()
    : note(load("note.png")), note_on(load("note_green.png")), plus(load("plus.png")),
      connection(load("connection.png")), download(load("download.png")), eraser(load("eraser.png")),
      paper_plane(load("paper_plane.png")), share(load("share.png")), bin(load("bin.png")) {}

const Icons& Icons::get() {
    static const Icons icons;
    return icons;
}
