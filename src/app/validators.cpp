#include "validators.h"

#include <QLineEdit>

QValidator::State UpperCaseValidator::validate(QString &input, int &) const
{
    input = input.toUpper();
    return Acceptable;
}

TypedLengthValidator::TypedLengthValidator(int maximum, QLineEdit *edit)
    : QValidator(edit)
    , maximum_(maximum)
    , edit_(edit)
    , shown_(edit->text().size())
{
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString &text) { shown_ = text.size(); });
}

QValidator::State TypedLengthValidator::validate(QString &input, int &) const
{
    // setText() clears the modified flag before it validates; an operator's edit sets it.
    // A placed text must count as valid, or QLineEdit would not undo the next edit that
    // makes it too long.
    const bool placed = edit_ && !edit_->isModified();
    if (placed || input.size() <= maximum_ || input.size() <= shown_)
        return Acceptable;
    return Invalid;
}
