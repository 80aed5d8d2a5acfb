// The application object of the splash, which also keeps it to one running instance: the first
// start listens on a local server named after the program's file name, a later start finds it
// there, has it bring its window to the front and ends.
#pragma once

#include <QApplication>
#include <QString>

class QLocalServer;
class QWidget;

class SingleApplication : public QApplication {
  Q_OBJECT

 public:
  SingleApplication(int& argc, char** argv);
  ~SingleApplication() override;

  // True when another instance answered the start-up probe.
  bool isRunning() const;

  // The window that a later start brings to the front; not owned.
  QWidget* m_pWindow = nullptr;

 private slots:
  void _newLocalConnection();

 private:
  void initLocalConnection();
  void newLocalServer();

  bool m_isRunning = false;
  QLocalServer* m_pLocalServer = nullptr;
  QString m_serverName;
};
