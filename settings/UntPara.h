#pragma once
// The settings window. (Frame only for now: its pages come later.)
#include <QWidget>
#include <functional>

class TCommThread;

class TFrmPara : public QWidget {
    Q_OBJECT
public:
    explicit TFrmPara(QWidget* parent = nullptr);
    ~TFrmPara() override;

    // Called when the window closes: the main window shows itself again.
    std::function<void()> OnClosed;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

extern TFrmPara* FrmPara;
