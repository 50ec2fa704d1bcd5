// The infrared page of the settings window: infrared on or off with its
// rate and protocol, one 3-byte block (task 14) on the link settings
// captured last.
#include "UntPara.h"

#include "ui_UntPara.h"

#include "CommThread.h"
#include "InfraredBlocks.h"

#include <QRadioButton>

void TFrmPara::SetupInfraredPage()
{
    connect(ui->btn_SetInfraredPara, &QPushButton::clicked, this, [this] { btn_SetInfraredParaClick(); });
    connect(ui->rb_notInfrared, &QRadioButton::clicked, this, [this] { rb_InfraredClick(); });
    connect(ui->rb_Infrared, &QRadioButton::clicked, this, [this] { rb_InfraredClick(); });
}

void TFrmPara::btn_SetInfraredParaClick()
{
    RunPageTask(ctSetInfraredParams, TCapture::LastCapture, [this]() -> std::optional<TTaskInput> {
        // The lists keep their choices while disabled: switching infrared
        // off still sends the chosen rate and protocol.
        auto block = InfraredBlocks::InfraredBlock(ItemIndex(ui->cbb_InfraredBaurate), ui->rb_Infrared->isChecked(),
                                                   ItemIndex(ui->cbb_irdaProtecl));
        if (!block) return std::nullopt;
        return TTaskInput::WithBlock(std::move(*block));
    });
}

void TFrmPara::rb_InfraredClick()
{
    const bool on = ui->rb_Infrared->isChecked();
    ui->cbb_InfraredBaurate->setEnabled(on);
    ui->cbb_irdaProtecl->setEnabled(on);
}
