#include "webengineflags.h"

#include <QList>
#include <QtGlobal>

namespace velmora::ui {

namespace {

constexpr const char* kProgramFlags[] = {"--enable-low-end-device-mode"};

}  // namespace

QByteArray WithWebEngineFlags(const QByteArray& userFlags) {
    QByteArray flags = userFlags.trimmed();
    const QList<QByteArray> given = flags.simplified().split(' ');
    for (const char* flag : kProgramFlags) {
        if (given.contains(QByteArray(flag))) {
            continue;
        }
        if (!flags.isEmpty()) {
            flags += ' ';
        }
        flags += flag;
    }
    return flags;
}

void AddWebEngineFlags() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", WithWebEngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

}  // namespace velmora::ui
