// The Bluetooth page of the settings window: the module's parameters
// (task 11) and free command lines for the module, typed or the fixed
// work-mode line (task 22). All three run on the link settings captured
// last.
#include "UntPara.h"

#include "ui_UntPara.h"

#include "BluetoothBlocks.h"
#include "CommThread.h"

#include <QPlainTextEdit>

// Each button hands RunPageTask a builder that reads the controls at the click, once the engine is
// found idle. The builder returns a parameter block or a list of lines for the engine, and an
// empty result ends the click before anything reaches the engine.
void TFrmPara::SetupBluetoothPage()
{
    connect(ui->btn_SetlyPara, &QPushButton::clicked, this, [this] { btn_SetlyParaClick(); });
    connect(ui->btn_SendLYTxt, &QPushButton::clicked, this, [this] { btn_SendLYTxtClick(); });
    connect(ui->btn_lyWorkMode, &QPushButton::clicked, this, [this] { btn_lyWorkModeClick(); });
    InstallKeyFilter(ui->edt_lyType, [this](QChar& key) { edt_lyTypeKeyPress(key); });
}

void TFrmPara::btn_SetlyParaClick()
{
    RunPageTask(ctSetBluetoothParams, TCapture::LastCapture, [this]() -> std::optional<TTaskInput> {
        BluetoothBlocks::TBluetoothValues v;
        v.Name = ui->edt_lyName->text();
        v.DualName = ui->edt_smlyName->text();
        v.Password = ui->edt_lyPsw->text();
        v.TypeText = ui->edt_lyType->text();
        v.ModeItem = ui->rg_lyMode->itemIndex();
        v.CheckItem = ui->rg_lyPswcheck->itemIndex();
        auto block = BluetoothBlocks::ParamsBlock(v);
        // ParamsBlock can refuse the values; returning here leaves the engine's earlier block in
        // place and starts no task.
        if (!block) return std::nullopt;
        return TTaskInput::WithBlock(std::move(*block));
    });
}

void TFrmPara::btn_SendLYTxtClick()
{
    // The lines replace the engine's FAddressList, which the font and logo downloads also fill, so
    // they may only be set while no task runs; RunPageTask checks that first.
    RunPageTask(ctSendBluetoothCommands, TCapture::LastCapture, [this] {
        return std::optional(TTaskInput::WithLines(BluetoothBlocks::CommandLines(ui->mmo_1->toPlainText())));
    });
}

void TFrmPara::btn_lyWorkModeClick()
{
    RunPageTask(ctSendBluetoothCommands, TCapture::LastCapture, [this]() -> std::optional<TTaskInput> {
        const auto line = BluetoothBlocks::WorkModeLine(ItemIndex(ui->cbb_lyWorkMode));
        // Without a line for the chosen item nothing is sent. Otherwise it goes out as a one-entry
        // list through the same task as typed lines.
        if (!line) return std::nullopt;
        return TTaskInput::WithLines(QStringList{*line});
    });
}

void TFrmPara::edt_lyTypeKeyPress(QChar& key)
{
    NumberKeyFilter(key);
}
