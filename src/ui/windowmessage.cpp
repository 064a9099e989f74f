#include "ui/windowmessage.h"

#include <QCoreApplication>

namespace velmora::ui {

void PostWindowMessage(QObject* window, int number) {
    QCoreApplication::postEvent(window, new WindowMessageEvent(number));
}

bool IsWindowMessage(const QEvent& event) {
    switch (static_cast<int>(event.type())) {
        case WM_UPDATE_LAUNCHED:
        case WM_UPDATE_FAILED:
        case WM_SEARCH_DONE:
        case WM_SEARCH_FAILED:
            return true;
        default:
            return false;
    }
}

}  // namespace velmora::ui
