// The splash window: a frameless, translucent picture with the progress animation, dragged by
// the left button anywhere on it; its close button asks before ending the installation.
#pragma once

#include <QPoint>
#include <QWidget>

namespace Ui {
class DecompDialog;
}

class DecompDialog : public QWidget {
  Q_OBJECT

 public:
  explicit DecompDialog(QWidget* parent = nullptr);
  ~DecompDialog() override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private slots:
  void onCloseClicked();

 private:
  Ui::DecompDialog* m_ui;
  // Cursor position less the window's top-left corner when the left button went down.
  QPoint m_dragOffset;
};
