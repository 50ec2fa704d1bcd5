/*
 * Holds display texts as global strings and lists, fills them with the built-in Chinese wording
 * during static initialisation, and hands out copies under a lock. TextLists and MessageTexts pair
 * keys with the addresses of these globals, so a text can be replaced by key while callers go on
 * naming the variable. Readers use Get, GetItem or FormatMessage, which take TableLock(); code
 * that writes a text or reads one directly has to hold the same lock. The firmware and device
 * model strings have a separate lock, and the two atomics need none.
 */
#include "uDef.h"

#include <mutex>

namespace uDef {

// The position of an entry is its meaning, since GetItem picks by index: a replacement list has to
// keep the order of the built-in one.
QStringList sPaperSizeType, sBluetoothSeek, sBlueToolthMode, sBluePSWCheck, sDarkDescription,
    sBlueToolthWorkMode, sIrdaProtecl, sUsbDeviceType, sPaperType, sCutPaperType, sFlowControl, sLcdDarkDes,
    sFeedKeyDes, sPrinterOrder, sTransMode;

QString SIPError, SMaskError, sGatewayError, sOpenPrgFile, sUpdatePrgFile, sUpdateFontFile, sOpenFontFile,
    sDnLogFileMsg, sUploadMsg, sWaitMsg, sFinishPrg, sMsg1, sMsg3, sMsg4, sMsg5, sMsg6, sMsg7, sMsg8, sMsg9,
    sMsg10, sMsg11, sMsg12, sMsg13, sMsg14, sMsg15, sMsg16, sMsg17, sMsg18, sMsg22, sMsg23, sMsg24, sMsg25,
    sMsg26, sMsg27, sMsg28, sMsg29, sMsg30, sConnectErrorstr, sConnectOKstr;

QString sNoListEntry, sFontAddressError, sPortRangeError, sTextTooLong, sTooManyImages, sImageMissing,
    sImageTooLarge, sImageTruncated, sImageNoMemory, sHexDigitError, sBlankChar, sCharCode, sDataTooLong,
    sModelTagError;

// Filled by RestoreBuiltInTexts like the others but not listed in MessageTexts, so a walk over
// that table does not reach it.
QString sUpdatingPrg;

// These two are plain variables that neither lock here covers; use from several threads needs
// synchronisation by the callers.
bool LinkConnected = false;
int LinkTestCounter = 0;
std::atomic<int> LptInterval{100};
std::atomic<int> WaitTimeMs{5000};

namespace {
// Guards only the two model strings below, so setting a model never waits for a reload of the
// texts.
std::mutex gValueLock;
QString gFirmwareModel;
QString gDeviceModel;

// Its constructor fills the texts during static initialisation. The object has to stay below the
// strings and lists: within one source file globals are constructed in order of definition, and
// filling them earlier would write to objects that do not exist yet.
struct TBuiltIn {
    TBuiltIn() { RestoreBuiltInTexts(); }
} gBuiltIn;
}  // namespace

std::mutex& TableLock()
{
    // Local to the function so that it is constructed on first use, which already happens during
    // static initialisation through gBuiltIn. The mutex is not recursive: calling Get, GetItem,
    // FormatMessage or RestoreBuiltInTexts while holding it would lock it twice.
    static std::mutex lock;
    return lock;
}

// The argument has to be the global itself, not a copy of it. It arrives by reference, so the read
// happens under the lock, and the returned copy keeps its value when the global is assigned later.
QString Get(const QString& text)
{
    std::lock_guard<std::mutex> lock(TableLock());
    return text;
}

QString GetItem(const QStringList& list, int index)
{
    std::lock_guard<std::mutex> lock(TableLock());
    // The range check sits under the lock because the list may be replaced by a shorter one. An
    // index of -1, or 4 in a list of four, gives an empty string.
    return index >= 0 && index < list.size() ? list[index] : QString();
}

// Fills the placeholders in one pass from left to right, so a %s inside an argument is not
// expanded again. It takes no lock and works on the strings it is given.
QString Format(const QString& format, const QStringList& args)
{
    QString out;
    out.reserve(format.size());
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'%' && i + 1 < format.size()) {
            const QChar k = format[i + 1];
            if (k == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (k == u's' || k == u'd') {
                // Both letters take the next argument as ready text, so numbers must be converted
                // by the caller. "%s: %d of %d" with {"a", "3", "8"} gives "a: 3 of 8". A missing
                // argument becomes an empty string and surplus ones are ignored.
                out += args.value(next++);
                ++i;
                continue;
            }
        }
        // Also reached by a % at the very end or before another letter, which is kept as it
        // stands: "5%" stays "5%".
        out += c;
    }
    return out;
}

QString FormatMessage(const QString& format, const QStringList& args)
{
    // Get releases the lock before the formatting starts, so only the copying of the format is
    // done under it.
    return Format(Get(format), args);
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
    // The table stores pointers, so it stays valid when a list gets new contents. The table itself
    // never changes after its first use, but reading or writing through its pointers still needs
    // TableLock().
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
    // Each key is spelled like its variable. The numbering has gaps (no sMsg2, none from sMsg19 to
    // sMsg21), so the entries cannot be addressed by counting.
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
        {"sMsg30", &sMsg30},
        {"sConnectErrorstr", &sConnectErrorstr},
        {"sConnectOKstr", &sConnectOKstr},
        {"sNoListEntry", &sNoListEntry},
        {"sFontAddressError", &sFontAddressError},
        {"sPortRangeError", &sPortRangeError},
        {"sTextTooLong", &sTextTooLong},
        {"sTooManyImages", &sTooManyImages},
        {"sImageMissing", &sImageMissing},
        {"sImageTooLarge", &sImageTooLarge},
        {"sImageTruncated", &sImageTruncated},
        {"sImageNoMemory", &sImageNoMemory},
        {"sHexDigitError", &sHexDigitError},
        {"sBlankChar", &sBlankChar},
        {"sCharCode", &sCharCode},
        {"sDataTooLong", &sDataTooLong},
        {"sModelTagError", &sModelTagError},
    };
    return texts;
}

void RestoreBuiltInTexts()
{
    // Held until the last text is set, so a reader gets a whole old or whole new string. Two
    // separate reads can still fall on either side of a reload.
    std::lock_guard<std::mutex> lock(TableLock());
    // The order is not by size: index 3 is the 1-inch entry, after 2, 3 and 4 inches at 0 to 2.
    sPaperSizeType = {QStringLiteral("2寸"), QStringLiteral("3寸"), QStringLiteral("4寸"), QStringLiteral("1寸")};
    sBluetoothSeek = {QStringLiteral("开启蓝牙隐身"), QStringLiteral("取消蓝牙隐身")};
    sBlueToolthMode = {QStringLiteral("未安装蓝牙"), QStringLiteral("单模蓝牙"), QStringLiteral("双模蓝牙")};
    // Indexes 1 and 2 carry the same text, so the index cannot be recovered from the text; a
    // search finds 1.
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
    // The loop appends, so without this a second call would leave 16 entries instead of 8.
    sLcdDarkDes.clear();
    // The %1 here is Qt's own placeholder, filled at once; index 0 holds level 1 and index 7 level
    // 8.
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
    sMsg30 = QStringLiteral("密码未能保存：%s");
    sConnectErrorstr = QStringLiteral("通讯失败，请选择正确的端口和波特率");
    sConnectOKstr = QStringLiteral("连接成功");
    sNoListEntry = QStringLiteral("%s：“%s”不是列表中的选项，未发送任何设置");
    sFontAddressError = QStringLiteral("字库起始地址“%s”不是十六进制数，未开始下载");
    sPortRangeError = QStringLiteral("端口“%s”不在 1 到 65535 之间，未发送");
    // Arguments are matched by order alone: the name, the actual byte count, then the limit. A
    // replacement text has to keep that order.
    sTextTooLong = QStringLiteral("%s有 %d 字节，超过 %d 字节，未发送");
    sTooManyImages = QStringLiteral("列表最多可放 %d 张图片；打印机的 Logo 编号为 1 到 %d。");
    sImageMissing = QStringLiteral("图片文件 %s 已不存在。请将它从列表中删除，或把文件放回原处。");
    sImageTooLarge = QStringLiteral("%s：图片（%d x %d 像素）超出打印机图片文件的大小");
    sImageTruncated = QStringLiteral("%s：文件在图片数据之前就结束了");
    sImageNoMemory = QStringLiteral("%s：图片无法转换（内存不足）");
    sHexDigitError = QStringLiteral("第 %d 行第 %d 列：%s 不是十六进制数字（0-9、A-F）。");
    sBlankChar = QStringLiteral("空格");
    sCharCode = QStringLiteral("字符 U+%s");
    sDataTooLong = QStringLiteral("自定义数据有 %d 字节；一条指令最多携带 %d 字节。");
    sModelTagError = QStringLiteral("读取错误：固件文件在其型号标记处结束");
    sUpdatingPrg = QStringLiteral("程序更新中请等待...");
}

}  // namespace uDef
