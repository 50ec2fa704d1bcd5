// The black-mark page of the settings window: black-mark mode on and off
// (tasks 31 and 32), the search distance, the mark width and the feed from
// the mark to the cut (tasks 33 to 35, each on a fresh capture of the link
// settings), feeding to the next mark with or without a cut (tasks 36 and
// 44) and the fixed test ticket (task 45).
#include "UntPara.h"

#include "ui_UntPara.h"

#include "BlackMarkBlocks.h"
#include "CommThread.h"

#include <QLineEdit>
#include <QPushButton>

void TFrmPara::SetupBlackMarkPage()
{
    connect(ui->btn__Set_black_mode, &QPushButton::clicked, this, [this] { btn__Set_black_modeClick(); });
    connect(ui->btn__Cance_black_mark, &QPushButton::clicked, this, [this] { btn__Cance_black_markClick(); });
    connect(ui->btn_But_Black_look_dis_set, &QPushButton::clicked, this, [this] { btn_But_Black_look_dis_setClick(); });
    connect(ui->btn__Black_width_set, &QPushButton::clicked, this, [this] { btn__Black_width_setClick(); });
    connect(ui->btn_1, &QPushButton::clicked, this, [this] { btn_1Click(); });
    connect(ui->btn_3, &QPushButton::clicked, this, [this] { btn_3Click(); });
    connect(ui->btn_4, &QPushButton::clicked, this, [this] { btn_4Click(); });
    connect(ui->btn_5, &QPushButton::clicked, this, [this] { btn_5Click(); });
    // btn_2 stays disabled and does nothing; edt_2 is only remembered.
    InstallKeyFilter(ui->edt__Black_look_distance, [this](QChar& key) { edt__Black_look_distanceKeyPress(key); });
    InstallKeyFilter(ui->edt__Black_width, [this](QChar& key) { edt__Black_widthKeyPress(key); });
    InstallKeyFilter(ui->edt_cutter_optocoupler, [this](QChar& key) { edt__Black_widthKeyPress(key); });
    InstallKeyFilter(ui->edt_2, [this](QChar& key) { edt__Black_widthKeyPress(key); });
}

void TFrmPara::btn__Set_black_modeClick()
{
    RunPageTask(ctSetBlackMarkMode, TCapture::LastCapture);
}

void TFrmPara::btn__Cance_black_markClick()
{
    RunPageTask(ctCancelBlackMark, TCapture::LastCapture);
}

void TFrmPara::btn_But_Black_look_dis_setClick()
{
    RunPageTask(ctSetBlackMarkSearchDistance, TCapture::Capture, [this] {
        return std::optional(
            TTaskInput::WithBlock(BlackMarkBlocks::SearchDistanceBlock(ui->edt__Black_look_distance->text())));
    });
}

void TFrmPara::btn__Black_width_setClick()
{
    RunPageTask(ctSetBlackMarkWidth, TCapture::Capture, [this] {
        return std::optional(TTaskInput::WithBlock(BlackMarkBlocks::MarkWidthBlock(ui->edt__Black_width->text())));
    });
}

void TFrmPara::btn_1Click()
{
    RunPageTask(ctSetPrintStartPosition, TCapture::Capture, [this] {
        return std::optional(
            TTaskInput::WithBlock(BlackMarkBlocks::FeedToCutBlock(ui->edt_cutter_optocoupler->text())));
    });
}

void TFrmPara::btn_3Click()
{
    RunPageTask(ctFindBlackMark, TCapture::LastCapture);
}

void TFrmPara::btn_4Click()
{
    RunPageTask(ctFindBlackMarkAndCut, TCapture::LastCapture);
}

void TFrmPara::btn_5Click()
{
    RunPageTask(ctPrintTestPage, TCapture::LastCapture,
                [] { return std::optional(TTaskInput::WithBlock(BlackMarkBlocks::TestTicket())); });
}

void TFrmPara::edt__Black_look_distanceKeyPress(QChar& key)
{
    NumberKeyFilter(key);
}

void TFrmPara::edt__Black_widthKeyPress(QChar& key)
{
    NumberKeyFilter(key);
}
