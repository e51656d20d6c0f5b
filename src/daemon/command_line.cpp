/*
 * Turns the arguments of tavirond into either run options or an exit status, and reads the length
 * of a minute from the environment. The options are declared once, and the same list goes to the
 * parser and to the help, so the two cannot differ. After parsing, the checks run in a fixed
 * order: help, version, stray arguments, empty values, options that clash. The first that applies
 * returns at once, so the run options are filled in only when none did. The process is not ended
 * here: the caller acts on the result.
 */
#include "command_line.h"

#include "version.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <algorithm>

#include <unistd.h>

namespace {

constexpr char kMinuteVariable[] = "TAVIROND_MINUTE_MS";

// The help in Polish, whatever translations Qt finds: the usage, the description and the
// options with their texts, as `--help` shows it.
QString helpText(const QString &description, const QList<QCommandLineOption> &options)
{
    QStringList names;
    for (const QCommandLineOption &option : options) {
        if (option.flags() & QCommandLineOption::HiddenFromHelp) {
            // A hidden option still takes a place, as an empty text, so that names[i] and
            // options[i] stay the same option in the last loop, which skips the empty ones.
            names.append(QString());
            continue;
        }
        QStringList forms;
        for (const QString &name : option.names())
            forms.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        // The names "h" and "help" read "-h, --help"; an option with a value reads "--config
        // <PLIK>".
        QString shown = forms.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            shown += QStringLiteral(" <%1>").arg(option.valueName());
        names.append(shown);
    }
    // The longest left column sets the width, so every description starts in the same column, two
    // blanks after it.
    qsizetype width = 0;
    for (const QString &name : names)
        width = std::max(width, name.size());
    QString text = QStringLiteral("Użycie: tavirond [opcje]\n%1\n\nOpcje:\n").arg(description);
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        text += QStringLiteral("  %1  %2\n")
                    .arg(names[i].leftJustified(width), options[i].description());
    }
    return text;
}

} // namespace

// When `options` comes back empty the caller has to stop with `status`, which is still kSuccess
// after the help or the version.
ParsedCommandLine parseCommandLine(const QStringList &arguments, const TextSink &output,
                                   const TextSink &log, bool journal)
{
    QCommandLineParser parser;
    const QString description =
        QStringLiteral("Taviron bez okna: bikon i obiekty APRS według pliku konfiguracyjnego, "
                       "wysyłane jak po włączeniu START w oknie programu.");
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("Plik konfiguracyjny (domyślnie plik lastfile z pliku ustawień okna)."),
        QStringLiteral("PLIK"));
    const QCommandLineOption settings(
        QStringLiteral("settings"),
        QStringLiteral("Plik ustawień, tylko do odczytu (domyślnie plik ustawień okna): czas "
                       "w obiektach, nasłuch sieci i bez --config plik lastfile."),
        QStringLiteral("PLIK"));
    const QCommandLineOption once(
        QStringLiteral("once"),
        QStringLiteral("Wysyła raz bikon (jak F9) i aktywne obiekty (jak F10) i kończy pracę: "
                       "status 0, gdy każde wysłanie się udało, 1, gdy któreś nie."));
    const QCommandLineOption dryRun(
        QStringLiteral("dry-run"),
        QStringLiteral("Wypisuje ramki bikonu i aktywnych obiektów, niczego nie wysyła."));
    const QCommandLineOption confirm(
        QStringLiteral("confirm"),
        QStringLiteral("Sprawdza w sieci (APRS-IS, modem KISS-TCP), czy wysłane ramki zostały "
                       "usłyszane, niezależnie od pliku ustawień; z --once czeka, aż "
                       "wszystko zostanie usłyszane, najwyżej do końca nasłuchu: status 3, "
                       "gdy wysłano, ale nie wszystko usłyszano."));
    const QCommandLineOption wholeWindow(
        QStringLiteral("whole-window"),
        QStringLiteral("Z --once --confirm czeka do końca nasłuchu także wtedy, gdy wszystko "
                       "już usłyszano (by zobaczyć każdą kopię)."));
    const QCommandLineOption kill(
        QStringLiteral("kill"),
        QStringLiteral("Usuwa obiekt NAZWA z map: wysyła jego raport „usunięty” trzy razy co "
                       "31 s i kończy pracę; statusy jak przy --once. Pliku nie zmienia."),
        QStringLiteral("NAZWA"));
    // Help and version as Qt's own options behave, with texts of this program.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Pokazuje tę pomoc."));
    // Declared so that --help-all is accepted like --help; undeclared, it would be refused as an
    // unknown option. The flag keeps it out of the printed list.
    QCommandLineOption helpAll(QStringLiteral("help-all"), QStringLiteral("Pokazuje tę pomoc."));
    helpAll.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Pokazuje wersję programu."));
    const QList<QCommandLineOption> known{config,      settings, once, dryRun,  confirm,
                                          wholeWindow, kill,     help, helpAll, version};
    parser.addOptions(known);

    ParsedCommandLine parsed;
    // Returns a copy of `parsed` whose `options` are still unset, because they are assigned only
    // at the very end.
    const auto refuse = [&](const QString &reason) {
        logTo(log, journal, LogPriority::Error,
              reason + QStringLiteral(" (tavirond --help pokazuje opcje)"));
        parsed.status = ExitStatus::kCannotStart;
        return parsed;
    };
    // parse() only reports a mistake, whereas process() would print Qt's own message and exit the
    // process, past the log and the exit statuses used here.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        // Otherwise an option that takes a value came last without one.
        if (unknown.isEmpty())
            return refuse(
                arguments.last() == QLatin1String("--kill")
                    ? QStringLiteral("Opcja --kill wymaga nazwy obiektu.")
                    : QStringLiteral("Opcja %1 wymaga nazwy pliku.").arg(arguments.last()));
        QStringList shown;
        for (const QString &name : unknown)
            shown.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        return refuse((shown.size() == 1 ? QStringLiteral("Nieznana opcja: %1")
                                         : QStringLiteral("Nieznane opcje: %1"))
                          .arg(shown.join(QStringLiteral(", "))));
    }
    // Help wins over the checks below, so "--help --once --kill X" prints the help with status 0.
    // An unknown option beside --help is still refused, since parsing has failed before this
    // point.
    if (parser.isSet(help) || parser.isSet(helpAll)) {
        emitTo(output, STDOUT_FILENO, helpText(description, known).toUtf8());
        return parsed;
    }
    if (parser.isSet(version)) {
        emitTo(output, STDOUT_FILENO, QByteArray("tavirond ") + kTavironVersion + '\n');
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(
            QStringLiteral("Nieznany argument: %1").arg(parser.positionalArguments().join(u' ')));
    // "--config=" parses without a mistake and gives an empty value. It has to be caught here,
    // because an empty configPath means that no file was named and the "lastfile" is to be used.
    for (const QCommandLineOption *file : {&config, &settings}) {
        if (parser.isSet(*file) && parser.value(*file).isEmpty())
            return refuse(QStringLiteral("Opcja --%1 wymaga nazwy pliku.").arg(file->names()[0]));
    }

    // A name of blanks alone counts as missing. Any other name is passed on as typed, with the
    // blanks around it.
    if (parser.isSet(kill) && parser.value(kill).trimmed().isEmpty())
        return refuse(QStringLiteral("Opcja --kill wymaga nazwy obiektu."));
    if (parser.isSet(kill) && (parser.isSet(once) || parser.isSet(dryRun)))
        return refuse(QStringLiteral("Opcji --kill nie łączy się z --once ani z --dry-run."));

    // Paths are made absolute against the working directory of the start, so a later change of
    // directory does not move them: "a.cfg" given in /tmp becomes "/tmp/a.cfg". A path whose
    // option is absent stays empty.
    RunOptions options;
    if (parser.isSet(config))
        options.configPath = QFileInfo(parser.value(config)).absoluteFilePath();
    if (parser.isSet(settings))
        options.settingsPath = QFileInfo(parser.value(settings)).absoluteFilePath();
    options.once = parser.isSet(once);
    options.dryRun = parser.isSet(dryRun);
    options.confirm = parser.isSet(confirm);
    options.wholeWindow = parser.isSet(wholeWindow);
    // Empty when --kill was not given, which the check above keeps distinct from a given name. If
    // the option is repeated, the last value counts.
    options.kill = parser.value(kill);
    parsed.options = options;
    return parsed;
}

// Nothing comes back both when the variable is not set and when its text is wrong. Only `error`
// tells the two apart, so the caller must look at it before going on with the default minute.
std::optional<std::chrono::milliseconds> minuteFromEnvironment(QString *error)
{
    // A variable set to an empty text counts as set, and is then reported as a mistake instead of
    // being ignored.
    if (!qEnvironmentVariableIsSet(kMinuteVariable))
        return std::nullopt;
    const QString text = qEnvironmentVariable(kMinuteVariable);
    bool ok = false;
    // "500" gives 500 ms; "0", "-5", "1.5" and a number too large for int all end in the error
    // below.
    const int ms = text.toInt(&ok);
    if (!ok || ms <= 0) {
        if (error)
            *error = QStringLiteral("%1=\"%2\" nie jest dodatnią liczbą milisekund.")
                         .arg(QLatin1String(kMinuteVariable), text);
        return std::nullopt;
    }
    return std::chrono::milliseconds(ms);
}
