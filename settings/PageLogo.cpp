// The NV-LOGO group of the download page: a list of BMP files that becomes
// the logo file 1.bin (downloaded by task 7) or the NV image file 2.bin
// (sent raw by task 46), and printing the selected logos by number (task
// 17).
//
// A build reads and converts every listed BMP, which can take a while for
// large images, so it runs on a worker thread of its own. The window stays
// usable meanwhile; only the group's five buttons are refused until the
// build has ended, since a change of the list or a second build would spoil
// the file being built. Closing the window stops a running build: nothing
// is written and no task starts.
#include "UntPara.h"

#include "ui_UntPara.h"

#include "CommThread.h"
#include "LogoFiles.h"
#include "ProgramFolder.h"
#include "uDef.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// One build on its worker thread. The completion comes back to the main
// thread as a queued call on this object; deleting the object stops the
// build and waits for the worker, and drops a completion not yet delivered.
class TLogoBuildJob : public QObject {
public:
    using TDone = std::function<void(const LogoFiles::TBuildResult&)>;

    TLogoBuildJob(QObject* parent, LogoFiles::TImageFileKind kind, QStringList paths, QString target, TDone done)
        : QObject(parent), FDone(std::move(done))
    {
        auto cancel = FCancel;
        FWorker = std::thread([this, cancel, kind, paths = std::move(paths), target = std::move(target)] {
            LogoFiles::TBuildResult result =
                LogoFiles::BuildImageFile(kind, paths, target, [cancel] { return cancel->load(); });
            // This object lives until the worker has been joined, so it can
            // take the queued call; deleting it first drops the call.
            QMetaObject::invokeMethod(
                this, [this, result] { Finish(result); }, Qt::QueuedConnection);
        });
    }

    ~TLogoBuildJob() override
    {
        FCancel->store(true);
        if (FWorker.joinable()) FWorker.join();
    }

private:
    void Finish(const LogoFiles::TBuildResult& result)
    {
        if (FWorker.joinable()) FWorker.join();
        TDone done = std::move(FDone);
        const bool cancelled = FCancel->load();
        deleteLater();
        if (!cancelled && done) done(result);
    }

    std::shared_ptr<std::atomic<bool>> FCancel = std::make_shared<std::atomic<bool>>(false);
    std::thread FWorker;
    TDone FDone;
};

}  // namespace

void TFrmPara::SetupLogoGroup()
{
    connect(ui->btn_OpenLogo, &QPushButton::clicked, this, [this] { btn_OpenLogoClick(); });
    connect(ui->btn_DeleteLogo, &QPushButton::clicked, this, [this] { btn_DeleteLogoClick(); });
    connect(ui->btn_DownLogo, &QPushButton::clicked, this, [this] { btn_DownLogoClick(); });
    connect(ui->btn_EpsonDn, &QPushButton::clicked, this, [this] { btn_EpsonDnClick(); });
    connect(ui->btn_PrintLogo, &QPushButton::clicked, this, [this] { btn_PrintLogoClick(); });
}

bool TFrmPara::LogoBuildRunning() const
{
    return !FLogoBuild.isNull();
}

QString TFrmPara::ImageFile(const QString& name) const
{
    const QString folder = ImageFolder.isEmpty() ? ProgramFolders().StateDir : ImageFolder;
    return QFileInfo(QDir(folder).filePath(name)).absoluteFilePath();
}

void TFrmPara::CancelLogoBuild()
{
    // Deleting the job stops the build at its next check (between images
    // and every few scan lines) and waits for it, so no earlier build can
    // still be writing when the next one starts.
    delete FLogoBuild.data();
    FLogoBuild = nullptr;
}

// ---------------------------------------------------------------------------
// The list

void TFrmPara::btn_OpenLogoClick()
{
    if (LogoBuildRunning()) return;
    Guarded([this] {
        QListWidget* list = ui->ListBox1;
        // The print command and the count of 2.bin number the images with
        // one byte: a 256th entry would print some other logo.
        if (!LogoFiles::CanAddImage(list->count())) {
            if (ShowMessageBox) ShowMessageBox(LogoFiles::TooManyImagesText());
            return;
        }
        const QString file = ExecuteOpenDialog1(2);
        // The dialog ran an event loop of its own: a build may have started.
        if (LogoBuildRunning()) return;
        if (!file.isEmpty()) list->addItem(QFileInfo(file).absoluteFilePath());
        // The first entry becomes the current one; the selection stays.
        if (list->count() > 0) list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    });
}

void TFrmPara::btn_DeleteLogoClick()
{
    if (LogoBuildRunning()) return;
    QListWidget* list = ui->ListBox1;
    QList<int> selected;
    for (const QListWidgetItem* item : list->selectedItems()) selected << list->row(item);
    for (int row : LogoFiles::RowsToDelete(list->count(), selected)) delete list->takeItem(row);
}

// ---------------------------------------------------------------------------
// Builds and downloads

void TFrmPara::btn_DownLogoClick()
{
    if (LogoBuildRunning()) return;
    StartLogoBuild(TLogoTarget::Logo);
}

void TFrmPara::btn_EpsonDnClick()
{
    if (LogoBuildRunning()) return;
    StartLogoBuild(TLogoTarget::Nv);
}

void TFrmPara::StartLogoBuild(TLogoTarget target)
{
    Guarded([this, target] {
        // The file is the running task's input: while a task runs it is
        // neither rebuilt nor sent.
        if (!EngineIdle()) return;
        FMaxImageKB = LogoFiles::MaxImageKB;
        if (target == TLogoTarget::Logo) {
            FLogoIndexAddr = int32_t(LogoFiles::LogoIndexAddr);
            FLogoDataBase = int32_t(LogoFiles::LogoDataBase);
            FLogoDataAddr = FLogoDataBase;
            FLogoIndex.fill(0);
            FLogoIndexPos = 0;
        } else {
            FLogoIndexPos = 3;
        }
        QStringList paths;
        for (int i = 0; i < ui->ListBox1->count(); ++i) paths << ui->ListBox1->item(i)->text();
        if (paths.isEmpty()) return;

        const QString file = ImageFile(target == TLogoTarget::Logo ? QStringLiteral("1.bin") : QStringLiteral("2.bin"));
        const auto kind = target == TLogoTarget::Logo ? LogoFiles::TImageFileKind::Logo : LogoFiles::TImageFileKind::Nv;
        FLogoBuild = new TLogoBuildJob(this, kind, paths, file, [this, target, file](const LogoFiles::TBuildResult& r) {
            FLogoBuild = nullptr;
            LogoBuildDone(target, file, r);
        });
    });
}

void TFrmPara::LogoBuildDone(TLogoTarget target, const QString& file, const LogoFiles::TBuildResult& result)
{
    using LogoFiles::TBuildStatus;
    switch (result.Status) {
    case TBuildStatus::Empty:
    case TBuildStatus::Cancelled: return;
    case TBuildStatus::Failed:
        // The reader's error, a missing file or a file that could not be
        // saved: nothing was written and nothing starts.
        if (ShowErrorBox) ShowErrorBox(result.Error);
        return;
    case TBuildStatus::TooLarge:
        // The file stays written, but the printer's memory does not hold it.
        if (ShowMessageBox) ShowMessageBox(LogoFiles::SizeLimitText(uDef::Get(uDef::sDnLogFileMsg)));
        return;
    case TBuildStatus::Built: break;
    }
    FLogoIndexPos = target == TLogoTarget::Logo ? LogoFiles::LogoSlotSize * result.Images : int32_t(result.Size);

    // The link settings captured last stay in force for both downloads.
    if (target == TLogoTarget::Logo) {
        RunPageTask(ctDownloadLogo, TCapture::LastCapture, [file] {
            TTaskInput input;
            input.Write = [file](TCommThread& engine) {
                engine.FFileList.clear();
                engine.FKindList.clear();
                engine.FCommandList.clear();
                engine.FAddressList.clear();
                engine.FFileList << file;
                engine.FKindList << QStringLiteral("LOGO");
                engine.FCommandList << QStringLiteral("$35");  // pcWriteMemory
                engine.FAddressList << LogoFiles::LogoAddressText();
            };
            return std::optional(input);
        });
    } else {
        RunPageTask(ctDownloadNvBitImage, TCapture::LastCapture, [file] {
            TTaskInput input;
            input.Write = [file](TCommThread& engine) {
                engine.FFileList.clear();
                engine.FFileList << file;
            };
            return std::optional(input);
        });
    }
}

// ---------------------------------------------------------------------------
// Printing

void TFrmPara::btn_PrintLogoClick()
{
    if (LogoBuildRunning()) return;
    RunPageTask(ctPrintNvLogos, TCapture::Capture, [this]() -> std::optional<TTaskInput> {
        QList<int> selected;
        for (const QListWidgetItem* item : ui->ListBox1->selectedItems()) selected << ui->ListBox1->row(item);
        const QString numbers = LogoFiles::LogoNumbersText(selected);
        if (numbers.isEmpty()) return std::nullopt;
        TTaskInput input;
        input.Write = [numbers](TCommThread& engine) { engine.FLogoNumbers = numbers; };
        return input;
    });
}
