#include "fitting/report.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace {

QString decodeEntities(QString text)
{
    static const QRegularExpression entity(QStringLiteral("&(#x[0-9A-Fa-f]+|#[0-9]+|[A-Za-z]+);"));
    QString decoded;
    int from = 0;
    for (auto match = entity.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const QString name = found.captured(1);
        QString replacement = found.captured(0); // an entity it does not know stays as written
        if (name == QLatin1String("amp"))
            replacement = QStringLiteral("&");
        else if (name == QLatin1String("lt"))
            replacement = QStringLiteral("<");
        else if (name == QLatin1String("gt"))
            replacement = QStringLiteral(">");
        else if (name == QLatin1String("quot"))
            replacement = QStringLiteral("\"");
        else if (name == QLatin1String("apos"))
            replacement = QStringLiteral("'");
        else if (name == QLatin1String("nbsp"))
            replacement = QStringLiteral(" ");
        else if (name.startsWith(QLatin1Char('#'))) {
            bool valid = false;
            const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&valid, 16)
                                                                                        : name.mid(1).toUInt(&valid);
            if (valid && code > 0 && code <= 0x10FFFF)
                replacement = QString::fromUcs4(&code, 1);
        }
        decoded += text.midRef(from, found.capturedStart() - from) + replacement;
        from = found.capturedEnd();
    }
    return decoded + text.midRef(from);
}

// The text of a cell or a line as shown: white space runs as one blank, none at the ends.
QString shownText(const QString& markupText)
{
    return decodeEntities(markupText.simplified());
}

} // namespace

QString reportPlainText(const Report& report)
{
    if (!report.isDocument)
        return report.text;

    // The reports write rows as cells closed by </tr>, not always opened by <tr>: a row ends
    // at either tag, at the end of its table, or where the next table begins.
    QStringList blocks; // each table, and each run of text outside tables
    QStringList lines; // of the block being read
    QStringList row;
    QString text; // since the last tag
    bool inCell = false;
    int tableDepth = 0;
    const auto endRow = [&] {
        if (!row.isEmpty())
            lines << row.join(QLatin1Char('\t'));
        row.clear();
    };
    const auto endBlock = [&] {
        endRow();
        if (!lines.isEmpty())
            blocks << lines.join(QLatin1Char('\n'));
        lines.clear();
    };
    const auto endLooseLine = [&] {
        if (const QString line = shownText(text); !line.isEmpty())
            lines << line;
        text.clear();
    };

    static const QRegularExpression tagPattern(QStringLiteral("<(/?)([A-Za-z!][A-Za-z0-9]*)[^>]*>"));
    int from = 0;
    QString skipUntil; // the closing tag of an element whose text is not shown
    for (auto match = tagPattern.globalMatch(report.text); match.hasNext();) {
        const QRegularExpressionMatch tag = match.next();
        const bool closing = !tag.captured(1).isEmpty();
        const QString name = tag.captured(2).toLower();
        if (skipUntil.isEmpty())
            text += report.text.midRef(from, tag.capturedStart() - from);
        from = tag.capturedEnd();
        if (!skipUntil.isEmpty()) {
            if (closing && name == skipUntil)
                skipUntil.clear();
            continue;
        }
        if (!closing
            && (name == QLatin1String("style") || name == QLatin1String("script") || name == QLatin1String("title"))) {
            skipUntil = name;
            continue;
        }
        if (name == QLatin1String("td") || name == QLatin1String("th")) {
            if (inCell)
                row << shownText(text);
            inCell = !closing;
            text.clear();
        } else if (name == QLatin1String("tr")) {
            if (inCell)
                row << shownText(text);
            inCell = false;
            text.clear();
            endRow();
        } else if (name == QLatin1String("table")) {
            if (inCell)
                row << shownText(text);
            inCell = false;
            if (tableDepth == 0)
                endLooseLine();
            text.clear();
            endBlock();
            tableDepth = std::max(0, tableDepth + (closing ? -1 : 1));
        } else if (tableDepth == 0 && !inCell
                   && (name == QLatin1String("br") || name == QLatin1String("p") || name == QLatin1String("div")
                       || name == QLatin1String("body") || name == QLatin1String("html"))) {
            endLooseLine();
        } else if (tableDepth > 0 && !inCell) {
            text.clear(); // between a table's cells only white space and stray tags
        }
    }
    if (skipUntil.isEmpty())
        text += report.text.midRef(from);
    if (inCell)
        row << shownText(text);
    else if (tableDepth == 0)
        endLooseLine();
    endBlock();
    return blocks.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}
