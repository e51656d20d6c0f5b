#pragma once

#include <QComboBox>

// A list of ports and channels: names such as "KISS-TCP 127.0.0.1:8001" or
// /dev/serial/by-id/... are longer than the field, so the popup list takes the width of the
// longest, and the field's tooltip shows its whole text while it does not fit.
class PortComboBox : public QComboBox {
public:
    PortComboBox();

    // Replaces the list and keeps the text the field shows, without change handling.
    void replaceItems(const QStringList &items);

    void showPopup() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showWholeText(const QString &text);
};
