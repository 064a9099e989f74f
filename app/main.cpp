// velmora: the desktop client. Its settings are built in; the command line only asks for
// the help or the version, and carries Qt's own options.

#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "cmdline/windowoptions.h"
#include "shell/settings.h"
#include "shell/tform1.h"
#include "ui/pictures.h"
#include "ui/skin.h"

int main(int argc, char* argv[]) {
    // Read before QApplication exists: its constructor needs a display, and --help must not.
    if (const auto code = velmora::cmdline::ParseWindowArguments(std::vector<std::string>(argv + 1, argv + argc),
                                                                 VELMORA_VERSION, std::cout, std::cerr)) {
        return *code;
    }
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
