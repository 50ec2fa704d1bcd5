// The download page of the settings window: firmware updates (tasks 4 and
// 25), font downloads (task 3) and reading printer memory back into a file
// (task 16). Each handler fills the engine's inputs and starts the task; the
// transfer runs in the engine's worker and reports back through the status
// bar, so the window stays usable while it runs.
#include "UntPara.h"
#include "FileBytes.h"

#include "ui_UntPara.h"

#include "CommThread.h"
#include "Exceptions.h"
#include "IntConv.h"
#include "uDef.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace {

// Offset and size of the model tag inside a firmware image.
constexpr qsizetype kModelTagOffset = 0x3000;
constexpr qsizetype kModelTagSize = 8;

// The wait before the printer is reached again during a firmware update,
// in seconds, when the wait-time box holds no number.
constexpr int kDefaultWaitSeconds = 5;

// Calls a filter for the character of each key pressed in a widget and
// discards the keys the filter rejects.
class TKeyPressFilter : public QObject {
public:
    TKeyPressFilter(QObject* parent, std::function<void(QChar&)> filter)
        : QObject(parent), FFilter(std::move(filter))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && FFilter) {
            const auto* k = static_cast<QKeyEvent*>(e);
            QChar key;
            if (k->key() == Qt::Key_Backspace) key = QChar(8);
            else if (!k->text().isEmpty()) key = k->text().at(0);
            // Keys without a character (arrows, function keys) pass.
            if (!key.isNull()) {
                FFilter(key);
                if (key.isNull()) return true;
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void(QChar&)> FFilter;
};

// A text of hexadecimal digits as a signed 32-bit number (the full 32-bit
// pattern: FFFFFFFF is -1).
bool TryHexToInt(const QString& text, int32_t& value)
{
    return TryStrToInt(QStringLiteral("$") + text, value);
}

// A file name that names an existing file (not a folder).
bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

}  // namespace

// ---------------------------------------------------------------------------
// Dialogs

QStringList TFrmPara::OpenDialog1Filters()
{
    // The desktop's dialogs match patterns with case; the upper-case forms
    // let FW.BIN and LOGO.BMP through as well.
    return {QStringLiteral("Binary File(*.HEX,*.BIN) (*.hex *.bin *.HEX *.BIN)"),
            QStringLiteral("BMP FILE(*.BMP) (*bmp *BMP)")};
}

QString TFrmPara::SaveDialog1Filter()
{
    return QStringLiteral("HEX File(*.HEX) (*.hex *.HEX)");
}

QString TFrmPara::DesktopOpenDialog(QWidget* parent, const QString& title, int filterIndex)
{
    const QStringList filters = OpenDialog1Filters();
    QString selected = filters.value(filterIndex - 1, filters.first());
    return QFileDialog::getOpenFileName(parent, title, QString(), filters.join(QStringLiteral(";;")), &selected,
                                        QFileDialog::HideNameFilterDetails);
}

QString TFrmPara::DesktopSaveDialog(QWidget* parent)
{
    // No default suffix: the file is written under the name exactly as chosen.
    QString selected = SaveDialog1Filter();
    return QFileDialog::getSaveFileName(parent, QString(), QString(), selected, &selected,
                                        QFileDialog::HideNameFilterDetails);
}

QString TFrmPara::ExecuteOpenDialog1(int filterIndex)
{
    return OpenDialog1 ? OpenDialog1(FOpenDialog1Title, filterIndex) : QString();
}

void TFrmPara::InstallKeyFilter(QWidget* edit, std::function<void(QChar&)> filter)
{
    if (edit) edit->installEventFilter(new TKeyPressFilter(edit, std::move(filter)));
}

// ---------------------------------------------------------------------------
// Browse buttons

void TFrmPara::btn_OpenPrgClick()
{
    Guarded([this] {
        FOpenDialog1Title = uDef::Get(uDef::sOpenPrgFile);
        const QString file = ExecuteOpenDialog1(1);
        if (!file.isEmpty()) ui->edt_Prgfile->setText(file);
    });
}

void TFrmPara::btn_OpenFontClick()
{
    Guarded([this] {
        FOpenDialog1Title = uDef::Get(uDef::sOpenFontFile);
        const QString file = ExecuteOpenDialog1(1);
        if (!file.isEmpty()) ui->edt_FontFile->setText(file);
    });
}

void TFrmPara::edt_WaitTimeKeyPress(QChar& key)
{
    if (!(key == QChar(8) || (key >= u'0' && key <= u'9'))) key = QChar(0);
}

// ---------------------------------------------------------------------------
// Firmware

QString TFrmPara::FirmwareModelTag(const QByteArray& image)
{
    if (image.size() <= kModelTagOffset) return QString();
    if (image.size() < kModelTagOffset + kModelTagSize)
        throw Exception(QStringLiteral("Stream read error: the firmware file ends inside its model tag"));
    QByteArray tag = image.mid(kModelTagOffset, kModelTagSize);
    const qsizetype zero = tag.indexOf('\0');
    if (zero >= 0) tag.truncate(zero);
    // Only ASCII letters change case; other bytes stay as they are.
    for (char& c : tag)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return QString::fromLatin1(tag);
}

bool TFrmPara::PrepareFirmware(bool readModelTag)
{
    // The reconnect wait, in milliseconds. A negative wait makes no sense
    // and would never end: it counts as none; a printer that has not
    // restarted after 5 minutes will not, so longer waits are cut there.
    const int64_t seconds = StrToIntDef(ui->edt_WaitTime->text(), kDefaultWaitSeconds);
    uDef::WaitTimeMs.store(int(std::clamp<int64_t>(seconds, 0, 300) * 1000));

    const QString path = ui->edt_Prgfile->text();
    if (!FileExists(path)) {
        if (ShowMessageBox) ShowMessageBox(uDef::Get(uDef::sMsg24));
        return false;
    }
    // The image and its tag are both read before any input of the engine
    // changes: a file that cannot be read leaves everything as it was.
    QByteArray image = ReadWholeFile(path);
    const QString model = readModelTag ? FirmwareModelTag(image) : QString();
    const qint64 size = image.size();
    Engine()->FDataStream = std::move(image);
    uDef::SetFirmwareModel(model);
    SetPanel1Text(uDef::Get(uDef::sUpdatePrgFile) + QStringLiteral(":") + QFileInfo(path).fileName() +
                  QStringLiteral(" Size:%1").arg(size));
    return true;
}

void TFrmPara::btn_UpdatePrgClick()
{
    Guarded([this] {
        if (!EngineIdle()) return;
        // A parallel port held by a printer queue would mix its jobs into
        // the image: the update stops before anything changes.
        if (CheckPortConflict && CheckPortConflict()) return;
        if (!EngineIdle()) return;
        if (!PrepareFirmware(true)) return;
        // The link settings captured at the last link test stay in force.
        StartTask(ctUpdateFirmware, 0, 0);
    });
}

void TFrmPara::bt_firmwareClick()
{
    Guarded([this] {
        if (!EngineIdle()) return;
        // Raw transfer: no port check, no capture, no model tag.
        if (!PrepareFirmware(false)) return;
        StartTask(ctUpdateFirmwareRaw, 0, 0);
    });
}

// ---------------------------------------------------------------------------
// Font download

void TFrmPara::btn_UpdateFontClick()
{
    Guarded([this] {
        if (!EngineIdle()) return;
        const QString path = ui->edt_FontFile->text();
        if (!FileExists(path)) return;
        int32_t address = 0;
        if (!TryHexToInt(ui->edt_FontAddress->text(), address)) address = 0;
        CaptureLink();

        TCommThread* engine = Engine();
        engine->FFileList.clear();
        engine->FKindList.clear();
        engine->FCommandList.clear();
        engine->FAddressList.clear();
        engine->FFileList << path;
        engine->FKindList << QStringLiteral("FONT");
        engine->FCommandList << QStringLiteral("$35");  // pcWriteMemory
        engine->FAddressList << QStringLiteral("$%1").arg(uint32_t(address), 0, 16);
        // The engine shows its own download label in panel 1.
        StartTask(ctDownloadFont, 0, 0);
    });
}

// ---------------------------------------------------------------------------
// Memory read-back

void TFrmPara::btn_ReadFontClick()
{
    Guarded([this] {
        if (!EngineIdle()) return;
        const QString file = SaveDialog1 ? SaveDialog1() : QString();
        if (file.isEmpty()) return;

        const QString startText = ui->edt_StartAddress->text();
        int32_t start = 0;
        if (!TryHexToInt(startText, start)) throw EConvertError(InvalidIntegerText(startText));
        const int32_t length = StrToInt(ui->edt_ReadLength->text());

        // The dialog ran an event loop of its own; the engine may have been
        // given a task meanwhile.
        if (!EngineIdle()) return;
        CaptureLink();
        Engine()->FFileName = QFileInfo(file).absoluteFilePath();
        SetPanel1Text(uDef::Get(uDef::sUpdateFontFile) + QStringLiteral(":") + Engine()->FFileName);
        StartTask(ctReadMemoryToFile, start, length);
    });
}
