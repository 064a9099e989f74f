/*
 * Wraps the message number in an event and queues it for the window's thread.
 */
#include "ui/windowmessage.h"

#include <QCoreApplication>

namespace velmora::ui {

void PostWindowMessage(QObject* window, int number) {
    QCoreApplication::postEvent(window, new WindowMessageEvent(number));
}

}  // namespace velmora::ui
