// Texts from the user, the system and the printer are shown as typed in the
// status panels, never rendered as markup (the message boxes: tests/boxes).
#include "MainTestSupport.h"
#include "UntPara.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

const QString kMarkup = QStringLiteral("<b>10.0.0.1</b><img src=\"x.png\">");

TEST_F(MainWindowTest, StatusPanelsShowAnAddressAsTyped)
{
    TFrmMain& f = Create();
    TFrmPara para;
    for (const char* panel : {"StatusBar1_Panel0", "StatusBar1_Panel1"}) {
        EXPECT_EQ(W<QLabel>(panel)->textFormat(), Qt::PlainText) << panel;
        auto* p = para.findChild<QLabel*>(QString::fromLatin1(panel));
        ASSERT_NE(p, nullptr) << panel;
        EXPECT_EQ(p->textFormat(), Qt::PlainText) << panel;
    }
    // The link test names the typed address in the status panel.
    W<QRadioButton>("RadioButton2")->setChecked(true);
    W<QLineEdit>("edt_Ipaddress")->setText(kMarkup);
    W<QLineEdit>("edt_Port")->setText(QStringLiteral("9"));
    f.btn_TestClick();
    auto* panel0 = W<QLabel>("StatusBar1_Panel0");
    ASSERT_TRUE(WaitFor([&] { return panel0->text().contains(kMarkup); })) << panel0->text().toStdString();
    EXPECT_EQ(panel0->textFormat(), Qt::PlainText);
    WaitFor([&] { return !Boxes.Boxes.empty(); });
}

}  // namespace
