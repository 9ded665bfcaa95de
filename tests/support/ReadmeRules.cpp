#include "tests/support/ReadmeRules.h"

#include <map>
#include <utility>

namespace varomel::testing {

namespace {

constexpr char16_t Replacement = 0xFFFD;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The character that the well-formed sequence at i makes, and its length; nothing when the
// byte at i does not begin one.
std::optional<std::pair<char32_t, int>> sequenceAt(const QByteArray &bytes, qsizetype i)
{
    const auto lead = static_cast<unsigned char>(bytes[i]);
    int length = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (i + length > bytes.size())
        return std::nullopt;
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if (!isContinuation(next))
            return std::nullopt;
        value = value << 6 | (next & 0x3F);
    }
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return std::pair {value, length};
}

void appendCharacter(QString &text, char32_t character)
{
    if (character >= 0x10000) {
        text += QChar(QChar::highSurrogate(character));
        text += QChar(QChar::lowSurrogate(character));
    } else {
        text += QChar(static_cast<char16_t>(character));
    }
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool endsItem(QChar c)
{
    return c == u',' || c == u'\n' || c == u'\r';
}

qsizetype characters(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

} // namespace

QString readmeDecode(const QByteArray &bytes)
{
    QString text;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool little = bytes.startsWith("\xFF\xFE");
        qsizetype i = 2;
        for (; i + 1 < bytes.size(); i += 2) {
            const auto first = static_cast<unsigned char>(bytes[i]);
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            text += QChar(little ? second << 8 | first : first << 8 | second);
        }
        if (i < bytes.size())
            text += QChar(Replacement);
        return text;
    }
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            text += QChar(byte);
            ++i;
        } else if (const auto sequence = sequenceAt(bytes, i)) {
            appendCharacter(text, sequence->first);
            i += sequence->second;
        } else {
            text += QChar(Replacement);
            ++i;
        }
    }
    return text;
}

QStringList readmeItems(const QByteArray &bytes)
{
    const QString text = readmeDecode(bytes);
    const qsizetype n = text.size();
    QStringList items;
    qsizetype i = 0;
    while (i < n) {
        while (i < n && isBlank(text[i]))
            ++i;
        QString item;
        if (i < n && text[i] == u'"') {
            const qsizetype start = ++i;
            while (i < n && text[i] != u'"' && text[i] != u'\n' && text[i] != u'\r')
                ++i;
            item = text.mid(start, i - start);
            if (i < n && text[i] == u'"')
                ++i;
            while (i < n && !endsItem(text[i]))
                ++i;
        } else {
            const qsizetype start = i;
            while (i < n && !endsItem(text[i]))
                ++i;
            item = text.mid(start, i - start);
            while (!item.isEmpty() && isBlank(item.back()))
                item.chop(1);
        }
        items.append(item);
        if (i == n)
            break;
        if (text[i] == u',') {
            ++i;
            // A comma at the very end still has an item after it, an empty one.
            if (i == n)
                items.append(QString());
        } else {
            const bool carriageReturn = text[i] == u'\r';
            ++i;
            if (carriageReturn && i < n && text[i] == u'\n')
                ++i;
        }
    }
    return items;
}

std::optional<QStringList> readmeCodes(const QByteArray &bytes)
{
    static const std::map<std::pair<QString, QString>, QString> table = {
        {{"0", "0"}, "X"},   {{"0", "1"}, "010"}, {{"0", "2"}, "110"},
        {{"1", "0"}, "001"}, {{"1", "1"}, "000"}, {{"1", "2"}, "011"},
        {{"2", "0"}, "101"}, {{"2", "1"}, "100"}, {{"2", "2"}, "111"},
    };
    constexpr qsizetype Limit = 250000;
    QStringList items = readmeItems(bytes);
    if (items.size() > Limit)
        items.resize(Limit);
    QStringList characterList;
    qsizetype total = 0;
    for (const QString &item : std::as_const(items)) {
        if (item.isEmpty())
            break;
        total += characters(item);
        if (total > Limit)
            return std::nullopt;
        for (qsizetype i = 0; i < item.size(); ++i) {
            const bool pair
                = item[i].isHighSurrogate() && i + 1 < item.size() && item[i + 1].isLowSurrogate();
            characterList.append(item.mid(i, pair ? 2 : 1));
            i += pair ? 1 : 0;
        }
    }
    QStringList codes;
    QString before;
    for (const QString &character : std::as_const(characterList)) {
        // The table is laid out by the character before (rows) and this one (columns).
        const auto found = table.find({before, character});
        codes.append(found == table.end() ? QStringLiteral("X") : found->second);
        before = character;
    }
    return codes;
}

} // namespace varomel::testing
