// The product page of the settings window: device name and serial number
// (task 15), the device options (task 23), the ticket retract time (task
// 24), Bluetooth hiding (tasks 30 and 27), paper size (task 47), density
// (task 49), the feed key (tasks 50 and 51) and free custom data sent in
// one packet 0x92 (task 49).
#include "UntPara.h"

#include "ui_UntPara.h"

#include "CommThread.h"
#include "OtherBlocks.h"
#include "ProductBlocks.h"
#include "uDef.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

// Wires the page's buttons to their handlers. The ui widgets must already exist, since they are
// used here. Each connection names this window as its context, so Qt drops it when the window is
// destroyed. Call it once: a second call would connect new lambdas beside the old ones, and each
// click would run its handler twice.
void TFrmPara::SetupProductPage()
{
    connect(ui->btn_SetDevicePara, &QPushButton::clicked, this, [this] { btn_SetDeviceParaClick(); });
    connect(ui->btn_minus, &QPushButton::clicked, this, [this] { btn_minusClick(); });
    connect(ui->btn_Plus, &QPushButton::clicked, this, [this] { btn_PlusClick(); });
    connect(ui->btn_SetUsbDeviceType, &QPushButton::clicked, this, [this] { btn_SetUsbDeviceTypeClick(); });
    connect(ui->btn_SetPaperType, &QPushButton::clicked, this, [this] { btn_SetPaperTypeClick(); });
    connect(ui->btn_SetPrinterOrder, &QPushButton::clicked, this, [this] { btn_SetPrinterOrderClick(); });
    connect(ui->btn_SetRptTime, &QPushButton::clicked, this, [this] { btn_SetRptTimeClick(); });
    connect(ui->btn_bluetooth, &QPushButton::clicked, this, [this] { btn_bluetoothClick(); });
    connect(ui->btn_SetPaperSize, &QPushButton::clicked, this, [this] { btn_SetPaperSizeClick(); });
    connect(ui->btn_SetLcdDark, &QPushButton::clicked, this, [this] { btn_SetLcdDarkClick(); });
    connect(ui->btn_SetFeedKey, &QPushButton::clicked, this, [this] { btn_SetFeedKeyClick(); });
    connect(ui->btn_SendData, &QPushButton::clicked, this, [this] { btn_SendDataClick(); });
    connect(ui->btn_Clear, &QPushButton::clicked, this, [this] { btn_ClearClick(); });
    InstallKeyFilter(ui->edt_DeviceSerialNo, [this](QChar& key) { edt_DeviceSerialNoKeyPress(key); });
}

// The input is built by a lambda handed to RunPageTask, and an empty optional from it means that
// nothing is sent. Like the device options, Bluetooth hiding, the feed key and the custom data,
// this button uses the link settings captured last; retract time, paper size and density capture
// them afresh.
void TFrmPara::btn_SetDeviceParaClick()
{
    RunPageTask(ctSetDeviceParams, TCapture::LastCapture, [this]() -> std::optional<TTaskInput> {
        const QString name = ui->edt_DeviceName->text();
        // Only the name is required here; an empty serial number goes on to DeviceBlock as it is.
        // The return stands outside the message test, so an empty name stops the task even when no
        // message box is set.
        if (name.isEmpty()) {
            if (ShowMessageBox) ShowMessageBox(uDef::Get(uDef::sMsg1));
            return std::nullopt;
        }
        return TTaskInput::WithBlock(ProductBlocks::DeviceBlock(name, ui->edt_DeviceSerialNo->text()));
    });
}

// The key is handed on by reference, so a change made by NumberKeyFilter reaches the caller.
void TFrmPara::edt_DeviceSerialNoKeyPress(QChar& key)
{
    NumberKeyFilter(key);
}

void TFrmPara::btn_minusClick()
{
    StepSerialNumber(-1);
}

void TFrmPara::btn_PlusClick()
{
    StepSerialNumber(+1);
}

// Shared by the three option buttons, which all run ctSetDeviceOption: the option says which
// setting is meant, the list's index which value, and DeviceOptionArgs turns the pair into the two
// task parameters. When it has none for the pair, the empty optional is passed on.
std::optional<TFrmPara::TTaskInput> TFrmPara::DeviceOptionInput(ProductBlocks::TDeviceOption option,
                                                                 const QComboBox* box)
{
    const auto args = ProductBlocks::DeviceOptionArgs(option, ItemIndex(box));
    if (!args) return std::nullopt;
    return TTaskInput::WithParams(args->Arg1, args->Arg2);
}

void TFrmPara::btn_SetUsbDeviceTypeClick()
{
    RunPageTask(ctSetDeviceOption, TCapture::LastCapture, [this] {
        return DeviceOptionInput(ProductBlocks::TDeviceOption::UsbDeviceType, ui->cbb_UsbDeviceTpe);
    });
}

void TFrmPara::btn_SetPaperTypeClick()
{
    RunPageTask(ctSetDeviceOption, TCapture::LastCapture, [this] {
        return DeviceOptionInput(ProductBlocks::TDeviceOption::PaperType, ui->cbb_PaperType);
    });
}

void TFrmPara::btn_SetPrinterOrderClick()
{
    RunPageTask(ctSetDeviceOption, TCapture::LastCapture, [this] {
        return DeviceOptionInput(ProductBlocks::TDeviceOption::PrintOrder, ui->cbb_PrinterOrder);
    });
}

void TFrmPara::btn_SetRptTimeClick()
{
    RunPageTask(ctSetReceiptRecycleTime, TCapture::Capture, [this] {
        // cleanText gives the typed text without prefix or suffix. value() would give a number
        // even for an emptied box, and RetractTimeBlock could not tell that the box is empty.
        return std::optional(TTaskInput::WithBlock(ProductBlocks::RetractTimeBlock(ui->edt_RptTime->cleanText())));
    });
}

void TFrmPara::btn_bluetoothClick()
{
    // Hiding on and hiding off are two tasks; with no entry chosen nothing
    // starts.
    const int task = ProductBlocks::BluetoothHidingTask(ItemIndex(ui->Cbx_Bluetooth));
    if (task == 0) return;
    // No input is built, because the choice between on and off lies wholly in the task number.
    RunPageTask(task, TCapture::LastCapture);
}

void TFrmPara::btn_SetPaperSizeClick()
{
    RunPageTask(ctSetPaperSize, TCapture::Capture, [this] {
        return std::optional(TTaskInput::WithBlock(ProductBlocks::PaperSizeBlock(ItemIndex(ui->cbb_PaperSize))));
    });
}

void TFrmPara::btn_SetLcdDarkClick()
{
    RunPageTask(ctSendStreamCommand, TCapture::Capture, [this]() -> std::optional<TTaskInput> {
        // Without a chosen level the sub-command would carry a level nobody
        // picked: nothing is sent.
        auto bytes = OtherBlocks::DensityCommand(ItemIndex(ui->cbb_LcdDark));
        if (!bytes) return std::nullopt;
        // The bytes are moved out of the optional, so it has to be tested first and not read
        // afterwards.
        return TTaskInput::WithStream(std::move(*bytes));
    });
}

void TFrmPara::btn_SetFeedKeyClick()
{
    // The chosen entry picks the task instead of filling an input, so no builder is passed.
    RunPageTask(ProductBlocks::FeedKeyTask(ItemIndex(ui->cbb_1)), TCapture::LastCapture);
}

void TFrmPara::btn_SendDataClick()
{
    RunPageTask(ctSendStreamCommand, TCapture::LastCapture, [this]() -> std::optional<TTaskInput> {
        // split keeps empty lines, so CustomData sees blank ones too: "A", a blank line and "B"
        // give three entries.
        const QStringList lines = ui->mmo_SendData->toPlainText().split(QLatin1Char('\n'));
        ProductBlocks::TCustomData data = ProductBlocks::CustomData(lines, ui->chk_HexFlag->isChecked());
        // Task 49 reports no failure: bytes nobody typed, or more than one
        // packet carries, are stopped here with a message.
        if (!data.Ok()) {
            if (ShowMessageBox) ShowMessageBox(data.Error);
            return std::nullopt;
        }
        return TTaskInput::WithStream(std::move(data.Bytes));
    });
}

void TFrmPara::btn_ClearClick()
{
    // Only the text goes; the hex check box keeps its state for the next data.
    ui->mmo_SendData->clear();
}
