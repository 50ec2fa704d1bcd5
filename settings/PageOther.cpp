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

namespace {

// Puts one sub-command into the engine's data stream.
std::function<void(TCommThread&)> StreamOf(QByteArray bytes)
{
    return [bytes = std::move(bytes)](TCommThread& engine) { engine.FDataStream = bytes; };
}

}  // namespace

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
        TTaskInput input;
        input.Write = StreamOf(OtherBlocks::ProtocolCommand(ItemIndex(ui->cbb_ProtocolType)));
        return std::optional(input);
    });
}

void TFrmPara::btn_6Click()
{
    RunPageTask(ctSendStreamCommand, TCapture::Capture, [this] {
        TTaskInput input;
        input.Write = StreamOf(OtherBlocks::PaperJamCommand(ItemIndex(ui->cbb_2)));
        return std::optional(input);
    });
}

void TFrmPara::btn_SetPrintSpeedClick()
{
    RunPageTask(ctSendStreamCommand, TCapture::Capture, [this] {
        TTaskInput input;
        input.Write = StreamOf(OtherBlocks::PrintSpeedCommand(ItemIndex(ui->cbb_PrintSpeed)));
        return std::optional(input);
    });
}

void TFrmPara::btn_SetTimeClick()
{
    RunPageTask(ctSendStreamCommand, TCapture::Capture, [] {
        TTaskInput input;
        input.Write = StreamOf(OtherBlocks::ClockSetCommand(OtherBlocks::ClockNow()));
        return std::optional(input);
    });
}

void TFrmPara::btn_GetTimeClick()
{
    RunPageTask(ctGetClock, TCapture::Capture, [] {
        TTaskInput input;
        input.Write = StreamOf(OtherBlocks::ClockGetCommand());
        return std::optional(input);
    });
}
