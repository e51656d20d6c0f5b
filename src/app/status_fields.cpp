/*
 * Makes the status labels at sizes taken from the widest text each can get, then only swaps what
 * they show. The setters for the program's state each store their piece and call showMessage(),
 * which picks one text for the bar by a fixed precedence. The outcome, the heard verdict and the
 * next send go straight to their own labels and are not stored here.
 */
#include "status_fields.h"

#include "beacon/feedback.h"
#include "beacon/heard_texts.h"
#include "texts.h"

#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QStatusBar>
#include <algorithm>

// An empty list gives 0. The judged widths stand in the same order as `texts`, which the second
// pass relies on.
int widestTextWidth(const QFontMetrics &metrics, const QStringList &texts)
{
    QHash<char16_t, int> advances;
    QList<int> judged;
    judged.reserve(texts.size());
    int widestJudged = 0;
    for (const QString &text : texts) {
        int width = 0;
        for (const QChar c : text) {
            auto found = advances.constFind(c.unicode());
            if (found == advances.cend())
                found = advances.insert(c.unicode(), metrics.horizontalAdvance(c));
            width += *found;
        }
        judged.append(width);
        widestJudged = std::max(widestJudged, width);
    }
    // With an average character of 7 pixels the margin is 28: if the widest text is judged at 300,
    // those judged at 272 or more are laid out whole.
    const int margin = 4 * metrics.averageCharWidth();
    int widest = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (judged[i] >= widestJudged - margin)
            widest = std::max(widest, metrics.horizontalAdvance(texts[i]));
    }
    return widest;
}

StatusFields::StatusFields(QWidget *panel)
{
    bar_ = new QStatusBar(panel);
    bar_->setObjectName(QStringLiteral("StatusBar1"));
    bar_->setSizeGripEnabled(false);
    // Fixed sizes, so that a longer text never widens the fixed-size window, and a new text
    // every second (the next send) repaints the field alone instead of laying the window out
    // again: each as wide as the widest text it can get. The whole text is in the tooltip.
    const auto statusField = [this](const char *name, const QStringList &forms) {
        // Made without a parent, since addPermanentWidget() below hands the label over to the bar.
        auto *field = new QLabel;
        field->setObjectName(QString::fromLatin1(name));
        const QFontMetrics fieldMetrics = field->fontMetrics();
        const int widest = widestTextWidth(fieldMetrics, forms);
        // The label is still empty here, so the font's height serves as the lower bound.
        field->setFixedSize(widest + fieldMetrics.averageCharWidth() * 2,
                            std::max(field->sizeHint().height(), fieldMetrics.height()));
        bar_->addPermanentWidget(field);
        return field;
    };
    outcome_ = statusField("StatusOutcome", outcomeSummaryForms());
    next_ = statusField("StatusNext", nextSendForms());
    heard_ = new QLabel(panel);
    heard_->setObjectName(QStringLiteral("StatusHeard"));
    const QFontMetrics heardMetrics = heard_->fontMetrics();
    // Only a minimum, unlike the fields in the bar: this row may grow wider with its layout.
    heard_->setMinimumWidth(widestTextWidth(heardMetrics, heardSummaryForms()) +
                            heardMetrics.averageCharWidth() * 2);
    heard_->setFixedHeight(std::max(heard_->sizeHint().height(), heardMetrics.height()));
}

void StatusFields::showTitle()
{
    titleShown_ = true;
    showMessage();
}

void StatusFields::setBusy(bool busy)
{
    busy_ = busy;
    showMessage();
}

void StatusFields::setKillStatus(const QString &text)
{
    killStatus_ = text;
    showMessage();
}

void StatusFields::setHeld(const QString &text)
{
    held_ = text;
    showMessage();
}

// A text that loses to a higher one stays stored. If a send starts while START is held, the busy
// text replaces the reason, and setBusy(false) brings the reason back.
void StatusFields::showMessage()
{
    if (!killStatus_.isEmpty())
        bar_->showMessage(killStatus_ + QStringLiteral("…"));
    else if (busy_)
        bar_->showMessage(texts::busyText());
    else if (!held_.isEmpty())
        bar_->showMessage(held_);
    else if (titleShown_)
        bar_->showMessage(texts::titleText());
    else
        bar_->clearMessage();
}

// The colour is set on every call, so a good text after a problem returns from red to the
// application's default.
void StatusFields::showIn(QLabel *field, const QString &text, bool problem)
{
    field->setText(text);
    field->setToolTip(text);
    QPalette palette = field->palette();
    palette.setColor(QPalette::WindowText,
                     problem ? QColor(190, 0, 0) : QPalette().color(QPalette::WindowText));
    field->setPalette(palette);
}

void StatusFields::showOutcome(const QString &summary, bool problem)
{
    showIn(outcome_, summary, problem);
}

void StatusFields::showHeard(const QString &verdict, bool problem)
{
    showIn(heard_, verdict, problem);
}

void StatusFields::showNext(const QString &text)
{
    next_->setText(text);
    next_->setToolTip(text);
}
