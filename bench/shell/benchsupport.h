#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <string>

#include "shell/settings.h"
#include "ui/webengineflags.h"

namespace velmora::bench {

// Before the application object exists: no display is needed, and as root the web engine
// runs only without its sandbox; there is no GPU. Values already set by the caller stay, and
// the program's own engine switches are added.
inline void UseHeadlessWebEngine() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    }
    ui::AddWebEngineFlags();  // as the program runs
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The window's settings for a service at `base` (both addresses), with its credit icons.
inline shell::Settings SettingsFor(const std::string& base) {
    shell::Settings settings;
    settings.service_base_url = base;
    settings.fallback_base_url = base;
    settings.publisher_id = "mm_10011550_0_0";
    settings.credit_icon_base_url = base + "icons/";
    return settings;
}

// Runs the event loop until `done` holds or `timeoutMs` passes. A real event loop, not
// QTest's polling wait: the web engine's tasks reach the main thread through it, and a wait
// that sleeps between polls makes every page load take a second longer than it does.
template <typename Predicate>
bool RunUntil(Predicate done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start(1);
    if (!done()) {
        loop.exec();
    }
    return done();
}

}  // namespace velmora::bench
