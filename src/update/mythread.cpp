/*
 * Runs the updater's RunUpdate on a thread started in the constructor; the destructor blocks until
 * that run returns.
 */
#include "update/mythread.h"

#include "update/myupdate.h"

namespace velmora::update {

TMyThread::TMyThread(TMyUpdate* update) : m_update(update), m_thread([this] { m_update->RunUpdate(); }) {}

TMyThread::~TMyThread() {
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace velmora::update
