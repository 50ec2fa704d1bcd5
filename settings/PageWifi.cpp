// The Wi-Fi page of the settings window: the access point (task 21), the
// station with dynamic or static addresses (task 12) and switching Wi-Fi
// off (task 13), all on the link settings captured last. The station's
// address edits are checked when they are left and again when the station
// block is built.
#include "UntPara.h"

#include "ui_UntPara.h"

#include "CommThread.h"
#include "WifiBlocks.h"
#include "uDef.h"

#include <QLabel>
#include <QRadioButton>

void TFrmPara::SetupWifiPage()
{
    connect(ui->btn_SetAPMode, &QPushButton::clicked, this, [this] { btn_SetAPModeClick(); });
    connect(ui->btn_SetSTAMode, &QPushButton::clicked, this, [this] { btn_SetSTAModeClick(); });
    connect(ui->btn_CloseWifi, &QPushButton::clicked, this, [this] { btn_CloseWifiClick(); });
    connect(ui->rb_AutoIp, &QRadioButton::clicked, this, [this] { rb_StaticIPClick(); });
    connect(ui->rb_StaticIP, &QRadioButton::clicked, this, [this] { rb_StaticIPClick(); });
    InstallKeyFilter(ui->edt_IPaddress, [this](QChar& key) { edt_IPaddressKeyPress(key); });
    InstallKeyFilter(ui->edt_Mask, [this](QChar& key) { edt_MaskKeyPress(key); });
    InstallKeyFilter(ui->edt_Gateway, [this](QChar& key) { edt_GatewayKeyPress(key); });
    InstallKeyFilter(ui->edt_Port, [this](QChar& key) { edt_PortKeyPress(key); });
    InstallExitCheck(ui->edt_IPaddress, [this](QLineEdit* e) { return edt_IPaddressExit(e); });
    InstallExitCheck(ui->edt_Mask, [this](QLineEdit* e) { return edt_MaskExit(e); });
    InstallExitCheck(ui->edt_Gateway, [this](QLineEdit* e) { return edt_GatewayExit(e); });
}

namespace {

// The message for a name or password that its field cannot hold.
QString TooLongText(const QLabel* label, int bytes)
{
    return uDef::FormatMessage(uDef::sTextTooLong,
                               {FieldName(label), QString::number(bytes), QString::number(WifiBlocks::MaxTextBytes)});
}

}  // namespace

void TFrmPara::btn_SetAPModeClick()
{
    RunPageTask(ctSetWifiAp, TCapture::LastCapture, [this]() -> std::optional<TTaskInput> {
        const WifiBlocks::TApBlock b = WifiBlocks::ApBlock(ui->edt_GuangboName->text(), ui->edt_APPsw->text());
        if (b.TooLong == WifiBlocks::TTextField::None) return TTaskInput::WithBlock(b.Block);
        // A cut name or password is not the one typed: nothing is sent.
        if (ShowMessageBox)
            ShowMessageBox(TooLongText(
                b.TooLong == WifiBlocks::TTextField::Name ? ui->lbl_edt_GuangboName : ui->lbl_edt_APPsw, b.TextBytes));
        return std::nullopt;
    });
}

void TFrmPara::btn_SetSTAModeClick()
{
    RunPageTask(ctSetWifiIp, TCapture::LastCapture, [this]() -> std::optional<TTaskInput> {
        WifiBlocks::TStationValues v;
        v.Ssid = ui->edt_SSID->text();
        v.Password = ui->edt_StaModePsw->text();
        v.PortText = ui->edt_Port->text();
        v.StaticIp = ui->rb_StaticIP->isChecked();
        v.Ip = ui->edt_IPaddress->text();
        v.Mask = ui->edt_Mask->text();
        v.Gateway = ui->edt_Gateway->text();
        const WifiBlocks::TStationBlock b = WifiBlocks::StationBlock(v);
        if (b.Ok()) return TTaskInput::WithBlock(b.Block);
        // A cut name or password, a port the printer would take as another
        // one, or a static address that is no address (which would set the
        // printer to 0.0.0.0 or to an address nobody typed): nothing is sent.
        QString message;
        if (b.TooLong != WifiBlocks::TTextField::None) {
            message = TooLongText(b.TooLong == WifiBlocks::TTextField::Name ? ui->lbl_edt_SSID : ui->lbl_edt_StaModePsw,
                                  b.TextBytes);
        } else if (b.BadPort) {
            message = uDef::FormatMessage(uDef::sPortRangeError, {v.PortText});
        } else {
            switch (b.BadAddress) {
            case WifiBlocks::TStationField::Ip: message = uDef::Get(uDef::SIPError); break;
            case WifiBlocks::TStationField::Mask: message = uDef::Get(uDef::SMaskError); break;
            case WifiBlocks::TStationField::Gateway:
            case WifiBlocks::TStationField::None: message = uDef::Get(uDef::sGatewayError); break;
            }
        }
        if (ShowMessageBox) ShowMessageBox(message);
        return std::nullopt;
    });
}

void TFrmPara::btn_CloseWifiClick()
{
    RunPageTask(ctCloseWifi, TCapture::LastCapture);
}

void TFrmPara::rb_StaticIPClick()
{
    const bool on = ui->rb_StaticIP->isChecked();
    ui->edt_IPaddress->setEnabled(on);
    ui->edt_Mask->setEnabled(on);
    ui->edt_Gateway->setEnabled(on);
}

bool TFrmPara::edt_IPaddressExit(QLineEdit* sender)
{
    return CheckAddressOnExit(sender, uDef::SIPError);
}

bool TFrmPara::edt_MaskExit(QLineEdit* sender)
{
    return CheckAddressOnExit(sender, uDef::SMaskError);
}

bool TFrmPara::edt_GatewayExit(QLineEdit* sender)
{
    return CheckAddressOnExit(sender, uDef::sGatewayError);
}

void TFrmPara::edt_IPaddressKeyPress(QChar& key)
{
    AddressKeyFilter(key);
}

void TFrmPara::edt_MaskKeyPress(QChar& key)
{
    AddressKeyFilter(key);
}

void TFrmPara::edt_GatewayKeyPress(QChar& key)
{
    AddressKeyFilter(key);
}

void TFrmPara::edt_PortKeyPress(QChar& key)
{
    NumberKeyFilter(key);
}
