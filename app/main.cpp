// velmora: the desktop client. It reads no command line; its settings are built in.

#include <QApplication>
#include <QLoggingCategory>
#include <cstdio>

#include "shell/settings.h"
#include "shell/tform1.h"
#include "ui/pictures.h"
#include "ui/resultview.h"
#include "ui/skin.h"
#include "ui/startuptrace.h"
#include "ui/webengineflags.h"
#include "ui/webview.h"

namespace {

// Says so in one line and ends the run when the web engine cannot show pages: without it the
// window could show neither results nor anything else, and would stay blank or never show.
void EndWhenTheEngineFails(velmora::shell::TForm1& form) {
    QObject::connect(&form, &velmora::shell::TForm1::EngineFailed, &form, [](const QString& line) {
        static bool said = false;
        if (!said) {
            said = true;
            std::fprintf(stderr, "%s\n", qPrintable(line));
        }
        QCoreApplication::exit(1);
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    velmora::ui::StartupTrace trace;
    trace.Mark("main");
    // As root the engine would end the process at its first use, before any window shows.
    if (const auto refusal = velmora::ui::SandboxRefusal(velmora::ui::CurrentEngineEnvironment(argc, argv))) {
        std::fprintf(stderr, "%s\n", qPrintable(*refusal));
        return 1;
    }
    // The engine reports its graphics set-up at every start, some twenty lines that buried the
    // one line that mattered when it failed; QT_LOGGING_RULES still brings them back.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    velmora::ui::AddWebEngineFlags();
    velmora::ui::RegisterPageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    // The desktop entry, AppStream component and icon all carry this id.
    QApplication::setDesktopFileName(QStringLiteral("io.github.velmora.velmora"));
    QApplication::setWindowIcon(velmora::ui::AppIcon());
    velmora::ui::ApplySkin(app);
    trace.Mark("application");

    velmora::shell::TForm1 form(velmora::shell::BuiltInSettings());
    trace.Mark("constructed");
    EndWhenTheEngineFails(form);
    form.FormCreate();
    trace.Mark("created");
    trace.MarkFirstExposure();
    // The web engine starts once the window is on screen; the trace tells how long after.
    QObject::connect(&form, &velmora::shell::TForm1::WebViewsBuilt, &form, [&trace] { trace.Mark("web-views"); });
    form.show();
    return QApplication::exec();
}
