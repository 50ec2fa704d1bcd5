#include "uDef.h"

#include <mutex>

namespace uDef {

QStringList sPaperSizeType, sBluetoothSeek, sBlueToolthMode, sBluePSWCheck, sDarkDescription,
    sBlueToolthWorkMode, sIrdaProtecl, sUsbDeviceType, sPaperType, sCutPaperType, sFlowControl, sLcdDarkDes,
    sFeedKeyDes, sPrinterOrder, sTransMode;

QString SIPError, SMaskError, sGatewayError, sOpenPrgFile, sUpdatePrgFile, sUpdateFontFile, sOpenFontFile,
    sDnLogFileMsg, sUploadMsg, sWaitMsg, sFinishPrg, sMsg1, sMsg3, sMsg4, sMsg5, sMsg6, sMsg7, sMsg8, sMsg9,
    sMsg10, sMsg11, sMsg12, sMsg13, sMsg14, sMsg15, sMsg16, sMsg17, sMsg18, sMsg22, sMsg23, sMsg24, sMsg25,
    sMsg26, sMsg27, sMsg28, sMsg29, sConnectErrorstr, sConnectOKstr;

QString sUpdatingPrg;

bool LinkConnected = false;
int LinkTestCounter = 0;
std::atomic<int> LptInterval{100};
std::atomic<int> WaitTimeMs{5000};

namespace {
std::mutex gValueLock;
QString gFirmwareModel;
QString gDeviceModel;

struct TBuiltIn {
    TBuiltIn() { RestoreBuiltInTexts(); }
} gBuiltIn;
}  // namespace

std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}

QString Get(const QString& text)
{
    std::lock_guard<std::mutex> lock(TableLock());
    return text;
}

QString GetItem(const QStringList& list, int index)
{
    std::lock_guard<std::mutex> lock(TableLock());
    return index >= 0 && index < list.size() ? list[index] : QString();
}

QString FirmwareModel()
{
    std::lock_guard<std::mutex> lock(gValueLock);
    return gFirmwareModel;
}
void SetFirmwareModel(const QString& model)
{
    std::lock_guard<std::mutex> lock(gValueLock);
    gFirmwareModel = model;
}
QString DeviceModel()
{
    std::lock_guard<std::mutex> lock(gValueLock);
    return gDeviceModel;
}
void SetDeviceModel(const QString& model)
{
    std::lock_guard<std::mutex> lock(gValueLock);
    gDeviceModel = model;
}

const std::vector<TListEntry>& TextLists()
{
    static const std::vector<TListEntry> lists = {
        {"Paper SizeType", &sPaperSizeType},
        {"Bluetooth SEEK", &sBluetoothSeek},
        {"Blue ToolthMode", &sBlueToolthMode},
        {"Blue PSWCheck", &sBluePSWCheck},
        {"Dark description", &sDarkDescription},
        {"BlueToolth WorkMode", &sBlueToolthWorkMode},
        {"irda Protecl", &sIrdaProtecl},
        {"USB Device Type", &sUsbDeviceType},
        {"Paper Type", &sPaperType},
        {"CutPaper Type", &sCutPaperType},
        {"Flow control", &sFlowControl},
        {"LcdDark Des", &sLcdDarkDes},
        {"feed key Des", &sFeedKeyDes},
        {"Printer Order", &sPrinterOrder},
        {"Trans Mode", &sTransMode},
    };
    return lists;
}

const std::vector<TMessageText>& MessageTexts()
{
    static const std::vector<TMessageText> texts = {
        {"SIPError", &SIPError},
        {"SMaskError", &SMaskError},
        {"sGatewayError", &sGatewayError},
        {"sOpenPrgFile", &sOpenPrgFile},
        {"sUpdatePrgFile", &sUpdatePrgFile},
        {"sUpdateFontFile", &sUpdateFontFile},
        {"sOpenFontFile", &sOpenFontFile},
        {"sDnLogFileMsg", &sDnLogFileMsg},
        {"sUploadMsg", &sUploadMsg},
        {"sWaitMsg", &sWaitMsg},
        {"sFinishPrg", &sFinishPrg},
        {"sMsg1", &sMsg1},
        {"sMsg3", &sMsg3},
        {"sMsg4", &sMsg4},
        {"sMsg5", &sMsg5},
        {"sMsg6", &sMsg6},
        {"sMsg7", &sMsg7},
        {"sMsg8", &sMsg8},
        {"sMsg9", &sMsg9},
        {"sMsg10", &sMsg10},
        {"sMsg11", &sMsg11},
        {"sMsg12", &sMsg12},
        {"sMsg13", &sMsg13},
        {"sMsg14", &sMsg14},
        {"sMsg15", &sMsg15},
        {"sMsg16", &sMsg16},
        {"sMsg17", &sMsg17},
        {"sMsg18", &sMsg18},
        {"sMsg22", &sMsg22},
        {"sMsg23", &sMsg23},
        {"sMsg24", &sMsg24},
        {"sMsg25", &sMsg25},
        {"sMsg26", &sMsg26},
        {"sMsg27", &sMsg27},
        {"sMsg28", &sMsg28},
        {"sMsg29", &sMsg29},
        {"sConnectErrorstr", &sConnectErrorstr},
        {"sConnectOKstr", &sConnectOKstr},
    };
    return texts;
}

void RestoreBuiltInTexts()
{
    std::lock_guard<std::mutex> lock(TableLock());
    sPaperSizeType = {QStringLiteral("2寸"), QStringLiteral("3寸"), QStringLiteral("4寸"), QStringLiteral("1寸")};
    sBluetoothSeek = {QStringLiteral("开启蓝牙隐身"), QStringLiteral("取消蓝牙隐身")};
    sBlueToolthMode = {QStringLiteral("未安装蓝牙"), QStringLiteral("单模蓝牙"), QStringLiteral("双模蓝牙")};
    sBluePSWCheck = {QStringLiteral("需要密码鉴权"), QStringLiteral("不需要密码鉴权"), QStringLiteral("不需要密码鉴权")};
    sDarkDescription = {QStringLiteral("微淡"), QStringLiteral("正常"), QStringLiteral("微浓"), QStringLiteral("高浓度")};
    sBlueToolthWorkMode = {QStringLiteral("高速模式"), QStringLiteral("正常模式")};
    sIrdaProtecl = {QStringLiteral("原始红外"), QStringLiteral("IRDA")};
    sUsbDeviceType = {QStringLiteral("USB虚拟串口"), QStringLiteral("USB打印口")};
    sPaperType = {QStringLiteral("热敏票据纸"), QStringLiteral("热敏标签纸"), QStringLiteral("热敏孔洞纸"),
                  QStringLiteral("热敏黑标纸")};
    sCutPaperType = {QStringLiteral("不切"), QStringLiteral("最后一张切"), QStringLiteral("指令切"),
                     QStringLiteral("单张切")};
    sFlowControl = {QStringLiteral("软件流控"), QStringLiteral("硬件流控")};
    sLcdDarkDes.clear();
    for (int i = 1; i <= 8; ++i) sLcdDarkDes << QStringLiteral("浓度等级%1").arg(i);
    sFeedKeyDes = {QStringLiteral("关闭"), QStringLiteral("开启")};
    sPrinterOrder = {QStringLiteral("倒序"), QStringLiteral("正序")};
    sTransMode = {QStringLiteral("当前选择串口"), QStringLiteral("当前选择以太网"), QStringLiteral("当前选择USB"),
                  QStringLiteral("当前选择并口")};

    SIPError = QStringLiteral("IP 地址不正确");
    SMaskError = QStringLiteral("子网掩码不正确");
    sGatewayError = QStringLiteral("网关不正确");
    sOpenPrgFile = QStringLiteral("选择程序文件");
    sUpdatePrgFile = QStringLiteral("更新程序");
    sUpdateFontFile = QStringLiteral("更新字库");
    sOpenFontFile = QStringLiteral("选择字库文件");
    sDnLogFileMsg = QStringLiteral("BMP 文件不能超过%d");
    sUploadMsg = QStringLiteral("上传完成");
    sWaitMsg = QStringLiteral("等待5秒...");
    sFinishPrg = QStringLiteral("更新程序完成");
    sMsg1 = QStringLiteral("设备名称不能为空");
    sMsg3 = QStringLiteral("连接...");
    sMsg4 = QStringLiteral("连接完成");
    sMsg5 = QStringLiteral("设置 WIFI IP AP 成功");
    sMsg6 = QStringLiteral("设置WIFI 参数成功");
    sMsg7 = QStringLiteral("设置WIFI IP成功");
    sMsg8 = QStringLiteral("设置红外参数成功");
    sMsg9 = QStringLiteral("设置设备参数成功");
    sMsg10 = QStringLiteral("设置休眠时间，关机时间成功");
    sMsg11 = QStringLiteral("设置所有参数成功");
    sMsg12 = QStringLiteral("设置设备开关选项成功");
    sMsg13 = QStringLiteral("设置蓝牙参数成功");
    sMsg14 = QStringLiteral("蓝牙控制指令发送成功");
    sMsg15 = QStringLiteral("设置IP 成功");
    sMsg16 = QStringLiteral("设置默认参数成功");
    sMsg17 = QStringLiteral("设置代码页成功");
    sMsg18 = QStringLiteral("设置波特率成功");
    sMsg22 = QStringLiteral("设置票据回收时间成功");
    sMsg23 = QStringLiteral("程序文件错误");
    sMsg24 = QStringLiteral("文件不存在");
    sMsg25 = QStringLiteral("设置流控成功");
    sMsg26 = QStringLiteral("打印尺寸切换成功");
    sMsg27 = QStringLiteral("设置完成");
    // The settings window's stored passwords: %s is the key file.
    sMsg28 = QStringLiteral("保存的密码无法打开，设置文件中的密码保持不变");
    sMsg29 = QStringLiteral("密码密钥文件 %s 可被其他用户读取或不属于当前用户，未被使用");
    sConnectErrorstr = QStringLiteral("通讯失败，请选择正确的端口和波特率");
    sConnectOKstr = QStringLiteral("连接成功");
    sUpdatingPrg = QStringLiteral("程序更新中请等待...");
}

}  // namespace uDef
