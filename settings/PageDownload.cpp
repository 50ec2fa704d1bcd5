// The download page of the settings window: firmware updates (tasks 4 and
// 25), font downloads (task 3) and reading printer memory back into a file
// (task 16). Each handler fills the engine's inputs and starts the task; the
// transfer runs in the engine's worker and reports back through the status
// bar, so the window stays usable while it runs.
#include "UntPara.h"
#include "FileBytes.h"

#include "ui_UntPara.h"

#include "CommThread.h"
#include "EditNumbers.h"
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
#include <memory>

namespace {

// Offset and size of the model tag inside a firmware image.
constexpr qsizetype kModelTagOffset = 0x3000;
constexpr qsizetype kModelTagSize = 8;

// The wait before the printer is reached again during a firmware update,
// in seconds, when the wait-time box holds no number.
constexpr int kDefaultWaitSeconds = 5;

// An address edit's text as a signed 32-bit number (the full 32-bit
// pattern: FFFFFFFF is -1).
bool TryHexToInt(const QString& text, int32_t& value)
{
    const std::optional<uint32_t> v = EditNumbers::HexAddress(text);
    if (v) value = int32_t(*v);
    return v.has_value();
}

// A file name that names an existing file (not a folder).
bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

}  // namespace

// ---------------------------------------------------------------------------
// Controls

void TFrmPara::SetupDownloadPage()
{
    OpenDialog1 = [this](const QString& title, int filterIndex) { return DesktopOpenDialog(this, title, filterIndex); };
    SaveDialog1 = [this] { return DesktopSaveDialog(this); };
    connect(ui->btn_OpenPrg, &QPushButton::clicked, this, [this] { btn_OpenPrgClick(); });
    connect(ui->btn_OpenFont, &QPushButton::clicked, this, [this] { btn_OpenFontClick(); });
    connect(ui->btn_UpdatePrg, &QPushButton::clicked, this, [this] { btn_UpdatePrgClick(); });
    connect(ui->bt_firmware, &QPushButton::clicked, this, [this] { bt_firmwareClick(); });
    connect(ui->btn_UpdateFont, &QPushButton::clicked, this, [this] { btn_UpdateFontClick(); });
    connect(ui->btn_ReadFont, &QPushButton::clicked, this, [this] { btn_ReadFontClick(); });
    InstallKeyFilter(ui->edt_WaitTime, [this](QChar& key) { edt_WaitTimeKeyPress(key); });
}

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
    NumberKeyFilter(key);
}

// ---------------------------------------------------------------------------
// Firmware

QString TFrmPara::FirmwareModelTag(const QByteArray& image)
{
    if (image.size() <= kModelTagOffset) return QString();
    if (image.size() < kModelTagOffset + kModelTagSize)
        throw Exception(uDef::Get(uDef::sModelTagError));
    QByteArray tag = image.mid(kModelTagOffset, kModelTagSize);
    const qsizetype zero = tag.indexOf('\0');
    if (zero >= 0) tag.truncate(zero);
    // Only ASCII letters change case; other bytes stay as they are.
    for (char& c : tag)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return QString::fromLatin1(tag);
}

std::optional<TFrmPara::TTaskInput> TFrmPara::PrepareFirmware(bool readModelTag)
{
    // The reconnect wait, in milliseconds. A negative wait makes no sense
    // and would never end: it counts as none; a printer that has not
    // restarted after 5 minutes will not, so longer waits are cut there.
    const int64_t seconds = EditNumbers::ToIntDef(ui->edt_WaitTime->text(), kDefaultWaitSeconds);
    uDef::WaitTimeMs.store(int(std::clamp<int64_t>(seconds, 0, 300) * 1000));

    const QString path = ui->edt_Prgfile->text();
    if (!FileExists(path)) {
        if (ShowMessageBox) ShowMessageBox(uDef::Get(uDef::sMsg24));
        return std::nullopt;
    }
    // The image and its tag are both read before any input of the engine
    // changes: a file that cannot be read leaves everything as it was.
    auto image = std::make_shared<QByteArray>(ReadWholeFile(path));
    const QString model = readModelTag ? FirmwareModelTag(*image) : QString();
    const QString label = uDef::Get(uDef::sUpdatePrgFile) + QStringLiteral(":") + QFileInfo(path).fileName() +
                          QStringLiteral(" Size:%1").arg(image->size());
    TTaskInput input;
    input.Write = [this, image, model, label](TCommThread& engine) {
        engine.FDataStream = std::move(*image);
        uDef::SetFirmwareModel(model);
        SetPanel1Text(label);
    };
    return input;
}

void TFrmPara::btn_UpdatePrgClick()
{
    // The link settings captured at the last link test stay in force.
    RunPageTask(ctUpdateFirmware, TCapture::LastCapture, [this]() -> std::optional<TTaskInput> {
        // A parallel port held by a printer queue would mix its jobs into
        // the image: the update stops before anything changes.
        if (CheckPortConflict && CheckPortConflict()) return std::nullopt;
        if (!EngineIdle()) return std::nullopt;
        return PrepareFirmware(true);
    });
}

void TFrmPara::bt_firmwareClick()
{
    // Raw transfer: no port check, no capture, no model tag.
    RunPageTask(ctUpdateFirmwareRaw, TCapture::LastCapture, [this] { return PrepareFirmware(false); });
}

// ---------------------------------------------------------------------------
// Font download

void TFrmPara::btn_UpdateFontClick()
{
    RunPageTask(ctDownloadFont, TCapture::Capture, [this]() -> std::optional<TTaskInput> {
        const QString path = ui->edt_FontFile->text();
        if (!FileExists(path)) return std::nullopt;
        // An empty address is 0; one that is not hexadecimal ("1D0000h",
        // "1D 0000") would write the font at some other address: nothing
        // starts.
        const QString addressText = ui->edt_FontAddress->text();
        int32_t address = 0;
        if (!addressText.trimmed().isEmpty() && !TryHexToInt(addressText, address)) {
            if (ShowMessageBox) ShowMessageBox(uDef::FormatMessage(uDef::sFontAddressError, {addressText}));
            return std::nullopt;
        }
        TTaskInput input;
        input.Write = [path, address](TCommThread& engine) {
            engine.FFileList.clear();
            engine.FKindList.clear();
            engine.FCommandList.clear();
            engine.FAddressList.clear();
            engine.FFileList << path;
            engine.FKindList << QStringLiteral("FONT");
            engine.FCommandList << QStringLiteral("$35");  // pcWriteMemory
            engine.FAddressList << QStringLiteral("$%1").arg(uint32_t(address), 0, 16);
            // The engine shows its own download label in panel 1.
        };
        return input;
    });
}

// ---------------------------------------------------------------------------
// Memory read-back

void TFrmPara::btn_ReadFontClick()
{
    RunPageTask(ctReadMemoryToFile, TCapture::Capture, [this]() -> std::optional<TTaskInput> {
        const QString file = SaveDialog1 ? SaveDialog1() : QString();
        if (file.isEmpty()) return std::nullopt;

        const QString startText = ui->edt_StartAddress->text();
        int32_t start = 0;
        if (!TryHexToInt(startText, start)) throw EConvertError(InvalidIntegerText(startText));
        const int32_t length = EditNumbers::ToInt(ui->edt_ReadLength->text());

        // The dialog ran an event loop of its own; the engine may have been
        // given a task meanwhile.
        if (!EngineIdle()) return std::nullopt;
        TTaskInput input = TTaskInput::WithParams(start, length);
        const QString name = QFileInfo(file).absoluteFilePath();
        input.Write = [this, name](TCommThread& engine) {
            engine.FFileName = name;
            SetPanel1Text(uDef::Get(uDef::sUpdateFontFile) + QStringLiteral(":") + name);
        };
        return input;
    });
}
