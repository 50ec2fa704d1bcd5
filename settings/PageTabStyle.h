#pragma once
// The settings window's tab bar: nine captions side by side in a window
// 604 pixels wide. The desktop style's space around each caption is halved,
// so that all nine stay readable at once in both languages, without scroll
// arrows; everything else is drawn by the desktop style as usual.
#include <QProxyStyle>

class TPageTabStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? value / 2 : value;
    }
};
