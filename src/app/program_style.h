#pragma once

#include <QProxyStyle>

// The platform's style, but the menu bar's extension button (shown only when the menus do
// not fit) has a drawn arrow: the style's own is read from an image file, and reading it
// loads every image format plugin before the window is on the screen.
class ProgramStyle : public QProxyStyle {
public:
    ProgramStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
