// The other page of the settings window: command language, paper-jam
// detection, print speed and setting the clock, each a sub-command of
// packet 0x92 sent by task 49, and reading the clock back with task 52.
// Every button captures the link settings afresh.
#include "UntPara.h"

#include "ui_UntPara.h"

#include "CommThread.h"
#include "OtherBlocks.h"

#include <QComboBox>
#include <QPushButton>

void TFrmPara::SetupOtherPage()
{
    connect(ui->btn_SetProtocol, &QPushButton::clicked, this, [this] { btn_SetProtocolClick(); });
    connect(ui->btn_6, &QPushButton::clicked, this, [this] { btn_6Click(); });
    connect(ui->btn_SetPrintSpeed, &QPushButton::clicked, this, [this] { btn_SetPrintSpeedClick(); });
    connect(ui->btn_SetTime, &QPushButton::clicked, this, [this] { btn_SetTimeClick(); });
    connect(ui->btn_GetTime, &QPushButton::clicked, this, [this] { btn_GetTimeClick(); });
}

void TFrmPara::btn_SetProtocolClick()
{
    RunPageTask(ctSendStreamCommand, TCapture::Capture, [this] {
        return std::optional(TTaskInput::WithStream(OtherBlocks::ProtocolCommand(ItemIndex(ui->cbb_ProtocolType))));
    });
}

void TFrmPara::btn_6Click()
{
    RunPageTask(ctSendStreamCommand, TCapture::Capture, [this] {
        return std::optional(TTaskInput::WithStream(OtherBlocks::PaperJamCommand(ItemIndex(ui->cbb_2))));
    });
}

void TFrmPara::btn_SetPrintSpeedClick()
{
    RunPageTask(ctSendStreamCommand, TCapture::Capture, [this] {
        return std::optional(TTaskInput::WithStream(OtherBlocks::PrintSpeedCommand(ItemIndex(ui->cbb_PrintSpeed))));
    });
}

void TFrmPara::btn_SetTimeClick()
{
    RunPageTask(ctSendStreamCommand, TCapture::Capture, [] {
        return std::optional(TTaskInput::WithStream(OtherBlocks::ClockSetCommand(OtherBlocks::ClockNow())));
    });
}

void TFrmPara::btn_GetTimeClick()
{
    RunPageTask(ctGetClock, TCapture::Capture, [] {
        return std::optional(TTaskInput::WithStream(OtherBlocks::ClockGetCommand()));
    });
}
