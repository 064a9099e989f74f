#pragma once

#include <QByteArray>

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

}  // namespace velmora::ui
