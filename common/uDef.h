#pragma once
// Shared texts and flags of the user interface. The text table holds the
// built-in Chinese texts; the language loader replaces them from a language
// file. Readers take a text at the moment of use. All of it is written in
// the main thread only; the engine reads texts under its own text lock
// hand-off, so plain values are enough here.
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <vector>

namespace uDef {

// A text list with its language-file section name.
struct TTextList {
    const char* Key;
    QStringList Items;
};

// A keyed message of the section "String".
struct TMessageText {
    const char* Key;
    QString* Text;
};

// --- text lists -----------------------------------------------------------
extern QStringList sPaperSizeType;
extern QStringList sBluetoothSeek;
extern QStringList sBlueToolthMode;
extern QStringList sBluePSWCheck;
extern QStringList sDarkDescription;
extern QStringList sBlueToolthWorkMode;
extern QStringList sIrdaProtecl;
extern QStringList sUsbDeviceType;
extern QStringList sPaperType;
extern QStringList sCutPaperType;
extern QStringList sFlowControl;
extern QStringList sLcdDarkDes;
extern QStringList sFeedKeyDes;
extern QStringList sPrinterOrder;
extern QStringList sTransMode;

// --- keyed messages ---------------------------------------------------------
extern QString SIPError, SMaskError, sGatewayError, sOpenPrgFile, sUpdatePrgFile, sUpdateFontFile,
    sOpenFontFile, sDnLogFileMsg, sUploadMsg, sWaitMsg, sFinishPrg, sMsg1, sMsg3, sMsg4, sMsg5, sMsg6,
    sMsg7, sMsg8, sMsg9, sMsg10, sMsg11, sMsg12, sMsg13, sMsg14, sMsg15, sMsg16, sMsg17, sMsg18, sMsg22,
    sMsg23, sMsg24, sMsg25, sMsg26, sMsg27, sMsg28, sMsg29, sMsg30, sConnectErrorstr, sConnectOKstr;

// Keyed messages of the settings window's input checks and image files,
// formats whose %s and %d are filled in order by Format().
extern QString sNoListEntry, sFontAddressError, sPortRangeError, sTextTooLong, sTooManyImages, sImageMissing,
    sImageTooLarge, sImageTruncated, sImageNoMemory, sHexDigitError, sBlankChar, sCharCode, sDataTooLong,
    sModelTagError;

// Without a language key: keeps its built-in value in every language.
extern QString sUpdatingPrg;

// The lists in table order with their section names, and the keyed messages.
struct TListEntry {
    const char* Key;
    QStringList* List;
};
const std::vector<TListEntry>& TextLists();
const std::vector<TMessageText>& MessageTexts();
// Puts every text back to its built-in value (tests).
void RestoreBuiltInTexts();

// The table is written in the main thread (language loader) and read by the
// worker too: writers hold TableLock(), readers outside the main thread take
// a copy with Get().
std::mutex& TableLock();
QString Get(const QString& text);
QString GetItem(const QStringList& list, int index);
// A message format with its arguments: each "%s" or "%d" takes the next
// argument in order (an empty text when none is left), "%%" is one "%";
// arguments are put in as they are, never read as formats themselves.
QString Format(const QString& format, const QStringList& args);
// The same for a text of the table, read under its lock (any thread).
QString FormatMessage(const QString& format, const QStringList& args);

// --- shared flags and values -------------------------------------------------
extern bool LinkConnected;        // the last link test passed, link choice unchanged since
extern int LinkTestCounter;       // -1 test-button test outstanding; 1..21 settings-button wait
extern std::atomic<int> LptInterval;   // ms pause after each packet on the parallel link
extern std::atomic<int> WaitTimeMs;    // wait before reconnecting during a firmware update
QString FirmwareModel();               // the firmware file's model tag
void SetFirmwareModel(const QString& model);
QString DeviceModel();                 // the printer's model name, upper case, at most 8 characters
void SetDeviceModel(const QString& model);

}  // namespace uDef
