#pragma once

#include <QPointer>
#include <QValidator>

class QLineEdit;

// Turns letters into capitals as they are typed. QLineEdit runs its validator for
// setText() as well, so a placed text is shown in capitals too.
class UpperCaseValidator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

// Stops typing at `maximum` characters, as a text field's length limit does, while a
// longer text placed by the program (setText) is shown whole and can still be shortened:
// an edit by the operator may not make the text longer than `maximum` or than the text it
// replaces. (QLineEdit::setMaxLength would cut placed texts as well.)
class TypedLengthValidator : public QValidator {
    Q_OBJECT

public:
    TypedLengthValidator(int maximum, QLineEdit *edit);
    State validate(QString &input, int &pos) const override;

private:
    int maximum_;
    QPointer<QLineEdit> edit_;
    qsizetype shown_ = 0; // length of the text the field showed before this edit
};
