/*
 * Turns a QLocale into the TFormatSettings of the formatter outside Qt. DateTimePatternFromQt
 * scans a Qt date or time format once: quoted text is copied as literals, each run of one pattern
 * letter is mapped by its length to the formatter's letters, and any other character is copied,
 * quoted where the formatter would take it for a pattern. FormatSettingsFromLocale gathers
 * separators, month names and two converted formats, and InstallLocaleFormatSettings hands the
 * same settings to the default and to the panel.
 */
#include "app/locale_settings.h"

#include "astro/display.h"

namespace kelvaron {

namespace {

// Characters that the formatter reads as pattern letters or quotes, and that
// must therefore be quoted when they stand for themselves.
bool NeedsQuoting(QChar c) {
    const QChar l = c.toLower();
    return l == u'h' || l == u'n' || l == u's' || l == u'd' || l == u'm' || l == u'y' ||
           l == u'z' || l == u'a' || c == u'"' || c == u'\'';
}

// A double quote is wrapped in single quotes and any other letter the formatter reads is wrapped
// in double quotes, so a literal h is written as "h" and prints as itself instead of the hour.
void AppendLiteral(QString& out, QChar c) {
    if (!NeedsQuoting(c)) {
        out += c;
    } else if (c == u'"') {
        out += QStringLiteral("'\"'");
    } else {
        out += u'"';
        out += c;
        out += u'"';
    }
}

// Counts the copies of text[i] from i onward, at least one: in "MMM yyyy", i = 0 gives 3.
qsizetype RunLength(const QString& text, qsizetype i) {
    qsizetype n = 1;
    while (i + n < text.size() && text[i + n] == text[i]) ++n;
    return n;
}

}  // namespace

// For "h:mm:ss AP t": h gives h, the colon is copied, mm gives nn, ss gives ss, AP consumes two
// characters for AM/PM, t is skipped, and trimming the space it leaves gives "h:nn:ss AM/PM".
std::string DateTimePatternFromQt(const QString& qtFormat) {
    QString out;
    for (qsizetype i = 0; i < qtFormat.size();) {
        const QChar c = qtFormat[i];
        if (c == u'\'') {
            // Qt's quoted text; two quotes in a row stand for one.
            ++i;
            // A quote right after the opening one makes "''", an escaped quote, not an empty
            // quoted text.
            if (i < qtFormat.size() && qtFormat[i] == u'\'') {
                AppendLiteral(out, u'\'');
                ++i;
                continue;
            }
            while (i < qtFormat.size()) {
                if (qtFormat[i] == u'\'') {
                    if (i + 1 < qtFormat.size() && qtFormat[i + 1] == u'\'') {
                        AppendLiteral(out, u'\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                AppendLiteral(out, qtFormat[i]);
                ++i;
            }
            continue;
        }
        const qsizetype run = RunLength(qtFormat, i);
        switch (c.unicode()) {
            case u'd':
                if (run <= 2) out += QString(run, u'd');  // weekday names dropped
                i += run;
                continue;
            case u'M':
                // Three or four M, the short or the long month name, both become the long name
                // mmmm.
                out += run >= 3 ? QStringLiteral("mmmm") : QString(run, u'm');
                i += run;
                continue;
            case u'y':
                // One to three y become yy; four or more become yyyy.
                out += run >= 4 ? QStringLiteral("yyyy") : QStringLiteral("yy");
                i += run;
                continue;
            case u'h':
            case u'H':
                out += run >= 2 ? QStringLiteral("hh") : QStringLiteral("h");
                i += run;
                continue;
            case u'm':
                out += run >= 2 ? QStringLiteral("nn") : QStringLiteral("n");
                i += run;
                continue;
            case u's':
                out += run >= 2 ? QStringLiteral("ss") : QStringLiteral("s");
                i += run;
                continue;
            case u'z':
                out += run >= 3 ? QStringLiteral("zzz") : QStringLiteral("z");
                i += run;
                continue;
            case u'A':
            case u'a': {
                const bool upper = c == u'A';
                out += upper ? QStringLiteral("AM/PM") : QStringLiteral("am/pm");
                // "AP" and "ap" are one item, as is "A" alone.
                i += (i + 1 < qtFormat.size() && qtFormat[i + 1].toLower() == u'p') ? 2 : 1;
                continue;
            }
            case u't':
                i += run;
                continue;
            default:
                AppendLiteral(out, c);
                ++i;
        }
    }
    // A dropped time zone or weekday leaves its separating spaces behind.
    return out.trimmed().toStdString();
}

TFormatSettings FormatSettingsFromLocale(const QLocale& locale) {
    TFormatSettings s;
    s.DecimalSeparator = locale.decimalPoint().toStdString();
    s.ThousandSeparator = locale.groupSeparator().toStdString();
    // Month numbers 1 to 12 fill indexes 0 to 11.
    for (int month = 1; month <= 12; ++month)
        s.LongMonthNames[static_cast<std::size_t>(month - 1)] =
            locale.monthName(month, QLocale::LongFormat).toStdString();
    s.ShortDateFormat = DateTimePatternFromQt(locale.dateFormat(QLocale::ShortFormat));
    s.LongTimeFormat = DateTimePatternFromQt(locale.timeFormat(QLocale::LongFormat));
    return s;
}

void InstallLocaleFormatSettings(const QLocale& locale) {
    const TFormatSettings s = FormatSettingsFromLocale(locale);
    SetDefaultFormatSettings(s);
    SetPanelFormatSettings(s);
}

}  // namespace kelvaron
