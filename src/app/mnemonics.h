// Keyboard mnemonics (Alt+letter) for a set of labels that share one window or menu:
// each gets a letter no other label of the set uses, chosen from the text itself, so
// the catalog texts stay as they are in both languages.
#pragma once
#include <QString>
#include <QStringList>

namespace tolvane {

// The texts in order with a "&" before each one's letter; earlier texts choose first,
// a word's first letter before any other. A literal "&" is doubled; a text left without
// a free letter gets no marker.
QStringList with_mnemonics(const QStringList& texts);

// What a marked text shows: markers removed and doubled "&" made single.
QString without_mnemonic(const QString& text);

}  // namespace tolvane
