#include <QApplication>
#include <QtGlobal>
#include <cstring>
#include <vector>

#include "ui/webview.h"
#include "widgettests.h"

// Runs every test class, or only the one named first on the command line
// (`velmora_widgets_test WebViewTest [QtTest options and functions]`).
int main(int argc, char** argv) {
    // As root Chromium refuses to start with its sandbox; without a GPU it must not try one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    // The web engine needs these before the application object exists.
    velmora::ui::RegisterPageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    std::vector<velmora::ui::test::TestClass> classes;
    velmora::ui::test::AddTabStripTests(classes);
    velmora::ui::test::AddControlTests(classes);
    velmora::ui::test::AddWebViewTests(classes);
    velmora::ui::test::AddResultViewTests(classes);

    std::vector<char*> args(argv, argv + argc);
    const char* only = nullptr;
    if (args.size() > 1 && args[1][0] != '-') {
        for (const auto& test : classes) {
            if (std::strcmp(test.name, args[1]) == 0) {
                only = test.name;
            }
        }
        if (only != nullptr) {
            args.erase(args.begin() + 1);
        }
    }
    int failures = 0;
    for (const auto& test : classes) {
        if (only == nullptr || test.name == only) {
            failures += test.run(static_cast<int>(args.size()), args.data());
        }
    }
    return failures == 0 ? 0 : 1;
}
