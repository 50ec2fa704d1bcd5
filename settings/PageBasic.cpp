// The basic page of the settings window: baud rate, code page, flow
// control, the device switches, sleep and power-off times, all basic values
// at once and the factory reset. The bytes come from BasicBlocks; the
// handlers only gather the page's values and say which task they start.
#include "UntPara.h"

#include "ui_UntPara.h"

#include "BasicBlocks.h"
#include "CommThread.h"

#include "uDef.h"

#include <QLabel>
#include <QSpinBox>

#include <utility>

void TFrmPara::SetupBasicPage()
{
    connect(ui->btn_SetBauRate, &QPushButton::clicked, this, [this] { btn_SetBauRateClick(); });
    connect(ui->btn_SetCodepage, &QPushButton::clicked, this, [this] { btn_SetCodepageClick(); });
    connect(ui->btn_SetReset, &QPushButton::clicked, this, [this] { btn_SetResetClick(); });
    connect(ui->btn_SetForcepaper, &QPushButton::clicked, this, [this] { btn_SetForcepaperClick(); });
    connect(ui->btn_SetpoweroffTime, &QPushButton::clicked, this, [this] { btn_SetpoweroffTimeClick(); });
    connect(ui->btn_SetAllPara, &QPushButton::clicked, this, [this] { btn_SetAllParaClick(); });
    connect(ui->btn_flowcontrol, &QPushButton::clicked, this, [this] { btn_flowcontrolClick(); });
    // The flow-control list shows its first text with no entry chosen: the
    // button does nothing until an entry is chosen.
    ShowTextWithoutChoice(ui->cbb_Flowcontrol, QStringLiteral("软件流控"));
}

ParaBlocks::TBasicValues TFrmPara::BasicValues() const
{
    ParaBlocks::TBasicValues v;
    v.CodePageEntry = ItemIndex(ui->cbb_Codepage);
    v.BaudEntry = ItemIndex(ui->cbb_BauRate);
    v.DarkEntry = ItemIndex(ui->cbb_Dark);
    v.FontEntry = ItemIndex(ui->cbb_FontValue);
    v.CutPaper = ui->chk_CutPaper->isChecked();
    v.Buzzer = ui->chk_buzzer->isChecked();
    v.ForcePaperEntry = ItemIndex(ui->cbb_Forcepaper);
    v.CutTypeEntry = ItemIndex(ui->cbb_CutPaperType);
    v.SleepText = ui->edt_sleepTime->cleanText();
    v.PowerOffText = ui->edt_poweroffTime->cleanText();
    return v;
}

void TFrmPara::btn_SetBauRateClick()
{
    RunPageTask(ctSetBaudRate, TCapture::Capture, [this]() -> std::optional<TTaskInput> {
        const auto code = ParaBlocks::BaudRateCode(ItemIndex(ui->cbb_BauRate));
        if (!code) return std::nullopt;
        return TTaskInput::WithParam1(*code);
    });
}

void TFrmPara::btn_SetCodepageClick()
{
    RunPageTask(ctSetCodePage, TCapture::Capture, [this]() -> std::optional<TTaskInput> {
        const auto code = ParaBlocks::CodePageCode(ItemIndex(ui->cbb_Codepage));
        if (!code) return std::nullopt;
        return TTaskInput::WithParam1(*code);
    });
}

void TFrmPara::btn_SetResetClick()
{
    RunPageTask(ctRestoreDefaults, TCapture::Capture);
}

namespace {

// A list with the label that names it.
using TListCheck = std::pair<const QLabel*, const QComboBox*>;

// The lists whose "no entry" would reach the printer as a real setting
// nobody chose: the combined block carries code 0 (9600 baud) for no baud
// rate and 255 (GBK) for no code page, and the switch byte is FF (darkest,
// 16x18 font) for no density and holds the 9x17 font for no font. When one
// of the lists matches no entry, the first such is named with its text and the
// result is false.
bool ListsHaveEntries(const std::function<void(const QString&)>& show, std::initializer_list<TListCheck> lists)
{
    for (const auto& [label, box] : lists) {
        if (ItemIndex(box) >= 0) continue;
        if (show) show(uDef::FormatMessage(uDef::sNoListEntry, {FieldName(label), box->currentText()}));
        return false;
    }
    return true;
}

}  // namespace

void TFrmPara::btn_SetForcepaperClick()
{
    RunPageTask(ctSetDeviceSwitches, TCapture::Capture, [this]() -> std::optional<TTaskInput> {
        if (!ListsHaveEntries(ShowMessageBox, {{ui->lbl_cbb_Dark, ui->cbb_Dark}, {ui->lbl_cbb_FontValue, ui->cbb_FontValue}}))
            return std::nullopt;
        return TTaskInput::WithBlock(ParaBlocks::SwitchesBlock(BasicValues()));
    });
}

void TFrmPara::btn_SetpoweroffTimeClick()
{
    RunPageTask(ctSetSleepPowerOffTime, TCapture::Capture,
                [this] { return std::optional(TTaskInput::WithBlock(ParaBlocks::SleepPowerOffBlock(BasicValues()))); });
}

void TFrmPara::btn_SetAllParaClick()
{
    RunPageTask(ctSetAllParams, TCapture::Capture, [this]() -> std::optional<TTaskInput> {
        // In the order of the block's bytes.
        if (!ListsHaveEntries(ShowMessageBox, {{ui->lbl_cbb_Codepage, ui->cbb_Codepage},
                                               {ui->lbl_cbb_BauRate, ui->cbb_BauRate},
                                               {ui->lbl_cbb_Dark, ui->cbb_Dark},
                                               {ui->lbl_cbb_FontValue, ui->cbb_FontValue}}))
            return std::nullopt;
        return TTaskInput::WithBlock(ParaBlocks::AllParamsBlock(BasicValues()));
    });
}

void TFrmPara::btn_flowcontrolClick()
{
    const int task = ParaBlocks::FlowControlTask(ItemIndex(ui->cbb_Flowcontrol));
    if (task == 0) return;
    // Runs on the link settings captured last.
    RunPageTask(task, TCapture::LastCapture);
}

void TFrmPara::edt_sleepTimeKeyPress(QChar& key)
{
    NumberKeyFilter(key);
}

void TFrmPara::edt_poweroffTimeKeyPress(QChar& key)
{
    NumberKeyFilter(key);
}
