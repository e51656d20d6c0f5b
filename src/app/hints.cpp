/*
 * Maps the names of controls to Polish hint texts. makeHints() fills one table, giving the same
 * text to the matching controls of the station and the five objects, and hintText() looks names up
 * in it. hintedControls() builds its list of names separately, so a new control with a hint has to
 * be added in both places.
 */
#include "hints.h"

#include <QHash>

namespace {

// Joins the parts with CR LF between them and none after the last. The parts are decoded as UTF-8,
// which the Polish letters need.
QString lines(std::initializer_list<const char *> parts)
{
    QStringList all;
    for (const char *part : parts)
        all.append(QString::fromUtf8(part));
    return all.join(QStringLiteral("\r\n"));
}

// The controls of objects 1 to 5, e.g. "Pos1" ... "Pos5".
QStringList objectsOf(const char *object)
{
    QStringList names;
    for (int n = 1; n <= 5; ++n)
        names.append(QString::fromLatin1(object) + QString::number(n));
    return names;
}

// The station's control, then those of objects 1 to 5.
QStringList rowsOf(const char *station, const char *object)
{
    // Six names in row order: rowsOf("CPos", "Pos") gives CPos, Pos1, Pos2, Pos3, Pos4, Pos5. A
    // field that only objects have goes through objectsOf() instead.
    return QStringList{QString::fromLatin1(station)} + objectsOf(object);
}

QHash<QString, QString> makeHints()
{
    QHash<QString, QString> hints;
    // A name given twice keeps the later text, since insert() replaces the value of an existing
    // key.
    const auto give = [&hints](const QStringList &names, const QString &text) {
        for (const QString &name : names)
            hints.insert(name, text);
    };
    give({"CallSign"}, lines({"Tutaj wpisujemy znak stacji. "}));
    give(rowsOf("CallSignPath", "Path"),
         lines({"Wybierz ścieżkę z jaką ma być wysłany bikon ",
                "lub obiekt, jeśli pracujesz przez APRSIS wybór ", "nie ma znaczenia"}));
    give(rowsOf("CallSignTiming", "Timing"),
         lines({"W tym polu wybierz interwal czasowy, ", "co ile będzie automatyczniewysyłany",
                "obiekt lub bikon. Ustawienie w tym polu",
                "wartości 00 spowoduje wyłączenie nadawania obiektu.",
                "Nie jest możliwe wyłączenie wysyłania własnego bikonu."}));
    give(rowsOf("CPos", "Pos"), lines({"Tutaj wpisujemy pozycję w formacie:", "XX.XXN/XXX.XXE lub",
                                       "XX.XXN\\XXX.XXE slash odzielajacy długość od szerokości",
                                       "informuje z jakiej tabeli ma być wziety symbol.",
                                       "Przykład:", "5215.01N/02055.60E (tabela podstawowa)",
                                       "5217.14N\\02056.32E (tabela alternatywna)"}));
    give(rowsOf("CCallSign", "C"),
         lines({"Tutaj wpisujemy komentarz.", "Pierwszym znakiem komentarza ",
                "musić być znak reprezentujący symbol.",
                "Tabela symboli jest definiowana w polu pozycji.",
                "Przykład: ", "n434.075MHz T127 R07k op. Marek",
                "Tabelę symboli można znaleźć na:", "https://www.aprs.org/symbols.html"}));
    give(objectsOf("O"), lines({"Tutaj nazwę obiektu max do 9 znaków"}));
    give({"connoption"},
         lines({"Tutaj wybieramy port na którym jest podłączony ",
                "modem APRS, lub APRSIS dla pracy wyłącznie poprzez sieć internet.",
                "KISS-TCP host:port dla modemu dźwiękowego (np. KISS-TCP 127.0.0.1:8001),",
                "KISS i nazwa portu dla TNC w trybie KISS (np. KISS /dev/ttyUSB0)."}));
    give({"ipoption"}, lines({"Nazwa serwera APRSIS albo adres IP"}));
    give({"portoption"}, lines({"Port na którym słucha serwer APRSIS"}));
    give({"passcode"}, lines({"\"Validaton code\" dla znaku zdefiniowanego w polu:",
                              "Stacja > Znak Stacji z ssid"}));
    give({"log"},
         lines({"A to jest niepotrzebny gadżet, ", "w następnej wersji programu zostanie usuniety.",
                "Generalnie nie działa, nikt nie wie dla czego i nikt z tym nic nie robi."}));
    return hints;
}

} // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Its names must match the keys in makeHints() exactly, including case, for hintText()
// to find them.
const QStringList &hintedControls()
{
    static const QStringList names =
        QStringList{"CallSign"} + objectsOf("O") + rowsOf("CCallSign", "C") +
        rowsOf("CPos", "Pos") + rowsOf("CallSignPath", "Path") +
        rowsOf("CallSignTiming", "Timing") +
        QStringList{"rsoption", "connoption", "ipoption", "portoption", "passcode", "log"};
    return names;
}

// The table is built on the first call and only read afterwards. A name without an entry gives a
// null QString, so a caller can test the result with isEmpty().
QString hintText(const QString &controlName)
{
    static const QHash<QString, QString> hints = makeHints();
    return hints.value(controlName);
}
