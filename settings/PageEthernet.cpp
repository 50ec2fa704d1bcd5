// The Ethernet page of the settings window: the printer's IP address,
// subnet mask, gateway, MAC bytes 3 to 6 and port, each sent as one raw
// command (tasks 41, 37, 38, 40, 39) on the link settings captured last, and
// switching the interface on or off (task 48) on the main window's current
// link choice.
#include "UntPara.h"

#include "ui_UntPara.h"

#include "AddressText.h"
#include "CommThread.h"
#include "EthernetBlocks.h"
#include "Exceptions.h"
#include "IntConv.h"
#include "uDef.h"

// Input is checked at up to three points: the key filters drop single characters, the exit checks
// judge a whole address when the focus moves to another control, and the click handlers parse or
// convert the text again. The click decides what is sent, since pasted text bypasses the key
// filters. IP, mask and gateway share RunNetAddressTask and differ only in task number and edit.
void TFrmPara::SetupEthernetPage()
{
    connect(ui->btn_NetWorkSetIP, &QPushButton::clicked, this, [this] { btn_NetWorkSetIPClick(); });
    connect(ui->btn_Subnetmask, &QPushButton::clicked, this, [this] { btn_SubnetmaskClick(); });
    connect(ui->btn_gatewayt, &QPushButton::clicked, this, [this] { btn_gatewaytClick(); });
    connect(ui->btn_netgatewayt, &QPushButton::clicked, this, [this] { btn_netgatewaytClick(); });
    connect(ui->btn_Netport, &QPushButton::clicked, this, [this] { btn_NetportClick(); });
    connect(ui->btn_OpenEthernet, &QPushButton::clicked, this, [this] { btn_OpenEthernetClick(); });
    connect(ui->btn_CloseEthernet, &QPushButton::clicked, this, [this] { btn_CloseEthernetClick(); });
    InstallKeyFilter(ui->edt_NetIPAddress, [this](QChar& key) { edt_NetIPAddressKeyPress(key); });
    InstallKeyFilter(ui->edt_Subnetmask, [this](QChar& key) { edt_SubnetmaskKeyPress(key); });
    InstallKeyFilter(ui->edt_gatewayt, [this](QChar& key) { edt_gatewaytKeyPress(key); });
    InstallKeyFilter(ui->edt_Netport, [this](QChar& key) { edt_NetportKeyPress(key); });
    // The IP edit shares the Wi-Fi page's IP check; the gateway is not
    // checked when left.
    InstallExitCheck(ui->edt_NetIPAddress, [this](QLineEdit* e) { return edt_IPaddressExit(e); });
    InstallExitCheck(ui->edt_Subnetmask, [this](QLineEdit* e) { return edt_SubnetmaskExit(e); });
}

void TFrmPara::RunNetAddressTask(int task, const QLineEdit* edit)
{
    RunPageTask(task, TCapture::LastCapture, [this, edit]() -> std::optional<TTaskInput> {
        const AddressText::TDottedAddress a = AddressText::ParseDotted(edit->text());
        switch (a.Fault) {
        case AddressText::TPartFault::NotANumber: throw EConvertError(InvalidIntegerText(a.BadPart));
        case AddressText::TPartFault::OutOfRange:
            if (ShowMessageBox) ShowMessageBox(QStringLiteral("输入的IP有错!"));
            return std::nullopt;
        case AddressText::TPartFault::AllOnes:
            // The address the exit checks refuse: the edit's own message.
            if (ShowMessageBox)
                ShowMessageBox(uDef::Get(edit == ui->edt_Subnetmask ? uDef::SMaskError
                                         : edit == ui->edt_gatewayt ? uDef::sGatewayError
                                                                    : uDef::SIPError));
            return std::nullopt;
        case AddressText::TPartFault::None: break;
        }
        return TTaskInput::WithBlock(EthernetBlocks::AddressBlock(a.Bytes));
    });
}

void TFrmPara::btn_NetWorkSetIPClick()
{
    RunNetAddressTask(ctSetNetIp, ui->edt_NetIPAddress);
}

void TFrmPara::btn_SubnetmaskClick()
{
    RunNetAddressTask(ctSetNetSubnetMask, ui->edt_Subnetmask);
}

void TFrmPara::btn_gatewaytClick()
{
    RunNetAddressTask(ctSetNetGateway, ui->edt_gatewayt);
}

void TFrmPara::btn_netgatewaytClick()
{
    RunPageTask(ctSetNetMac, TCapture::LastCapture, [this] {
        // The list order is the order in which MacBlock receives the bytes, so the four edits must
        // keep this sequence. Their texts are passed on unparsed.
        const QStringList edits{ui->edt_macaddo->text(), ui->edt_macaddt->text(), ui->edt_macaddfr->text(),
                                ui->edt_macaddfor->text()};
        return std::optional(TTaskInput::WithBlock(EthernetBlocks::MacBlock(edits)));
    });
}

void TFrmPara::btn_NetportClick()
{
    RunPageTask(ctSetNetPort, TCapture::LastCapture, [this]() -> std::optional<TTaskInput> {
        auto block = EthernetBlocks::PortBlock(ui->edt_Netport->text());
        // A port text that PortBlock refuses starts no task, and this handler shows no message for
        // it.
        if (!block) return std::nullopt;
        return TTaskInput::WithBlock(std::move(*block));
    });
}

void TFrmPara::btn_OpenEthernetClick()
{
    // The link is captured after the block is built and before the task starts. The address, MAC
    // and port buttons reuse the last capture, so they follow this link afterwards.
    RunPageTask(ctSetEthernetSwitch, TCapture::Capture,
                [] { return std::optional(TTaskInput::WithBlock(EthernetBlocks::SwitchBlock(true))); });
}

void TFrmPara::btn_CloseEthernetClick()
{
    RunPageTask(ctSetEthernetSwitch, TCapture::Capture,
                [] { return std::optional(TTaskInput::WithBlock(EthernetBlocks::SwitchBlock(false))); });
}

// Returning false has a second effect: if a mouse press moved the focus, TExitCheckFilter swallows
// it, so the button under the mouse is not clicked with a bad mask.
bool TFrmPara::edt_SubnetmaskExit(QLineEdit* sender)
{
    return CheckAddressOnExit(sender, uDef::SMaskError);
}

void TFrmPara::edt_NetIPAddressKeyPress(QChar& key)
{
    AddressKeyFilter(key);
}

void TFrmPara::edt_SubnetmaskKeyPress(QChar& key)
{
    AddressKeyFilter(key);
}

void TFrmPara::edt_gatewaytKeyPress(QChar& key)
{
    AddressKeyFilter(key);
}

// Only digits and backspace pass, with no limit on the value: 99999 can be typed, and PortBlock
// judges it at the click.
void TFrmPara::edt_NetportKeyPress(QChar& key)
{
    NumberKeyFilter(key);
}
