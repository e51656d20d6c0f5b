#include "port_combo_box.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

namespace {

// The width the popup list of `combo` needs for its longest item, at most the screen's.
int popupWidthFor(const QComboBox *combo)
{
    const QFontMetrics metrics = combo->view()->fontMetrics();
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    // The item's margins and a scroll bar.
    widest += metrics.averageCharWidth() * 4 +
              combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo);
    if (const QScreen *screen = combo->screen())
        widest = std::min(widest, screen->availableGeometry().width());
    return std::max(widest, combo->width());
}

} // namespace

PortComboBox::PortComboBox()
{
    connect(this, &QComboBox::editTextChanged, this, &PortComboBox::showWholeText);
    // A name picked from the list shows its start, which tells the names apart.
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (lineEdit())
            lineEdit()->setCursorPosition(0);
    });
}

void PortComboBox::replaceItems(const QStringList &items)
{
    const QString shown = currentText();
    QSignalBlocker blocker(this);
    clear();
    addItems(items);
    setCurrentIndex(findText(shown));
    setEditText(shown);
    // As placed: a text longer than the field shows its start.
    if (lineEdit())
        lineEdit()->setCursorPosition(0);
}

void PortComboBox::showPopup()
{
    view()->setTextElideMode(Qt::ElideRight);
    view()->setMinimumWidth(popupWidthFor(this));
    QComboBox::showPopup();
}

void PortComboBox::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    showWholeText(currentText());
}

void PortComboBox::showWholeText(const QString &text)
{
    QLineEdit *edit = lineEdit();
    if (!edit)
        return;
    const bool fits = edit->fontMetrics().horizontalAdvance(text) <
                      edit->contentsRect().width() - edit->fontMetrics().averageCharWidth();
    edit->setToolTip(fits ? QString() : text);
}
