/*
 * Lets the operator describe a repeater and shows at once the object that would result. A change
 * in a control leads to update(), which collects the values through input(), has
 * buildRepeaterObject() turn them into name, symbol and comment, and keeps the outcome in built_.
 * The same outcome decides the text under the form and whether OK can be pressed, so a description
 * that cannot be built cannot be accepted with that button.
 */
#include "repeater_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The tone list, in the order of RepeaterTone::Kind.
const QStringList &toneItems()
{
    // input() casts the selected index straight to the kind, so a new or moved item needs the same
    // change in the enum.
    static const QStringList items = {
        QStringLiteral("brak (Toff)"), QStringLiteral("CTCSS nadawany (T)"),
        QStringLiteral("CTCSS z blokadą (C)"), QStringLiteral("DCS (D)")};
    return items;
}

// For text that goes into the rich text label: "A<B" becomes "A&lt;B" and is shown as typed
// instead of being read as a tag.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

// Creates the controls with their starting values, lays them out, and connects them last, so that
// update() does not run before the controls it reads exist.
RepeaterDialog::RepeaterDialog(const QStringList &takenNames, QWidget *parent)
    : QDialog(parent)
    , takenNames_(takenNames)
{
    setObjectName(QStringLiteral("RepeaterDialog"));
    setWindowTitle(QStringLiteral("Obiekt przemiennika"));

    frequency = new QDoubleSpinBox(this);
    frequency->setObjectName(QStringLiteral("frequency"));
    // Set before the range, because the spin box rounds its limits to the decimals in force: with
    // the default two, 999.999 would become 1000.00.
    frequency->setDecimals(3);
    frequency->setRange(100.0, 999.999);
    frequency->setSingleStep(0.0125);
    frequency->setValue(145.6);
    frequency->setSuffix(QStringLiteral(" MHz"));

    usualOffset = new QCheckBox(QStringLiteral("zwykłe dla pasma"), this);
    usualOffset->setObjectName(QStringLiteral("usualOffset"));
    usualOffset->setChecked(true);
    offset = new QSpinBox(this);
    offset->setObjectName(QStringLiteral("offset"));
    // In kilohertz, negative for an input below the output: -600 with an output of 145.600 MHz
    // means 145.000 MHz.
    offset->setRange(-9990, 9990);
    offset->setSingleStep(10);
    offset->setValue(-600);
    offset->setSuffix(QStringLiteral(" kHz"));
    auto *offsetRow = new QHBoxLayout;
    offsetRow->addWidget(offset);
    offsetRow->addWidget(usualOffset);

    toneKind = new QComboBox(this);
    toneKind->setObjectName(QStringLiteral("toneKind"));
    toneKind->addItems(toneItems());
    toneHertz = new QDoubleSpinBox(this);
    toneHertz->setObjectName(QStringLiteral("toneHertz"));
    toneHertz->setDecimals(1);
    toneHertz->setRange(67.0, 254.1);
    toneHertz->setValue(88.5);
    toneHertz->setSuffix(QStringLiteral(" Hz"));
    dcsCode = new QSpinBox(this);
    dcsCode->setObjectName(QStringLiteral("dcsCode"));
    dcsCode->setRange(0, 777);
    dcsCode->setValue(23);
    narrow = new QCheckBox(QStringLiteral("wąskie pasmo (mała litera)"), this);
    narrow->setObjectName(QStringLiteral("narrow"));
    auto *toneRow = new QHBoxLayout;
    toneRow->addWidget(toneKind);
    toneRow->addWidget(toneHertz);
    toneRow->addWidget(dcsCode);

    range = new QSpinBox(this);
    range->setObjectName(QStringLiteral("range"));
    range->setRange(0, 99);
    range->setSuffix(QStringLiteral(" km"));
    // Shown in place of the number at the minimum, 0, which is also the starting value; input()
    // still reads it as 0.
    range->setSpecialValueText(QStringLiteral("bez zasięgu"));
    text = new QLineEdit(this);
    text->setObjectName(QStringLiteral("text"));
    suffix = new QLineEdit(this);
    suffix->setObjectName(QStringLiteral("suffix"));
    suffix->setMaxLength(2);
    table = new QComboBox(this);
    table->setObjectName(QStringLiteral("table"));
    // The order counts: input() takes index 1 as the alternate table.
    table->addItems({QStringLiteral("/r"), QStringLiteral("\\r")});

    result = new QLabel(this);
    result->setObjectName(QStringLiteral("result"));
    result->setTextFormat(Qt::RichText);
    result->setWordWrap(true);
    result->setMinimumWidth(360);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Kept in a member so that update() can enable and disable it.
    ok = buttons->button(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Anuluj"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Częstotliwość wyjścia:"), frequency);
    form->addRow(QStringLiteral("Przesunięcie wejścia:"), offsetRow);
    form->addRow(QStringLiteral("Ton:"), toneRow);
    // The empty caption puts the check box in the field column, under the tone it belongs to.
    form->addRow(QString(), narrow);
    form->addRow(QStringLiteral("Zasięg:"), range);
    form->addRow(QStringLiteral("Tekst:"), text);
    form->addRow(QStringLiteral("Przyrostek nazwy:"), suffix);
    form->addRow(QStringLiteral("Symbol:"), table);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(result);
    layout->addWidget(buttons);

    // One lambda without parameters serves all the signals, whatever value they carry. The
    // update() it calls is the dialog's own, which hides QWidget::update().
    const auto changed = [this] {
        update();
    };
    connect(frequency, &QDoubleSpinBox::valueChanged, this, changed);
    connect(usualOffset, &QCheckBox::toggled, this, changed);
    connect(offset, &QSpinBox::valueChanged, this, changed);
    connect(toneKind, &QComboBox::currentIndexChanged, this, changed);
    connect(toneHertz, &QDoubleSpinBox::valueChanged, this, changed);
    connect(dcsCode, &QSpinBox::valueChanged, this, changed);
    connect(narrow, &QCheckBox::toggled, this, changed);
    connect(range, &QSpinBox::valueChanged, this, changed);
    connect(text, &QLineEdit::textChanged, this, changed);
    connect(suffix, &QLineEdit::textChanged, this, changed);
    connect(table, &QComboBox::currentIndexChanged, this, changed);
    // The values above were set before the connections existed, so this first call brings the
    // offset, the visible tone fields, the result and the OK button into line with them.
    update();
}

// Copies the controls into a plain value and judges nothing; whether the values fit together is
// left to buildRepeaterObject().
RepeaterInput RepeaterDialog::input() const
{
    RepeaterInput input;
    // Rounded, not truncated: 145.6 has no exact binary form, and a product a hair too low would
    // lose a kilohertz. 145.6 gives 145600.
    input.kilohertz = int(std::lround(frequency->value() * 1000.0));
    // With the usual offset ticked the field keeps its default, and the number shown in the spin
    // box is not passed on.
    if (!usualOffset->isChecked())
        input.offsetKilohertz = offset->value();
    // The tone frequency and the DCS code are both copied below whatever the kind, even from a
    // hidden control; the kind says which of them counts.
    input.tone.kind = RepeaterTone::Kind(toneKind->currentIndex());
    input.tone.hertz = toneHertz->value();
    input.tone.dcsCode = dcsCode->value();
    input.tone.narrow = narrow->isChecked();
    input.rangeKilometres = range->value();
    input.text = text->text();
    input.suffix = suffix->text();
    input.alternateTable = table->currentIndex() == 1;
    return input;
}

// Runs after each change and works everything out afresh from the controls, so no earlier state
// has to be undone.
void RepeaterDialog::update()
{
    const RepeaterInput values = input();
    offset->setEnabled(!usualOffset->isChecked());
    if (usualOffset->isChecked()) {
        // Without the blocker, setting the value would emit valueChanged and enter update() again.
        // A frequency with no usual offset shows 0. After unticking, the last number shown stays
        // as the starting point for editing.
        const QSignalBlocker blocker(offset);
        offset->setValue(usualOffsetKilohertz(values.kilohertz).value_or(0));
    }
    const auto kind = values.tone.kind;
    // Both CTCSS kinds need the frequency and DCS needs the code; without a tone neither field is
    // shown.
    toneHertz->setVisible(kind == RepeaterTone::Kind::Ctcss ||
                          kind == RepeaterTone::Kind::ToneSquelch);
    dcsCode->setVisible(kind == RepeaterTone::Kind::Dcs);
    narrow->setEnabled(kind != RepeaterTone::Kind::None);

    built_ = buildRepeaterObject(values, takenNames_);
    ok->setEnabled(built_.ok());
    QStringList lines;
    if (!built_.ok()) {
        lines.append(
            QStringLiteral("<span style='color:#b00000'>%1</span>").arg(escaped(built_.error)));
    } else {
        // The three values go in with a single arg() call, so a percent sign inside one of them is
        // not taken for a placeholder.
        lines.append(QStringLiteral("Nazwa: <tt>%1</tt> &nbsp; symbol: <tt>%2%3</tt>")
                         .arg(escaped(built_.name), escaped(QString(built_.table)),
                              escaped(QString(built_.code))));
        lines.append(QStringLiteral("Komentarz: <tt>%1</tt>").arg(escaped(built_.comment)));
        // Warnings are listed under the result but leave OK enabled; an error alone disables it.
        for (const QString &warning : built_.warnings)
            lines.append(
                QStringLiteral("<span style='color:#a05000'>! %1</span>").arg(escaped(warning)));
        lines.append(QStringLiteral("Obiekt przemiennika nadaje zwykle digipeater przy nim, bez "
                                    "ścieżki, co 10 minut; stacja domowa nie wysyła go do "
                                    "APRS-IS."));
    }
    // Replaces the whole text, so an earlier error disappears once the values can be built.
    result->setText(lines.join(QStringLiteral("<br>")));
}
