#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora::ui {

// The web engine switches this program runs with, added to `userFlags` (the value of
// QTWEBENGINE_CHROMIUM_FLAGS), which stay as they are; a switch already given is not repeated.
//
// --enable-low-end-device-mode: the window shows one generated page at a time, but with the
// engine's default caches, sized for a browser, each result page left the renderer some
// 7 MB larger, well past 300 MB after twenty tabs. With it the engine keeps small caches and
// the memory stays flat; the pages render to the same pixels.
QByteArray WithWebEngineFlags(const QByteArray& userFlags);

// Puts WithWebEngineFlags into the environment. Call before the application object exists:
// the web engine reads its switches once, when it starts.
void AddWebEngineFlags();

// What the web engine looks at when it decides whether it may start in this process.
struct EngineEnvironment {
    bool root = false;             // the real user id is 0
    QByteArray chromiumFlags;      // QTWEBENGINE_CHROMIUM_FLAGS
    bool sandboxDisabled = false;  // QTWEBENGINE_DISABLE_SANDBOX is set, to any value
    QStringList arguments;         // the program's command line, program name first
};

EngineEnvironment CurrentEngineEnvironment(int argc, char** argv);

// The one line to tell the user when the web engine will refuse to start, nothing when it
// will start.
//
// The engine's page sandbox needs an ordinary user. Run as root, the engine ends the whole
// process at its first use unless its sandbox is switched off, before any window shows, and
// says why only in one line among its start-up report. The rule here is the engine's own:
// root, and no --no-sandbox switch (in QTWEBENGINE_CHROMIUM_FLAGS or after --webEngineArgs
// on the command line), and no QTWEBENGINE_DISABLE_SANDBOX.
std::optional<QString> SandboxRefusal(const EngineEnvironment& environment);

}  // namespace velmora::ui
