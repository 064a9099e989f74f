// velmora: the desktop client. It reads no command line; its settings are built in.

#include <QApplication>

#include "shell/settings.h"
#include "shell/tform1.h"
#include "ui/pictures.h"
#include "ui/skin.h"
#include "ui/webengineflags.h"
#include "ui/webview.h"

int main(int argc, char* argv[]) {
    velmora::ui::AddWebEngineFlags();
    velmora::ui::RegisterPageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    // The desktop entry, AppStream component and icon all carry this id.
    QApplication::setDesktopFileName(QStringLiteral("io.github.velmora.velmora"));
    QApplication::setWindowIcon(velmora::ui::AppIcon());
    velmora::ui::ApplySkin(app);

    velmora::shell::TForm1 form(velmora::shell::BuiltInSettings());
    form.FormCreate();
    form.show();
    return QApplication::exec();
}
