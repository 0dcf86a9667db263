// Mnemonic letters chosen per set of labels.
#include "app/mnemonics.h"

#include <QSet>

#include <optional>

namespace tolvane {

namespace {

bool starts_word(const QString& text, qsizetype i) { return i == 0 || !text.at(i - 1).isLetterOrNumber(); }

// Index of the letter to mark: a free word-initial letter first, then any free letter.
std::optional<qsizetype> free_letter(const QString& text, const QSet<QChar>& used) {
    for (const bool word_start : {true, false})
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // Letters are claimed in lower case, so "Save" and "send" compete for the same key.
            if (c.isLetter() && (!word_start || starts_word(text, i)) && !used.contains(c.toLower()))
                return i;
        }
    return std::nullopt;
}

}  // namespace

QStringList with_mnemonics(const QStringList& texts) {
    QSet<QChar> used;
    QStringList out;
    // For "Save", "Save as", "As" the results are "&Save", "Save &as" and a plain "As", whose two
    // letters are both taken by then.
    for (const QString& text : texts) {
        QString marked = text;
        marked.replace('&', "&&");
        if (const auto i = free_letter(text, used)) {
            used.insert(text.at(*i).toLower());
            // The index counts characters of the unescaped text, so each half is escaped after the
            // split; doubling first would shift it.
            marked = text.left(*i).replace('&', "&&") + '&' + text.mid(*i).replace('&', "&&");
        }
        out << marked;
    }
    return out;
}

QString without_mnemonic(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skipping one "&" keeps the second of a pair; a lone one at the end stays.
        if (text.at(i) == '&' && i + 1 < text.size()) ++i;
        out += text.at(i);
    }
    return out;
}

}  // namespace tolvane
