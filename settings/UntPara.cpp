#include "UntPara.h"

#include <QCloseEvent>
#include <QShowEvent>

TFrmPara* FrmPara = nullptr;

TFrmPara::TFrmPara(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrmPara"));
    setWindowTitle(QStringLiteral("Lumetra Setting Tool"));
    resize(604, 668);
}

TFrmPara::~TFrmPara() = default;

void TFrmPara::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
}

void TFrmPara::closeEvent(QCloseEvent* e)
{
    QWidget::closeEvent(e);
    if (OnClosed) OnClosed();
}
