#include "single_application.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <cstdio>

namespace {

const int kProbeConnectWaitMs = 500;
// A probing start sends nothing: the wait ends when it closes its end, or after this long.
const int kProbeHangUpWaitMs = 1000;

}  // namespace

SingleApplication::SingleApplication(int& argc, char** argv)
    : QApplication(argc, argv),
      m_serverName(QFileInfo(QCoreApplication::applicationFilePath()).fileName()) {
  initLocalConnection();
}

SingleApplication::~SingleApplication() = default;

bool SingleApplication::isRunning() const { return m_isRunning; }

void SingleApplication::initLocalConnection() {
  m_isRunning = false;
  QLocalSocket socket;
  socket.connectToServer(m_serverName, QIODevice::ReadWrite);
  if (socket.waitForConnected(kProbeConnectWaitMs)) {
    std::fprintf(stderr, "%s already running.\n", m_serverName.toLocal8Bit().constData());
    std::fflush(stderr);
    m_isRunning = true;
    return;
  }
  newLocalServer();
}

void SingleApplication::newLocalServer() {
  m_pLocalServer = new QLocalServer(this);
  connect(m_pLocalServer, &QLocalServer::newConnection, this,
          &SingleApplication::_newLocalConnection);
  if (!m_pLocalServer->listen(m_serverName) &&
      m_pLocalServer->serverError() == QAbstractSocket::AddressInUseError) {
    // A name left behind by an instance that did not end cleanly.
    QLocalServer::removeServer(m_serverName);
    m_pLocalServer->listen(m_serverName);
  }
}

void SingleApplication::_newLocalConnection() {
  QLocalSocket* socket = m_pLocalServer->nextPendingConnection();
  if (socket == nullptr) return;
  socket->waitForReadyRead(kProbeHangUpWaitMs);
  delete socket;
  if (m_pWindow != nullptr) {
    m_pWindow->show();
    m_pWindow->raise();
    m_pWindow->activateWindow();
  }
}
