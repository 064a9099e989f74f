// velmora-iconexport: writes the program's icon into a hicolor theme tree at build time,
//
//     velmora-iconexport OUT_DIR ICON_NAME SIZE...
//
// giving OUT_DIR/<n>x<n>/apps/ICON_NAME.png for every SIZE and OUT_DIR/scalable/apps/ICON_NAME.svg.
// The pictures come from the same code that gives the window its icon, so the icon a desktop
// shows in its menus cannot drift from the one in the window's caption and task bar.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <cstdio>

#include "ui/pictures.h"

namespace {

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size() && file.flush();
}

bool MakeFolder(const QString& path) {
    if (QDir().mkpath(path)) return true;
    std::fprintf(stderr, "velmora-iconexport: cannot make %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: velmora-iconexport OUT_DIR ICON_NAME SIZE...\n");
        return 2;
    }
    const QString out = args.at(1);
    const QString name = args.at(2);
    const QIcon icon = velmora::ui::AppIcon();

    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "velmora-iconexport: not a size: %s\n", qPrintable(args.at(i)));
            return 2;
        }
        // At ratio 1 whatever the screen: these files are the pixel sizes their folders name.
        // QIcon only scales down, so a size above the largest drawn one comes back smaller;
        // that would be a mislabelled icon, so it is refused rather than written.
        const QPixmap pixmap = icon.pixmap(QSize(size, size), 1.0);
        if (pixmap.size() != QSize(size, size)) {
            std::fprintf(stderr, "velmora-iconexport: the icon has no %dx%d picture\n", size, size);
            return 1;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        if (!MakeFolder(folder)) return 1;
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!pixmap.save(path, "PNG")) {
            std::fprintf(stderr, "velmora-iconexport: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    const QString folder = out + QStringLiteral("/scalable/apps");
    if (!MakeFolder(folder)) return 1;
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".svg");
    if (!WriteFile(path, velmora::ui::AppIconSvg())) {
        std::fprintf(stderr, "velmora-iconexport: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}
